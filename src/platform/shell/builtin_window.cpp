// The window commands that read a window's state (sizes and positions in physical pixels), the
// monitors and the pointer, and the title bar's maximise toggle.
#include "platform/shell/backend.h"
#include "platform/shell/builtin_commands.h"

namespace mirobe::platform::builtin {
namespace {

using Json = nlohmann::json;

Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

Json monitor_json(const MonitorInfo& monitor) {
  return Json{{"name", monitor.name},
              {"size", size_json(monitor.width, monitor.height)},
              {"position", position_json(monitor.x, monitor.y)},
              {"workArea", Json{{"position", position_json(monitor.work_x, monitor.work_y)},
                                {"size", size_json(monitor.work_width, monitor.work_height)}}},
              {"scaleFactor", monitor.scale_factor}};
}

bool contains(const MonitorInfo& monitor, double x, double y) {
  return x >= monitor.x && y >= monitor.y && x < monitor.x + monitor.width && y < monitor.y + monitor.height;
}

Json monitor_at(const ScreenState& screen, double x, double y) {
  for (const MonitorInfo& monitor : screen.monitors) {
    if (contains(monitor, x, y)) return monitor_json(monitor);
  }
  return Json(nullptr);
}

// The window named by the optional `label` argument, or the calling page's window.
Result<WebWindow> target_window(const Application& app, std::string_view command, const CommandCall& call) {
  auto label = optional_string_argument(call.arguments, command, "label");
  if (!label) return label.error();
  const std::string wanted = label->value_or(call.window_label);
  if (auto window = app.find_window(wanted)) return *window;
  return make_error("window not found");
}

std::optional<Json> flag(std::string_view command, const WindowState& state) {
  struct Flag {
    std::string_view command;
    bool WindowState::*field;
  };
  static constexpr Flag kFlags[] = {
      {"is_fullscreen", &WindowState::fullscreen},   {"is_minimized", &WindowState::minimized},
      {"is_maximized", &WindowState::maximized},     {"is_focused", &WindowState::focused},
      {"is_decorated", &WindowState::decorated},     {"is_resizable", &WindowState::resizable},
      {"is_maximizable", &WindowState::maximizable}, {"is_minimizable", &WindowState::minimizable},
      {"is_closable", &WindowState::closable},       {"is_visible", &WindowState::visible},
      {"is_enabled", &WindowState::enabled},         {"is_always_on_top", &WindowState::always_on_top},
  };
  for (const Flag& entry : kFlags) {
    if (entry.command == command) return Json(state.*(entry.field));
  }
  return std::nullopt;
}

std::optional<Json> geometry(std::string_view command, const WindowState& state) {
  if (command == "title") return Json(state.title);
  if (command == "inner_size") return size_json(state.inner_width, state.inner_height);
  if (command == "outer_size") return size_json(state.outer_width, state.outer_height);
  if (command == "inner_position") return position_json(state.inner_x, state.inner_y);
  if (command == "outer_position") return position_json(state.outer_x, state.outer_y);
  if (command == "scale_factor") return Json(state.scale_factor);
  if (command == "theme") return Json(state.theme);
  return std::nullopt;
}

Answer screen_command(std::string_view command, const NativeWindow& native, const CommandCall& call) {
  const ScreenState screen = native.screen();
  if (command == "available_monitors") {
    Json list = Json::array();
    for (const MonitorInfo& monitor : screen.monitors) list.push_back(monitor_json(monitor));
    return list;
  }
  if (command == "primary_monitor") {
    for (const MonitorInfo& monitor : screen.monitors) {
      if (monitor.primary) return monitor_json(monitor);
    }
    return Json(nullptr);
  }
  if (command == "current_monitor") {
    const WindowState state = native.state();
    return monitor_at(screen, state.outer_x + state.outer_width / 2.0, state.outer_y + state.outer_height / 2.0);
  }
  if (command == "monitor_from_point") {
    const Json& args = call.arguments;
    if (!args.is_object() || !args.contains("x") || !args["x"].is_number() || !args.contains("y") ||
        !args["y"].is_number()) {
      return argument_error(command, "x", "expected numbers `x` and `y`");
    }
    return monitor_at(screen, args["x"].get<double>(), args["y"].get<double>());
  }
  if (command == "cursor_position") {
    if (!screen.cursor) return make_error("the pointer's position is not available");
    return position_json(screen.cursor->first, screen.cursor->second);
  }
  return std::nullopt;
}

bool is_screen_command(std::string_view command) {
  return command == "available_monitors" || command == "primary_monitor" || command == "current_monitor" ||
         command == "monitor_from_point" || command == "cursor_position";
}

// Like a double click on the title bar: only a resizable, maximisable window changes.
Answer toggle_maximize(NativeWindow& native) {
  const WindowState state = native.state();
  if (!state.resizable || !state.maximizable) return Json(nullptr);
  if (auto done = native.set_maximized(!state.maximized); !done) return done.error();
  return Json(nullptr);
}

Answer all_windows(const Application& app) {
  Json labels = Json::array();
  for (const WebWindow& window : app.windows()) labels.push_back(window.label());
  return labels;
}

}  // namespace

Answer window_command(Application& app, std::string_view command, const CommandCall& call) {
  if (command == "get_all_windows") return all_windows(app);
  if (command == "activity_name") return make_error("`activity_name` is only available on Android");
  if (command == "scene_identifier") return make_error("`scene_identifier` is only available on iOS");
  const bool known = command == "internal_toggle_maximize" || is_screen_command(command) ||
                     flag(command, WindowState{}) || geometry(command, WindowState{});
  if (!known) return std::nullopt;
  auto window = target_window(app, command, call);
  if (!window) return window.error();
  NativeWindow& native = window->native();
  if (command == "internal_toggle_maximize") return toggle_maximize(native);
  if (is_screen_command(command)) return screen_command(command, native, call);
  WindowState state = native.state();
  if (auto forced = forced_app_theme(app)) state.theme = *forced;
  if (auto value = flag(command, state)) return *value;
  return *geometry(command, state);
}

}  // namespace mirobe::platform::builtin
