/*
 * Runs runtime_peer.exe as a child once per mode and checks its exit code and its standard error
 * against a table of cases. Each ExitCase gives the mode, the expected code (or none where the
 * system decides it) and texts that must all appear somewhere in the error output. A separate test
 * runs the fatal path under cmd.exe to check that the shell sees 101 as well.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace mirobe {
namespace {

test::ChildOutcome run_peer(const std::wstring& mode) {
  // The peer's path is quoted so that spaces in the build folder do not split it from the mode
  // argument.
  return test::run_child(test::quote_argument(test::sibling_executable(L"runtime_peer.exe")) + L" " + mode);
}

struct ExitCase {
  const wchar_t* mode;
  // nullopt skips the exit-code check.
  std::optional<unsigned long> exit_code;
  std::vector<std::string> reported;
};

class RuntimeExit : public testing::TestWithParam<ExitCase> {};

TEST_P(RuntimeExit, EndsWithTheCodeAndTheReport) {
  const ExitCase& c = GetParam();
  const auto outcome = run_peer(c.mode);
  // A timed-out child was ended by run_child with 0xDEAD, so checking its code or output would
  // mislead.
  ASSERT_FALSE(outcome.timed_out);
  if (c.exit_code) {
    EXPECT_EQ(outcome.exit_code, *c.exit_code) << outcome.error_output;
  }
  for (const std::string& text : c.reported) {
    EXPECT_NE(outcome.error_output.find(text), std::string::npos) << "missing: " << text << "\n"
                                                                  << outcome.error_output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RuntimeExit,
    testing::Values(
        ExitCase{L"none", 0, {}},
        ExitCase{L"fatal-in-main", 101, {"fatal error in thread 'main' at ", ": the event loop cannot be created\n"}},
        ExitCase{L"fatal-on-thread",
                 101,
                 {"fatal error in thread 'generated-context-builder' at ", ": bad context\n",
                  "the generated application context failed during its creation\n"}},
        ExitCase{L"deep-stack", 0, {"used "}},
        // The code of a death by overflow is the system's (Wine's debugger ends it with 0).
        ExitCase{L"overflow",
                 std::nullopt,
                 {"thread 'generated-context-builder' has overflowed its stack\n"
                  "fatal runtime error: stack overflow\n"}},
        ExitCase{L"out-of-memory", 0xC0000409, {"memory allocation of 4611686018427387904 bytes failed\n"}},
        ExitCase{L"names",
                 0,
                 {"main: main / main / is main\n",
                  "thread: generated-context-builder / generated-context-builder / not main\n"}}),
    [](const testing::TestParamInfo<ExitCase>& case_info) {
      std::string name;
      for (const wchar_t* c = case_info.param.mode; *c != L'\0'; ++c) {
        // '-' becomes '_' to form a valid test name, e.g. "fatal-in-main" gives fatal_in_main; the
        // mode texts are ASCII, so the narrowing cast keeps them as they are.
        name.push_back(*c == L'-' ? '_' : static_cast<char>(*c));
      }
      return name;
    });

TEST(RuntimeExit, FatalPathIsSeenAsOneHundredAndOneByTheShell) {
  const std::wstring peer = test::quote_argument(test::sibling_executable(L"runtime_peer.exe"));
  // "exit /b %errorlevel%" makes the peer's exit code become cmd.exe's own exit code, which
  // run_child then reads.
  const auto outcome = test::run_child(L"cmd.exe /c \"" + peer + L" fatal-in-main & exit /b %errorlevel%\"");
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_code, 101u) << outcome.error_output;
}

}  // namespace
}  // namespace mirobe
