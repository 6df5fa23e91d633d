// The window commands that read a window's state (sizes and positions in physical pixels), the
// monitors and the pointer, and the title bar's maximise toggle.
#include "platform/shell/backend.h"
#include "platform/shell/builtin_commands.h"

namespace mirobe::platform::builtin {
namespace {

using Json = nlohmann::json;

Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

// A monitor as pages read it: full bounds, the work area and its scale factor.
Json monitor_json(const MonitorInfo& monitor) {
  return Json{{"name", monitor.name},
              {"size", size_json(monitor.width, monitor.height)},
              {"position", position_json(monitor.x, monitor.y)},
              {"workArea", Json{{"position", position_json(monitor.work_x, monitor.work_y)},
                                {"size", size_json(monitor.work_width, monitor.work_height)}}},
              {"scaleFactor", monitor.scale_factor}};
}

// Half-open bounds: a point on the edge shared by two side-by-side monitors falls in the right or
// lower one.
bool contains(const MonitorInfo& monitor, double x, double y) {
  return x >= monitor.x && y >= monitor.y && x < monitor.x + monitor.width && y < monitor.y + monitor.height;
}

// The first monitor holding the point, in the screen's order; JSON null when it lies on none.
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
  // Without a label, the call targets the window of the page that made it.
  const std::string wanted = label->value_or(call.window_label);
  if (auto window = app.find_window(wanted)) return *window;
  return make_error("window not found");
}

// Answers the is_* commands through pointers to WindowState members; other names give no value, so
// read_state can try geometry next.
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

// Title, sizes, positions and scale factor by command name; no value for any other name.
std::optional<Json> geometry(std::string_view command, const WindowState& state) {
  if (command == "title") return Json(state.title);
  if (command == "inner_size") return size_json(state.inner_width, state.inner_height);
  if (command == "outer_size") return size_json(state.outer_width, state.outer_height);
  if (command == "inner_position") return position_json(state.inner_x, state.inner_y);
  if (command == "outer_position") return position_json(state.outer_x, state.outer_y);
  if (command == "scale_factor") return Json(state.scale_factor);
  return std::nullopt;
}

// Every monitor the screen reports, in its order; an empty array if there are none.
Answer available_monitors(NativeWindow& native, std::string_view, const CommandCall&) {
  Json list = Json::array();
  for (const MonitorInfo& monitor : native.screen().monitors) list.push_back(monitor_json(monitor));
  return list;
}

// The first monitor marked primary, or JSON null.
Answer primary_monitor(NativeWindow& native, std::string_view, const CommandCall&) {
  for (const MonitorInfo& monitor : native.screen().monitors) {
    if (monitor.primary) return monitor_json(monitor);
  }
  return Json(nullptr);
}

Answer current_monitor(NativeWindow& native, std::string_view, const CommandCall&) {
  const WindowState state = native.state();
  // Uses the centre of the outer frame in doubles, so x 100 and width 801 give 500.5; a window off
  // every monitor gives null.
  return monitor_at(native.screen(), state.outer_x + state.outer_width / 2.0, state.outer_y + state.outer_height / 2.0);
}

Answer monitor_from_point(NativeWindow& native, std::string_view command, const CommandCall& call) {
  const Json& args = call.arguments;
  // Both coordinates must be JSON numbers; a missing or non-numeric one fails with an argument
  // error naming x.
  if (!args.is_object() || !args.contains("x") || !args["x"].is_number() || !args.contains("y") ||
      !args["y"].is_number()) {
    return argument_error(command, "x", "expected numbers `x` and `y`");
  }
  return monitor_at(native.screen(), args["x"].get<double>(), args["y"].get<double>());
}

Answer cursor_position(NativeWindow& native, std::string_view, const CommandCall&) {
  const ScreenState screen = native.screen();
  // A missing pointer position is an error, not null.
  if (!screen.cursor) return make_error("the pointer's position is not available");
  return position_json(screen.cursor->first, screen.cursor->second);
}

// A flag or the geometry of the window's state; the command table sends only their names here.
Answer read_state(NativeWindow& native, std::string_view command, const CommandCall&) {
  // One snapshot of the state serves both lookups.
  const WindowState state = native.state();
  if (auto value = flag(command, state)) return *value;
  if (auto value = geometry(command, state)) return *value;
  // Reached only when the table sends a name that neither lookup knows.
  return make_error("Command " + std::string(command) + " not found");
}

// Like a double click on the title bar: only a resizable, maximisable window changes.
Answer toggle_maximize(NativeWindow& native, std::string_view, const CommandCall&) {
  const WindowState state = native.state();
  // A window that cannot be resized or maximised is left alone, and the call still answers null
  // rather than failing.
  if (!state.resizable || !state.maximizable) return Json(nullptr);
  // Inverts the current state; an error from the native call is passed on.
  if (auto done = native.set_maximized(!state.maximized); !done) return done.error();
  return Json(nullptr);
}

using WindowQuery = Answer (*)(NativeWindow& native, std::string_view command, const CommandCall& call);

// The query on the window that the call names (see target_window).
template <WindowQuery query>
Answer on_target_window(Application& app, std::string_view command, const CommandCall& call) {
  // The template argument makes each query its own plain function, so it fits the command table's
  // handler type while sharing the label lookup.
  auto window = target_window(app, command, call);
  if (!window) return window.error();
  return query(window->native(), command, call);
}

// The theme the application forces on every window, else the window's own.
Answer window_theme(Application& app, std::string_view command, const CommandCall& call) {
  auto window = target_window(app, command, call);
  if (!window) return window.error();
  // The target is looked up even when a forced theme ignores it, so a bad label still fails.
  return Json(forced_app_theme(app).value_or(window->native().state().theme));
}

// Labels in the order app.windows() gives them; no label argument is read.
Answer all_windows(Application& app, std::string_view, const CommandCall&) {
  Json labels = Json::array();
  for (const WebWindow& window : app.windows()) labels.push_back(window.label());
  return labels;
}

}  // namespace

// The is_* and geometry names all go to read_state, which picks the field from the command name,
// so a new name here needs a matching entry in flag or geometry.
std::span<const BuiltinCommand> window_commands() {
  static constexpr BuiltinCommand kCommands[] = {
      {"activity_name",
       [](Application&, std::string_view, const CommandCall&) -> Answer {
         // Always an error on this platform, whatever the arguments.
         return make_error("`activity_name` is only available on Android");
       }},
      {"available_monitors", on_target_window<available_monitors>},
      {"center", nullptr},
      {"close", nullptr},
      {"create", nullptr},
      {"current_monitor", on_target_window<current_monitor>},
      {"cursor_position", on_target_window<cursor_position>},
      {"destroy", nullptr},
      {"get_all_windows", all_windows},
      {"hide", nullptr},
      {"inner_position", on_target_window<read_state>},
      {"inner_size", on_target_window<read_state>},
      {"internal_toggle_maximize", on_target_window<toggle_maximize>},
      {"is_always_on_top", on_target_window<read_state>},
      {"is_closable", on_target_window<read_state>},
      {"is_decorated", on_target_window<read_state>},
      {"is_enabled", on_target_window<read_state>},
      {"is_focused", on_target_window<read_state>},
      {"is_fullscreen", on_target_window<read_state>},
      {"is_maximizable", on_target_window<read_state>},
      {"is_maximized", on_target_window<read_state>},
      {"is_minimizable", on_target_window<read_state>},
      {"is_minimized", on_target_window<read_state>},
      {"is_resizable", on_target_window<read_state>},
      {"is_visible", on_target_window<read_state>},
      {"maximize", nullptr},
      {"minimize", nullptr},
      {"monitor_from_point", on_target_window<monitor_from_point>},
      {"outer_position", on_target_window<read_state>},
      {"outer_size", on_target_window<read_state>},
      {"primary_monitor", on_target_window<primary_monitor>},
      {"request_user_attention", nullptr},
      {"scale_factor", on_target_window<read_state>},
      {"scene_identifier",
       [](Application&, std::string_view, const CommandCall&) -> Answer {
         // Always an error on this platform, whatever the arguments.
         return make_error("`scene_identifier` is only available on iOS");
       }},
      {"set_always_on_bottom", nullptr},
      {"set_always_on_top", nullptr},
      {"set_background_color", nullptr},
      {"set_badge_count", nullptr},
      {"set_badge_label", nullptr},
      {"set_closable", nullptr},
      {"set_content_protected", nullptr},
      {"set_cursor_grab", nullptr},
      {"set_cursor_icon", nullptr},
      {"set_cursor_position", nullptr},
      {"set_cursor_visible", nullptr},
      {"set_decorations", nullptr},
      {"set_effects", nullptr},
      {"set_enabled", nullptr},
      {"set_focus", nullptr},
      {"set_focusable", nullptr},
      {"set_fullscreen", nullptr},
      {"set_icon", nullptr},
      {"set_ignore_cursor_events", nullptr},
      {"set_max_size", nullptr},
      {"set_maximizable", nullptr},
      {"set_min_size", nullptr},
      {"set_minimizable", nullptr},
      {"set_overlay_icon", nullptr},
      {"set_position", nullptr},
      {"set_progress_bar", nullptr},
      {"set_resizable", nullptr},
      {"set_shadow", nullptr},
      {"set_simple_fullscreen", nullptr},
      {"set_size", nullptr},
      {"set_size_constraints", nullptr},
      {"set_skip_taskbar", nullptr},
      {"set_theme", nullptr},
      {"set_title", nullptr},
      {"set_title_bar_style", nullptr},
      {"set_visible_on_all_workspaces", nullptr},
      {"show", nullptr},
      {"start_dragging", nullptr},
      {"start_resize_dragging", nullptr},
      {"theme", window_theme},
      {"title", on_target_window<read_state>},
      {"toggle_maximize", nullptr},
      {"unmaximize", nullptr},
      {"unminimize", nullptr},
  };
  return kCommands;
}

}  // namespace mirobe::platform::builtin
