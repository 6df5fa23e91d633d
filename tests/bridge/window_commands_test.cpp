/*
 * Tests for the window and webview commands of the bridge, run through a shell fixture whose
 * backend holds fake screens. Each screen has settable window state, a list of monitors, a cursor,
 * a record of the actions it was asked to take and of the scripts it ran. Each test sets those
 * fields, sends a command named "plugin:window|…" or "plugin:webview|…" through value_of or
 * error_of, and compares the JSON answer or the error text.
 */
#include "shell_fixture.h"

namespace mirobe::testing {
namespace {

using Json = nlohmann::json;

// The inner and outer values of each pair differ (110/100, 1920/1940, 1200/1250), so a command
// that reads the wrong half of a pair fails its case.
platform::WindowState distinctive_state() {
  platform::WindowState s;
  s.visible = true, s.minimized = false, s.maximized = true, s.focused = true, s.fullscreen = false;
  s.decorated = false, s.resizable = true, s.always_on_top = true, s.maximizable = false, s.minimizable = true;
  s.closable = false, s.enabled = true, s.scale_factor = 1.5;
  s.inner_x = 110, s.inner_y = 140, s.outer_x = 100, s.outer_y = 100;
  s.inner_width = 1920, s.inner_height = 1200, s.outer_width = 1940, s.outer_height = 1250;
  s.title = "RavoQuelm — Mirobe de Controle";
  s.theme = "dark";
  return s;
}

TEST_F(ShellTest, WindowCommandsReadTheWindowsState) {
  backend_->screens[0]->state = distinctive_state();
  struct Case {
    const char* command;
    Json expected;
  };
  // Each case pairs a command name with its expected JSON: sizes come back as width/height
  // objects, positions as x/y objects, flags as booleans.
  const Case cases[] = {
      {"title", "RavoQuelm — Mirobe de Controle"},
      {"inner_size", {{"width", 1920}, {"height", 1200}}},
      {"outer_size", {{"width", 1940}, {"height", 1250}}},
      {"inner_position", {{"x", 110}, {"y", 140}}},
      {"outer_position", {{"x", 100}, {"y", 100}}},
      {"scale_factor", 1.5},
      {"is_fullscreen", false},
      {"is_minimized", false},
      {"is_maximized", true},
      {"is_focused", true},
      {"is_decorated", false},
      {"is_resizable", true},
      {"is_maximizable", false},
      {"is_minimizable", true},
      {"is_closable", false},
      {"is_visible", true},
      {"is_enabled", true},
      {"is_always_on_top", true},
      {"theme", "dark"},
  };
  for (const Case& c : cases) {
    // The command name is streamed into the failure message so a mismatch shows which case broke.
    EXPECT_EQ(value_of(std::string("plugin:window|") + c.command), c.expected) << c.command;
  }
}

// Without a "label" argument the command acts on the window labelled "main"; an unknown label
// gives exactly "window not found".
TEST_F(ShellTest, WindowCommandsTakeAnotherWindowByLabel) {
  backend_->screens[0]->state.title = "first";
  open_window("second")->state.title = "other";
  EXPECT_EQ(value_of("plugin:window|title"), "first");
  EXPECT_EQ(value_of("plugin:window|title", {{"label", "second"}}), "other");
  EXPECT_EQ(error_of("plugin:window|title", {{"label", "third"}}), "window not found");
  // Both lists are expected in the order main, then second, and each webview carries the label of
  // its window.
  EXPECT_EQ(value_of("plugin:window|get_all_windows"), Json({"main", "second"}));
  EXPECT_EQ(value_of("plugin:webview|get_all_webviews"),
            Json({{{"label", "main"}, {"windowLabel", "main"}}, {{"label", "second"}, {"windowLabel", "second"}}}));
}

// Every monitor sits at y 0 and is 1080 tall, with a work area starting 32 lower and 1048 tall;
// the primary one gets scale 1.0, any other 2.0.
platform::MonitorInfo monitor(std::string name, int x, int width, bool primary) {
  platform::MonitorInfo m;
  m.name = std::move(name);
  m.x = x, m.y = 0, m.width = width, m.height = 1080;
  m.work_x = x, m.work_y = 32, m.work_width = width, m.work_height = 1048;
  m.scale_factor = primary ? 1.0 : 2.0;
  m.primary = primary;
  return m;
}

// The expected JSON shape uses camelCase keys (workArea, scaleFactor) and has no field for the
// primary flag.
Json monitor_json(const char* name, int x, int width, double scale) {
  return {{"name", name},
          {"size", {{"width", width}, {"height", 1080}}},
          {"position", {{"x", x}, {"y", 0}}},
          {"workArea", {{"position", {{"x", x}, {"y", 32}}}, {"size", {{"width", width}, {"height", 1048}}}}},
          {"scaleFactor", scale}};
}

TEST_F(ShellTest, MonitorCommandsDescribeTheScreenAroundTheWindow) {
  auto& screen = *backend_->screens[0];
  screen.screen.monitors = {monitor("left", 0, 1920, false), monitor("right", 1920, 2560, true)};
  screen.screen.cursor = std::make_pair(2000, 50);
  // The window's centre lies on the left monitor although its corner is far to the right.
  screen.state.outer_x = 1000, screen.state.outer_y = 100, screen.state.outer_width = 1000,
  screen.state.outer_height = 500;
  // Left is non-primary, so monitor() gave it scale 2.0; right is primary with 1.0.
  const Json left = monitor_json("left", 0, 1920, 2.0), right = monitor_json("right", 1920, 2560, 1.0);
  EXPECT_EQ(value_of("plugin:window|available_monitors"), Json({left, right}));
  EXPECT_EQ(value_of("plugin:window|primary_monitor"), right);
  // The window spans x 1000..2000 and y 100..600, so its centre (1500, 350) falls inside left's
  // 0..1919.
  EXPECT_EQ(value_of("plugin:window|current_monitor"), left);
  struct Point {
    int x, y;
    Json expected;
  };
  // Monitor bounds are half-open: x 1919 is left, 1920 is right, right ends at 1920 + 2560 = 4480,
  // so 4479 is inside and 4480 gives null. y 1080 is past the height and x -1 is before the first
  // monitor.
  for (const Point& p : {Point{1919, 0, left}, Point{1920, 0, right}, Point{4479, 1079, right}, Point{4480, 0, nullptr},
                         Point{0, 1080, nullptr}, Point{-1, 5, nullptr}}) {
    EXPECT_EQ(value_of("plugin:window|monitor_from_point", {{"x", p.x}, {"y", p.y}}), p.expected) << p.x << "," << p.y;
  }
  // A missing y must be rejected with an error mentioning "invalid args" rather than treated as 0.
  EXPECT_NE(error_of("plugin:window|monitor_from_point", {{"x", 1}}).find("invalid args"), std::string::npos);
  EXPECT_EQ(value_of("plugin:window|cursor_position"), Json({{"x", 2000}, {"y", 50}}));

  // With no monitors and no cursor, the monitor commands answer null or an empty array, while
  // cursor_position fails.
  screen.screen.monitors.clear();
  screen.screen.cursor.reset();
  EXPECT_EQ(value_of("plugin:window|primary_monitor"), Json(nullptr));
  EXPECT_EQ(value_of("plugin:window|current_monitor"), Json(nullptr));
  EXPECT_EQ(value_of("plugin:window|available_monitors"), Json::array());
  EXPECT_FALSE(error_of("plugin:window|cursor_position").empty());
}

TEST_F(ShellTest, InternalToggleMaximizeActsOnlyOnAMaximisableWindow) {
  auto& screen = *backend_->screens[0];
  // Two toggles on a resizable, maximizable window record maximize and then unmaximize; each call
  // itself returns null.
  ASSERT_EQ(value_of("plugin:window|internal_toggle_maximize"), Json(nullptr));
  ASSERT_EQ(value_of("plugin:window|internal_toggle_maximize"), Json(nullptr));
  EXPECT_EQ(screen.actions, (std::vector<std::string>{"maximize", "unmaximize"}));
  screen.state.resizable = false;
  // A window that is not resizable, or not maximizable, is left alone: the call still returns null
  // but records nothing, so the count stays at 2.
  ASSERT_EQ(value_of("plugin:window|internal_toggle_maximize"), Json(nullptr));
  screen.state.resizable = true;
  screen.state.maximizable = false;
  ASSERT_EQ(value_of("plugin:window|internal_toggle_maximize"), Json(nullptr));
  EXPECT_EQ(screen.actions.size(), 2u);
}

TEST_F(ShellTest, MobileOnlyWindowCommandsAnswerWithAnError) {
  // Each mobile-only command answers with an error naming the platform it belongs to.
  EXPECT_NE(error_of("plugin:window|activity_name").find("Android"), std::string::npos);
  EXPECT_NE(error_of("plugin:window|scene_identifier").find("iOS"), std::string::npos);
}

TEST_F(ShellTest, WebViewCommandsReadTheWebViewAndLeaveDevtoolsClosed) {
  auto& screen = *backend_->screens[0];
  screen.state.inner_width = 1280, screen.state.inner_height = 800;
  // The webview's size is the window's inner size, and its position is 0,0.
  EXPECT_EQ(value_of("plugin:webview|webview_size"), Json({{"width", 1280}, {"height", 800}}));
  EXPECT_EQ(value_of("plugin:webview|webview_position"), Json({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(error_of("plugin:webview|webview_size", {{"label", "nowhere"}}), "webview not found");
  // Toggling devtools answers null without recording a window action or running a script.
  EXPECT_EQ(value_of("plugin:webview|internal_toggle_devtools"), Json(nullptr));
  EXPECT_TRUE(screen.actions.empty());
  EXPECT_TRUE(screen.scripts.empty());
}

TEST_F(ShellTest, TheWindowIsToldTheProgramsChannelSchemes) {
  // The bridge's scheme and the link scheme of the configuration: never a document of the window.
  ASSERT_FALSE(backend_->definitions.empty());
  // The vector comparison also fixes the order: the bridge's scheme first, then the link scheme.
  EXPECT_EQ(backend_->definitions[0].channel_schemes, (std::vector<std::string>{"mirobe-ipc", "ravoquelm-mirobe"}));
}

}  // namespace
}  // namespace mirobe::testing
