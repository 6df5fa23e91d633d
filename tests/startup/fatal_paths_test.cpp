/*
 * Runs the runtime probe or the built program through a shell and checks how each fatal path ends.
 * The checks cover the one line written to output and the signal or exit code that ends the
 * process. Allocation failures and fatal signals must end by the signal itself. Fatal errors
 * leaving a thread or the start end with 101 and name their source relative to the tree. The last
 * test searches for memory limits at which the program's own allocations fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_outcome.h"

namespace {

using mirobe::testing::Outcome;
using mirobe::testing::run;

// RUNTIME_PROBE is a string macro naming the probe executable; the mode chooses which failure it
// causes.
std::string probe(const std::string& mode) { return std::string(RUNTIME_PROBE) + " " + mode; }

TEST(FatalPaths, AFailedAllocationReportsItsSizeAndAborts) {
  // ulimit -c 0 stops a core file from being written, and exec lets the probe replace the shell,
  // so the abort shows up as a signal rather than the shell's exit code.
  const Outcome outcome = run("ulimit -c 0; exec " + probe("allocate"));
  EXPECT_EQ(outcome.output, "memory allocation of 1099511627776 bytes failed\n") << "its own line only";
  EXPECT_EQ(outcome.signal, SIGABRT) << "ends by the abort, not with an exit code";
}

struct SignalCase {
  const char* mode;
  int signal;
  const char* line;
};

TEST(FatalPaths, AnotherFatalSignalWritesOneLineAndEndsTheProcessByIt) {
  const std::vector<SignalCase> cases = {
      {"signal-ill", SIGILL, "fatal error in thread 'main': signal SIGILL (illegal instruction)\n"},
      {"signal-fpe", SIGFPE, "fatal error in thread 'main': signal SIGFPE (arithmetic error)\n"},
      {"signal-segv", SIGSEGV, "fatal error in thread 'main': signal SIGSEGV (invalid memory reference)\n"},
      {"signal-bus", SIGBUS, "fatal error in thread 'main': signal SIGBUS (access to undefined memory)\n"},
      {"signal-abort", SIGABRT, "fatal error in thread 'main': signal SIGABRT (abort)\n"},
      {"signal-sent", SIGSEGV, "fatal error in thread 'main': signal SIGSEGV (invalid memory reference)\n"},
      {"thread-signal-ill", SIGILL, "fatal error in thread 'faulting worker': signal SIGILL (illegal instruction)\n"},
      {"thread-signal-segv", SIGSEGV,
       "fatal error in thread 'faulting worker': signal SIGSEGV (invalid memory reference)\n"},
  };
  // Each mode must print exactly its one line, naming the thread and the signal, and then die by
  // that same signal.
  for (const SignalCase& c : cases) {
    const Outcome outcome = run("ulimit -c 0; exec " + probe(c.mode));
    EXPECT_EQ(outcome.output, c.line) << c.mode;
    EXPECT_EQ(outcome.signal, c.signal) << c.mode;
  }
}

TEST(FatalPaths, AStackOverflowNamesTheThread) {
  struct Case {
    const char* mode;
    const char* name;
    const char* stack_limit_kib;
  };
  for (const Case& c : {Case{"overflow-main", "main", ""}, Case{"overflow-main", "main", "2048"},
                        Case{"overflow-main", "main", "65536"}, Case{"overflow-thread", "deep worker", ""}}) {
    // An empty limit keeps the inherited stack size; otherwise ulimit -s sets it in KiB before the
    // probe starts.
    const std::string limit = c.stack_limit_kib[0] != '\0' ? std::string("ulimit -s ") + c.stack_limit_kib + "; " : "";
    const Outcome outcome = run(limit + "ulimit -c 0; exec " + probe(c.mode));
    // find rather than equality, because the message only has to appear somewhere in the output.
    EXPECT_NE(outcome.output.find(std::string("thread '") + c.name + "' has overflowed its stack"), std::string::npos)
        << c.mode << " " << limit << ": " << outcome.output;
    EXPECT_EQ(outcome.signal, SIGSEGV) << c.mode << " " << limit;
  }
}

TEST(FatalPaths, AFatalErrorLeavingMainEndsWith101) {
  // No exec here, so an exit code, not a signal, is what the shell passes back.
  const Outcome outcome = run(probe("fatal"));
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_NE(outcome.output.find("fatal error in thread 'main' at tests/startup/runtime_probe.cpp:"), std::string::npos)
      << "names its source file within the tree: " << outcome.output;
  // The absolute source directory must not leak into the message, only the path within the tree.
  EXPECT_EQ(outcome.output.find(MIROBE_SOURCE_DIR), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find("something required was missing"), std::string::npos);
}

TEST(FatalPaths, AJobThatFailsIsSeenByTheJoiningThread) {
  const Outcome outcome = run(probe("thread-fatal"));
  // The failure in the context builder thread is reported and handed to the joining thread as "job
  // failed", and the process still exits with 0.
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_NE(outcome.output.find("fatal error in thread 'context builder'"), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find("the build failed"), std::string::npos);
  EXPECT_NE(outcome.output.find("job failed"), std::string::npos);
}

TEST(FatalPaths, AThreadThatCannotBeCreatedIsFatal) {
  const Outcome outcome = run(probe("huge-thread"));
  EXPECT_EQ(outcome.exit_code, 101) << outcome.output;
  EXPECT_NE(outcome.output.find("unable to create thread with 8MiB stack: "), std::string::npos) << outcome.output;
}

TEST(FatalPaths, ThreadsKeepTheirNames) {
  const Outcome outcome = run(probe("thread-name"));
  EXPECT_EQ(outcome.output, "creates the generated application context\nmain\n");
}

TEST(Program, WithoutADisplayTheStartFailsWith101) {
  // An empty PROGRAM means the program is not built, and the test is skipped instead of failing.
  if (std::string(PROGRAM).empty()) GTEST_SKIP() << "the program is not built in this tree";
  const std::string home = ::testing::TempDir() + "no-display-home";
  // The display variables are removed and HOME and the XDG folders point into a temporary folder,
  // so the start cannot reach a display or the user's own files. The runtime folder is made with
  // mode 700 before exec.
  const Outcome outcome =
      run("env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + home + " XDG_RUNTIME_DIR=" + home + "/run XDG_DATA_HOME=" + home +
          "/data sh -c 'mkdir -p -m 700 \"$XDG_RUNTIME_DIR\"; exec " + PROGRAM + "'");
  EXPECT_EQ(outcome.exit_code, 101) << outcome.output;
  EXPECT_NE(outcome.output.find("erro ao iniciar o Mirobe do RavoQuelm: "), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find(" at src/main/main.cpp:"), std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.output.find(MIROBE_SOURCE_DIR), std::string::npos) << outcome.output;
}

TEST(Program, UnderATightMemoryLimitAFailedAllocationAbortsWithItsReport) {
  if (std::string(PROGRAM).empty()) GTEST_SKIP() << "the program is not built in this tree";
  const std::string home = ::testing::TempDir() + "memory-limit-home";
  // ulimit -v caps the virtual memory of the program in KiB.
  const auto start_under = [&](int limit_kib) {
    return run("mkdir -p -m 700 " + home + "/run; ulimit -c 0; ulimit -v " + std::to_string(limit_kib) +
               "; exec env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + home + " XDG_RUNTIME_DIR=" + home +
               "/run XDG_DATA_HOME=" + home + "/data " + PROGRAM);
  };
  // The program's own allocations are few and small: they run out only within a narrow band of
  // limits, just below the one at which the start gets as far as loading the toolkit. Where that
  // band lies depends on the machine's libraries, so the limit is found first, then the band below
  // it is swept finely.
  const auto reaches_the_toolkit = [&](int limit_kib) {
    return start_under(limit_kib).output.find("erro ao iniciar o Mirobe do RavoQuelm") != std::string::npos;
  };
  int low = 4000, high = 200000;
  ASSERT_FALSE(reaches_the_toolkit(low));
  ASSERT_TRUE(reaches_the_toolkit(high)) << "the start does not reach the toolkit even with " << high << " KiB";
  // A bisection that keeps low failing and high reaching the toolkit, stopping within 16 KiB: from
  // 4000 and 200000 the first middle is 102000. high ends as the lowest tested limit that reaches
  // the toolkit.
  while (high - low > 16) {
    const int middle = (low + high) / 2;
    (reaches_the_toolkit(middle) ? high : low) = middle;
  }
  int allocation_reports = 0;
  // Sweeps the 2048 KiB below that limit in 16 KiB steps, 129 starts in all.
  for (int limit_kib = high - 2048; limit_kib <= high; limit_kib += 16) {
    const Outcome outcome = start_under(limit_kib);
    // Only runs that failed in an allocation are checked; runs that failed in any other way are
    // skipped.
    if (outcome.output.find("memory allocation of ") != std::string::npos) {
      ++allocation_reports;
      EXPECT_NE(outcome.output.find(" bytes failed\n"), std::string::npos) << outcome.output;
      EXPECT_EQ(outcome.signal, SIGABRT) << "limit " << limit_kib << ": " << outcome.output;
      // An allocation failure must abort with its own report rather than take the 101 start-error
      // path.
      EXPECT_NE(outcome.exit_code, 101);
    }
  }
  EXPECT_GT(allocation_reports, 0) << "no limit below " << high
                                   << " KiB ran out of memory inside the program's own allocations";
}

}  // namespace
