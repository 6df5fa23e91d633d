// The application commands: identity of the program and of the shell, app-level listeners,
// visibility of all windows and the theme forced on them.
#include "platform/shell/backend.h"
#include "platform/shell/builtin_commands.h"
#include "platform/shell/page_records.h"

namespace mirobe::platform::builtin {
namespace {

using Json = nlohmann::json;

// The version of the window shell itself.
constexpr std::string_view kToolkitVersion = "1.0.0";

// App-level listeners (the back button and the like), per window; the desktop never fires them,
// but a page may register and remove them as on any other system.
Answer change_listener(Application& app, std::string_view command, const CommandCall& call) {
  // register_listener and remove_listener both come here, and any command name other than
  // register_listener takes the removal path.
  auto event = string_argument(call.arguments, command, "event");
  if (!event) return event.error();
  if (auto valid = check_event_name(*event); !valid) return valid.error();
  if (command == "register_listener") {
    auto handler = id_argument(call.arguments, command, "handler");
    if (!handler) return handler.error();
    // The listener is stored under the calling window's label, paired with the event and the
    // handler id, and a removal must name that same triple to find it.
    app.page_records().app_listeners.insert({call.window_label, {*event, *handler}});
    return Json(nullptr);
  }
  // A removal names the listener by channelId, which is matched against the handler id given when
  // it was registered.
  auto channel = id_argument(call.arguments, command, "channelId");
  if (!channel) return channel.error();
  // erase returns the number of entries it removed, so zero means this window has no such event
  // and id. That case is reported as an error, whereas unlisten drops an unknown id silently.
  if (app.page_records().app_listeners.erase({call.window_label, {*event, *channel}}) == 0) {
    return make_error("no listener " + std::to_string(*channel) + " for event `" + *event + "`");
  }
  return Json(nullptr);
}

enum class Visibility { hidden, shown };

// Stops at the first window that fails to change its visibility, and windows earlier in the list
// keep their new state.
Answer show_all(Application& app, Visibility visibility) {
  for (const WebWindow& window : app.windows()) {
    if (auto done = window.native().set_visible(visibility == Visibility::shown); !done) return done.error();
  }
  return Json(nullptr);
}

// A null theme arrives as an empty optional and clears the forced theme, so that windows follow
// the system again.
Answer set_theme(Application& app, const CommandCall& call) {
  auto theme = optional_string_argument(call.arguments, "set_app_theme", "theme");
  if (!theme) return theme.error();
  if (*theme && **theme != "light" && **theme != "dark") {
    return argument_error("set_app_theme", "theme", "expected \"light\", \"dark\" or null");
  }
  // Stored as it is, and read back by forced_app_theme.
  app.page_records().forced_theme = *theme;
  return Json(nullptr);
}

// Answers null when no window icon is configured. Otherwise the icon's pixels are copied into a
// new resource so that the page gets an rid, and each call adds another resource with a fresh id.
Answer default_window_icon(Application& app) {
  const auto& icon = app.context().window_icon;
  if (!icon) return Json(nullptr);
  auto image = std::make_shared<ImageResource>();
  image->rgba.assign(icon->rgba.begin(), icon->rgba.end());
  image->width = icon->width;
  image->height = icon->height;
  return Json(add_image_resource(app, std::move(image)));
}

Answer apple_only(std::string_view command) {
  return make_error("`" + std::string(command) + "` is only available on macOS and iOS");
}

Answer apple_only_command(Application&, std::string_view command, const CommandCall&) { return apple_only(command); }
Answer change_listener_command(Application& app, std::string_view command, const CommandCall& call) {
  return change_listener(app, command, call);
}

}  // namespace

// Returns whatever set_app_theme last stored; nullopt until then or after a null theme.
std::optional<std::string> forced_app_theme(const Application& app) { return app.page_records().forced_theme; }

std::span<const BuiltinCommand> app_commands() {
  // The names are kept in byte order, as the header requires of every facility table, from
  // app_hide through version.
  static constexpr BuiltinCommand kCommands[] = {
      {"app_hide",
       [](Application& app, std::string_view, const CommandCall&) { return show_all(app, Visibility::hidden); }},
      {"app_show",
       [](Application& app, std::string_view, const CommandCall&) { return show_all(app, Visibility::shown); }},
      {"bundle_type",
       [](Application&, std::string_view, const CommandCall&) -> Answer {
         // Answers null when package_kind recognises no package kind from the marker.
         const auto kind = package_kind(package_kind_marker());
         return kind ? Json(*kind) : Json(nullptr);
       }},
      {"default_window_icon",
       [](Application& app, std::string_view, const CommandCall&) { return default_window_icon(app); }},
      {"fetch_data_store_identifiers", apple_only_command},
      {"identifier",
       [](Application& app, std::string_view, const CommandCall&) -> Answer {
         return Json(app.context().configuration.identifier);
       }},
      {"name",
       [](Application& app, std::string_view, const CommandCall&) -> Answer {
         return Json(app.context().package.display_name);
       }},
      {"register_listener", change_listener_command},
      {"remove_data_store", apple_only_command},
      {"remove_listener", change_listener_command},
      {"set_app_theme",
       [](Application& app, std::string_view, const CommandCall& call) { return set_theme(app, call); }},
      {"set_dock_visibility", apple_only_command},
      {"supports_multiple_windows",
       [](Application&, std::string_view, const CommandCall&) -> Answer { return Json(true); }},
      {"toolkit_version",
       [](Application&, std::string_view, const CommandCall&) -> Answer { return Json(std::string(kToolkitVersion)); }},
      {"version",
       [](Application& app, std::string_view, const CommandCall&) -> Answer {
         // The version is sent in its parsed form, rendered back to text by to_string.
         return Json(to_string(app.context().package.parsed_version));
       }},
  };
  return kCommands;
}

}  // namespace mirobe::platform::builtin
