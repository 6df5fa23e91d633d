// Starting test helpers as separate processes and talking to them through pipes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirobe::testing {

class ChildProcess {
 public:
  // argv[0] is passed as given; `environment` is added to (and overrides) this process's own.
  ChildProcess(const std::string& program, const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& environment, const std::string& directory);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of the child's standard output without its line break; nullopt at its end or time-out.
  std::optional<std::string> read_line(std::chrono::milliseconds time_out = std::chrono::seconds(10));
  // What the child wrote on its standard error so far (read without waiting).
  std::string error_output();
  void close_input();
  // The exit code, or nullopt if it has not ended in time (it is then killed).
  std::optional<int> wait(std::chrono::milliseconds time_out = std::chrono::seconds(10));
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string pending_;
  std::string error_text_;
  bool reaped_ = false;
};

// The number of descriptors the process has open.
std::size_t open_descriptor_count(pid_t pid);

}  // namespace mirobe::testing
