#include <gtest/gtest.h>
#include <windows.h>

#include "test_support.h"

namespace mirobe {
namespace {

// A call the double does not implement ends the process and names the interface and method.
TEST(WebView2Double, AnUnimplementedCallFailsLoudly) {
  const std::wstring probe = test::quote_argument(test::sibling_executable(L"double_probe.exe"));
  const std::wstring folder = test::quote_argument(test::sibling_executable(L"double"));
  const auto outcome = test::run_child(probe + L" " + folder);
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_code, 86u) << outcome.error_output;
  EXPECT_NE(
      outcome.error_output.find("webview2 double: unimplemented ICoreWebView2Environment::get_BrowserVersionString"),
      std::string::npos)
      << outcome.error_output;
  EXPECT_EQ(outcome.error_output.find("answered a call"), std::string::npos) << outcome.error_output;
}

}  // namespace
}  // namespace mirobe
