// The web-view commands that read state. Each window holds one web view of the same label,
// filling its content area.
#include "platform/shell/backend.h"
#include "platform/shell/builtin_commands.h"

namespace mirobe::platform::builtin {
namespace {

using Json = nlohmann::json;

// The `label` argument defaults to the calling web view's label and names a window, since each
// window holds the web view labelled like itself.
Result<WebWindow> target_webview(const Application& app, std::string_view command, const CommandCall& call) {
  auto label = optional_string_argument(call.arguments, command, "label");
  if (!label) return label.error();
  if (auto window = app.find_window(label->value_or(call.webview_label))) return *window;
  return make_error("webview not found");
}

Answer all_webviews(const Application& app) {
  Json list = Json::array();
  for (const WebWindow& window : app.windows()) {
    // Each window gives one entry, whose label and windowLabel are the same string.
    list.push_back(Json{{"label", window.label()}, {"windowLabel", window.label()}});
  }
  return list;
}

}  // namespace

// Only get_all_webviews, internal_toggle_devtools, webview_position and webview_size have handlers
// in this table.
std::span<const BuiltinCommand> webview_commands() {
  static constexpr BuiltinCommand kCommands[] = {
      {"clear_all_browsing_data", nullptr},
      {"create_webview", nullptr},
      {"create_webview_window", nullptr},
      {"get_all_webviews", [](Application& app, std::string_view, const CommandCall&) { return all_webviews(app); }},
      // Developer tools stay off in this shell: the toggle is answered and changes nothing.
      {"internal_toggle_devtools",
       [](Application&, std::string_view, const CommandCall&) -> Answer { return Json(nullptr); }},
      {"print", nullptr},
      {"reparent", nullptr},
      {"set_webview_auto_resize", nullptr},
      {"set_webview_background_color", nullptr},
      {"set_webview_focus", nullptr},
      {"set_webview_position", nullptr},
      {"set_webview_size", nullptr},
      {"set_webview_zoom", nullptr},
      {"webview_close", nullptr},
      {"webview_hide", nullptr},
      {"webview_position",
       [](Application& app, std::string_view command, const CommandCall& call) -> Answer {
         auto window = target_webview(app, command, call);
         if (!window) return window.error();
         // The target is looked up first so an unknown label still fails; the position is constant
         // because the view fills the content area.
         return Json{{"x", 0}, {"y", 0}};  // relative to the content area
       }},
      {"webview_show", nullptr},
      {"webview_size",
       [](Application& app, std::string_view command, const CommandCall& call) -> Answer {
         auto window = target_webview(app, command, call);
         if (!window) return window.error();
         const WindowState state = window->native().state();
         // The view's size is the window's inner size, the same values the window command
         // inner_size answers.
         return Json{{"width", state.inner_width}, {"height", state.inner_height}};
       }},
  };
  return kCommands;
}

}  // namespace mirobe::platform::builtin
