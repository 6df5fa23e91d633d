/*
 * Tests focus_window two ways: against a FocusSystem of fake callbacks over one FakeWindow, and
 * against real windows. The parameter table fixes the exact call sequence. Hidden, minimised or
 * already-foreground windows get no calls and succeed. Any other window gets one set-foreground
 * attempt and, if that is refused, an Alt tap and one retry, failing when the retry is refused
 * too.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win/focus.h"
#include "test_support.h"

namespace mirobe::platform::win {
namespace {

struct FakeWindow {
  bool visible = true;
  bool minimised = false;
  bool foreground = false;
  // Each refused call uses up one refusal. Once the count reaches zero, the next call brings the
  // window forward.
  int refusals = 0;  // how many SetForegroundWindow calls Windows refuses
};

// A FocusSystem over one fake window that logs the calls that change something.
FocusSystem fake_system(FakeWindow& window, std::vector<std::string>& log) {
  // Only the set-foreground and Alt-tap callbacks write to the log. The three queries just read
  // the fake's flags, so the log shows exactly the actions taken.
  return {
      [&window](void*) { return window.visible; },
      [&window](void*) { return window.minimised; },
      [&window]() -> void* { return window.foreground ? &window : nullptr; },
      [&window, &log](void*) {
        log.push_back("set_foreground");
        if (window.refusals > 0) {
          --window.refusals;
          return false;
        }
        window.foreground = true;
        return true;
      },
      [&log]() { log.push_back("tap_alt"); },
  };
}

struct FocusCase {
  const char* what;
  FakeWindow window;
  bool succeeds;
  std::vector<std::string> calls;
};

class Focus : public testing::TestWithParam<FocusCase> {};

TEST_P(Focus, ActsOnlyOnVisibleRestoredBackgroundWindows) {
  // GetParam returns a const reference, so the case is copied so that the fake window can change
  // as calls are made.
  FocusCase c = GetParam();
  std::vector<std::string> log;
  const Status status = focus_window(&c.window, fake_system(c.window, log));
  EXPECT_EQ(status.ok(), c.succeeds) << c.what;
  EXPECT_EQ(log, c.calls) << c.what;
}

// With two refusals, both the first attempt and the single retry are refused: the log stops after
// the retry and the call fails.
INSTANTIATE_TEST_SUITE_P(
    Windows, Focus,
    testing::Values(
        FocusCase{"hidden", {false, false, false, 0}, true, {}},
        FocusCase{"minimised", {true, true, false, 0}, true, {}},
        FocusCase{"already in front", {true, false, true, 0}, true, {}},
        FocusCase{"accepted at once", {true, false, false, 0}, true, {"set_foreground"}},
        FocusCase{"accepted after the Alt key",
                  {true, false, false, 1},
                  true,
                  {"set_foreground", "tap_alt", "set_foreground"}},
        FocusCase{"refused twice", {true, false, false, 2}, false, {"set_foreground", "tap_alt", "set_foreground"}}),
    [](const testing::TestParamInfo<FocusCase>& case_info) { return test::case_name(case_info.param.what); });

class RealWindow : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"mirobe-focus-test";
    // The result is ignored: every fixture registers the same class name, and once the class
    // exists the later registrations fail while the existing class keeps working.
    RegisterClassExW(&window_class);
    window_ = CreateWindowExW(0, L"mirobe-focus-test", L"focus", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override { DestroyWindow(window_); }

  HWND window_ = nullptr;
};

// The window is never shown, so focus_window must leave it hidden and still report success.
TEST_F(RealWindow, HiddenStaysHidden) {
  EXPECT_TRUE(focus_window(window_).ok());
  EXPECT_FALSE(IsWindowVisible(window_));
}

TEST_F(RealWindow, MinimisedStaysMinimised) {
  // Minimises the window without activating it, so the test starts from the minimised case.
  ShowWindow(window_, SW_SHOWMINNOACTIVE);
  ASSERT_TRUE(IsIconic(window_));
  EXPECT_TRUE(focus_window(window_).ok());
  EXPECT_TRUE(IsIconic(window_));
}

TEST_F(RealWindow, VisibleComesToTheFront) {
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  HWND other = CreateWindowExW(0, L"mirobe-focus-test", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Another window is put in front first, so focus_window must actually move window_ to the
  // foreground.
  SetForegroundWindow(other);
  EXPECT_TRUE(focus_window(window_).ok());
  EXPECT_EQ(GetForegroundWindow(), window_);
  EXPECT_FALSE(IsIconic(window_));
  DestroyWindow(other);
}

}  // namespace
}  // namespace mirobe::platform::win
