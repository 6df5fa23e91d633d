#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "test_support.h"

namespace mirobe {
namespace {

// The real WebView2 loader lies beside the program; Wine has no WebView2 engine for it to find.
TEST(ProgramStart, AnEngineThatCannotStartFailsTheSetupHook) {
  const std::wstring program = test::quote_argument(test::sibling_executable(L"ravoquelm-mirobe.exe"));
  const auto outcome = test::run_child(program, {}, std::chrono::seconds(90));
  ASSERT_FALSE(outcome.timed_out) << outcome.error_output;
  EXPECT_EQ(outcome.exit_code, 101u) << outcome.error_output;
  const std::string expected =
      "Failed to setup app: error encountered during setup hook: the WebView2 engine could not start: ";
  const std::size_t at = outcome.error_output.find(expected);
  ASSERT_NE(at, std::string::npos) << outcome.error_output;
  // The engine's own description follows, with its code.
  EXPECT_NE(outcome.error_output.find("(0x8", at + expected.size()), std::string::npos) << outcome.error_output;
}

}  // namespace
}  // namespace mirobe
