// Runs a shell command and tells how it ended, with everything it wrote.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace mirobe::testing {

struct Outcome {
  std::string output;  // standard output and standard error together
  int exit_code = -1;  // when the process exited
  int signal = 0;      // when a signal ended it
};

inline Outcome run(const std::string& command) {
  Outcome outcome;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  std::array<char, 4096> buffer;
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) outcome.output.append(buffer.data(), got);
  const int status = pclose(pipe);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);  // the shell exec'ed the process
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  // A shell that waited reports a signal death as 128 + the signal number.
  if (outcome.exit_code > 128) outcome.signal = outcome.exit_code - 128;
  return outcome;
}

}  // namespace mirobe::testing
