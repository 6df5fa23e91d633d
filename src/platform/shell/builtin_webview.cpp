// The web-view commands that read state. Each window holds one web view of the same label,
// filling its content area.
#include "platform/shell/backend.h"
#include "platform/shell/builtin_commands.h"

namespace mirobe::platform::builtin {
namespace {

using Json = nlohmann::json;

Result<WebWindow> target_webview(const Application& app, std::string_view command, const CommandCall& call) {
  auto label = optional_string_argument(call.arguments, command, "label");
  if (!label) return label.error();
  if (auto window = app.find_window(label->value_or(call.webview_label))) return *window;
  return make_error("webview not found");
}

Answer all_webviews(const Application& app) {
  Json list = Json::array();
  for (const WebWindow& window : app.windows()) {
    list.push_back(Json{{"label", window.label()}, {"windowLabel", window.label()}});
  }
  return list;
}

}  // namespace

Answer webview_command(Application& app, std::string_view command, const CommandCall& call) {
  if (command == "get_all_webviews") return all_webviews(app);
  // Developer tools stay off in this shell: the toggle is answered and changes nothing.
  if (command == "internal_toggle_devtools") return Json(nullptr);
  if (command != "webview_position" && command != "webview_size") return std::nullopt;
  auto window = target_webview(app, command, call);
  if (!window) return window.error();
  if (command == "webview_position") return Json{{"x", 0}, {"y", 0}};  // relative to the content area
  const WindowState state = window->native().state();
  return Json{{"width", state.inner_width}, {"height", state.inner_height}};
}

}  // namespace mirobe::platform::builtin
