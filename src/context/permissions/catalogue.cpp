#include "context/permissions/catalogue.h"

#include <array>
#include <vector>

#include "platform/shell/builtin_commands.h"

namespace mirobe::context {

namespace {

using namespace std::string_view_literals;

constexpr std::array CORE_DEFAULT{
    "core:path:default"sv,      "core:event:default"sv, "core:window:default"sv,
    "core:webview:default"sv,   "core:app:default"sv,   "core:image:default"sv,
    "core:resources:default"sv, "core:menu:default"sv,  "core:tray:default"sv,
};

constexpr std::array APP_DEFAULT{
    "allow-version"sv,         "allow-name"sv,
    "allow-toolkit-version"sv, "allow-identifier"sv,
    "allow-bundle-type"sv,     "allow-register-listener"sv,
    "allow-remove-listener"sv, "allow-supports-multiple-windows"sv,
};

constexpr std::array EVENT_DEFAULT{"allow-listen"sv, "allow-unlisten"sv, "allow-emit"sv, "allow-emit-to"sv};

constexpr std::array IMAGE_DEFAULT{"allow-new"sv, "allow-from-bytes"sv, "allow-from-path"sv, "allow-rgba"sv,
                                   "allow-size"sv};

constexpr std::array MENU_DEFAULT{
    "allow-new"sv,
    "allow-append"sv,
    "allow-prepend"sv,
    "allow-insert"sv,
    "allow-remove"sv,
    "allow-remove-at"sv,
    "allow-items"sv,
    "allow-get"sv,
    "allow-popup"sv,
    "allow-create-default"sv,
    "allow-set-as-app-menu"sv,
    "allow-set-as-window-menu"sv,
    "allow-text"sv,
    "allow-set-text"sv,
    "allow-is-enabled"sv,
    "allow-set-enabled"sv,
    "allow-set-accelerator"sv,
    "allow-set-as-windows-menu-for-nsapp"sv,
    "allow-set-as-help-menu-for-nsapp"sv,
    "allow-is-checked"sv,
    "allow-set-checked"sv,
    "allow-set-icon"sv,
};
constexpr std::array MENU_COMMANDS{
    "append"sv,
    "create_default"sv,
    "get"sv,
    "insert"sv,
    "is_checked"sv,
    "is_enabled"sv,
    "items"sv,
    "new"sv,
    "popup"sv,
    "prepend"sv,
    "remove"sv,
    "remove_at"sv,
    "set_accelerator"sv,
    "set_as_app_menu"sv,
    "set_as_help_menu_for_nsapp"sv,
    "set_as_window_menu"sv,
    "set_as_windows_menu_for_nsapp"sv,
    "set_checked"sv,
    "set_enabled"sv,
    "set_icon"sv,
    "set_text"sv,
    "text"sv,
};

constexpr std::array PATH_DEFAULT{
    "allow-resolve-directory"sv, "allow-resolve"sv, "allow-normalize"sv, "allow-join"sv,
    "allow-dirname"sv,           "allow-extname"sv, "allow-basename"sv,  "allow-is-absolute"sv,
};

constexpr std::array RESOURCES_DEFAULT{"allow-close"sv};

constexpr std::array TRAY_DEFAULT{
    "allow-new"sv,
    "allow-get-by-id"sv,
    "allow-remove-by-id"sv,
    "allow-set-icon"sv,
    "allow-set-menu"sv,
    "allow-set-tooltip"sv,
    "allow-set-title"sv,
    "allow-set-visible"sv,
    "allow-set-temp-dir-path"sv,
    "allow-set-icon-as-template"sv,
    "allow-set-icon-with-as-template"sv,
    "allow-set-show-menu-on-left-click"sv,
};
constexpr std::array TRAY_COMMANDS{
    "get_by_id"sv,
    "new"sv,
    "remove_by_id"sv,
    "set_icon"sv,
    "set_icon_as_template"sv,
    "set_icon_with_as_template"sv,
    "set_menu"sv,
    "set_show_menu_on_left_click"sv,
    "set_temp_dir_path"sv,
    "set_title"sv,
    "set_tooltip"sv,
    "set_visible"sv,
};

constexpr std::array WEBVIEW_DEFAULT{"allow-get-all-webviews"sv, "allow-webview-position"sv, "allow-webview-size"sv,
                                     "allow-internal-toggle-devtools"sv};

constexpr std::array WINDOW_DEFAULT{
    "allow-get-all-windows"sv,    "allow-scale-factor"sv,
    "allow-inner-position"sv,     "allow-outer-position"sv,
    "allow-inner-size"sv,         "allow-outer-size"sv,
    "allow-is-fullscreen"sv,      "allow-is-minimized"sv,
    "allow-is-maximized"sv,       "allow-is-focused"sv,
    "allow-is-decorated"sv,       "allow-is-resizable"sv,
    "allow-is-maximizable"sv,     "allow-is-minimizable"sv,
    "allow-is-closable"sv,        "allow-is-visible"sv,
    "allow-is-enabled"sv,         "allow-title"sv,
    "allow-current-monitor"sv,    "allow-primary-monitor"sv,
    "allow-monitor-from-point"sv, "allow-available-monitors"sv,
    "allow-cursor-position"sv,    "allow-theme"sv,
    "allow-is-always-on-top"sv,   "allow-activity-name"sv,
    "allow-scene-identifier"sv,   "allow-internal-toggle-maximize"sv,
};

constexpr std::array DEEP_LINK_DEFAULT{"allow-get-current"sv};
constexpr std::array DEEP_LINK_COMMANDS{"get_current"sv, "is_registered"sv, "register"sv, "unregister"sv};

constexpr std::array OPENER_DEFAULT{"allow-open-url"sv, "allow-reveal-item-in-dir"sv, "allow-default-urls"sv};
constexpr std::array OPENER_COMMANDS{"open_path"sv, "open_url"sv, "reveal_item_in_dir"sv};
constexpr std::array OPENER_DEFAULT_URLS{"mailto:*"sv, "tel:*"sv, "http://*"sv, "https://*"sv};
constexpr std::array OPENER_SCOPE_ENTRIES{ScopeOnlyEntry{"allow-default-urls", OPENER_DEFAULT_URLS}};

constexpr std::array<std::string_view, 0> NONE{};
constexpr std::array<ScopeOnlyEntry, 0> NO_SCOPE_ENTRIES{};

constexpr std::array GRANTED_DEFAULT_NAMESPACES{"core"sv, "deep-link"sv, "opener"sv};

// The commands of the shell's built-in facilities, named as the shell's command tables name them.
struct BuiltinCommandNames {
  std::vector<std::string_view> app = names_of("app");
  std::vector<std::string_view> event = names_of("event");
  std::vector<std::string_view> image = names_of("image");
  std::vector<std::string_view> path = names_of("path");
  std::vector<std::string_view> resources = names_of("resources");
  std::vector<std::string_view> webview = names_of("webview");
  std::vector<std::string_view> window = names_of("window");

  static std::vector<std::string_view> names_of(std::string_view facility) {
    std::vector<std::string_view> names;
    for (const platform::builtin::BuiltinCommand& command : platform::builtin_facility_commands(facility)) {
      names.push_back(command.name);
    }
    return names;
  }
};

}  // namespace

std::span<const NamespaceCatalogue> permission_catalogues() {
  static const BuiltinCommandNames names;
  static const std::array catalogues{
      NamespaceCatalogue{"core", CORE_DEFAULT, NONE, NO_SCOPE_ENTRIES},
      NamespaceCatalogue{"core:app", APP_DEFAULT, names.app, NO_SCOPE_ENTRIES},
      NamespaceCatalogue{"core:event", EVENT_DEFAULT, names.event, NO_SCOPE_ENTRIES},
      NamespaceCatalogue{"core:image", IMAGE_DEFAULT, names.image, NO_SCOPE_ENTRIES},
      NamespaceCatalogue{"core:menu", MENU_DEFAULT, MENU_COMMANDS, NO_SCOPE_ENTRIES},
      NamespaceCatalogue{"core:path", PATH_DEFAULT, names.path, NO_SCOPE_ENTRIES},
      NamespaceCatalogue{"core:resources", RESOURCES_DEFAULT, names.resources, NO_SCOPE_ENTRIES},
      NamespaceCatalogue{"core:tray", TRAY_DEFAULT, TRAY_COMMANDS, NO_SCOPE_ENTRIES},
      NamespaceCatalogue{"core:webview", WEBVIEW_DEFAULT, names.webview, NO_SCOPE_ENTRIES},
      NamespaceCatalogue{"core:window", WINDOW_DEFAULT, names.window, NO_SCOPE_ENTRIES},
      NamespaceCatalogue{"deep-link", DEEP_LINK_DEFAULT, DEEP_LINK_COMMANDS, NO_SCOPE_ENTRIES},
      NamespaceCatalogue{"opener", OPENER_DEFAULT, OPENER_COMMANDS, OPENER_SCOPE_ENTRIES},
  };
  return catalogues;
}

std::span<const std::string_view> granted_default_namespaces() { return GRANTED_DEFAULT_NAMESPACES; }

}  // namespace mirobe::context
