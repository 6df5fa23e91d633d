// Under the sanitizers, the runtime leaves the signals they handle to them and reports the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_outcome.h"

namespace {

// One probe run, made of the mode argument, a text the output must contain, and whether the
// sanitizer reports the signal rather than the runtime.
struct Case {
  const char* mode;
  const char* expected;  // in the output
  bool sanitizer_reports;
};

TEST(SanitizedRuntime, LeavesTheSanitizersSignalsToThem) {
  const std::vector<Case> cases = {
      {"signal-segv", "AddressSanitizer: SEGV", true},
      {"signal-fpe", "AddressSanitizer: FPE", true},
      {"signal-ill", "fatal error in thread 'main': signal SIGILL (illegal instruction)\n", false},
  };
  for (const Case& c : cases) {
    // "ulimit -c 0" prevents a core dump. exec makes the probe replace the shell, so the probe's
    // own signal and exit code reach the outcome.
    const auto outcome = mirobe::testing::run(std::string("ulimit -c 0; exec ") + RUNTIME_PROBE + " " + c.mode);
    EXPECT_NE(outcome.output.find(c.expected), std::string::npos) << c.mode << ": " << outcome.output;
    if (c.sanitizer_reports) {
      EXPECT_EQ(outcome.output.find("fatal error in thread"), std::string::npos) << c.mode << ": " << outcome.output;
      EXPECT_NE(outcome.exit_code, 0) << c.mode;
    } else {
      // For SIGILL the runtime prints its report and the process still ends by the signal itself.
      EXPECT_EQ(outcome.signal, SIGILL) << c.mode;
    }
  }
}

}  // namespace
