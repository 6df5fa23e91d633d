/*
 * Starts a program as a child process over three pipes and talks to it through them. The
 * constructor merges the environment and builds null-terminated pointer arrays before fork. The
 * child rewires its standard streams, changes directory and execs, exiting with 126 or 127 on
 * failure. The parent keeps the write end of the child's input, the read end of its output and a
 * non-blocking read end of its errors. read_line buffers output in pending_, error_output
 * accumulates error_text_, wait reaps the child once, and the destructor kills and reaps a child
 * that was never reaped. open_descriptor_count counts a process's entries under /proc.
 */
#include "child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

// The process's own environment, copied and filtered by merged_environment.
extern char** environ;

namespace mirobe::testing {
namespace {

// Entries whose name is overridden are dropped, then the overrides are appended in map order. For
// example, PATH=/bin with the override {PATH, x} yields only PATH=x. An entry without '=' takes
// its whole text as its name.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (!overrides.contains(name)) merged.push_back(text);
  }
  for (const auto& [name, value] : overrides) merged.push_back(name + "=" + value);
  return merged;
}

// The pointers point into the strings of texts, which must outlive the list and stay unchanged;
// the trailing nullptr ends the array as execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& environment, const std::string& directory) {
  int to_child[2];
  int from_child[2];
  int errors_from_child[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the executed program, which sees only its three
  // duplicated descriptors. If any pipe fails, the object stays without a child: pid_ and every
  // descriptor remain -1.
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0 ||
      ::pipe2(errors_from_child, O_CLOEXEC | O_NONBLOCK) != 0) {
    return;
  }
  // Everything the child needs is built before fork, so after fork the child only calls dup2,
  // fcntl, chdir, execve and _exit.
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = merged_environment(environment);
  std::vector<char*> argument_list = pointers(arguments);
  std::vector<char*> variable_list = pointers(variables);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(to_child[0], STDIN_FILENO);
    ::dup2(from_child[1], STDOUT_FILENO);
    ::dup2(errors_from_child[1], STDERR_FILENO);
    // The child's end blocks as usual; only this end reads without waiting.
    ::fcntl(STDERR_FILENO, F_SETFL, 0);
    // Exit code 126 marks a directory that could not be entered and 127 a program that could not
    // be executed; wait reports either one.
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argument_list.data(), variable_list.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  ::close(errors_from_child[1]);
  // The parent closed the child's ends above, so the child's EOF on input and the parent's EOF on
  // output depend only on these descriptors.
  input_ = to_child[1];
  output_ = from_child[0];
  errors_ = errors_from_child[0];
}

// Closing input first gives the child EOF on its standard input; SIGKILL followed by waitpid makes
// sure an unreaped child is ended and collected.
ChildProcess::~ChildProcess() {
  close_input();
  if (output_ >= 0) ::close(output_);
  if (errors_ >= 0) ::close(errors_);
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Bytes after the first line break stay in pending_ for the next call: "a\nb" returns "a" and
// keeps "b". A poll that times out, or is interrupted, loops back to the deadline check. EOF
// returns nullopt and leaves any unterminated rest unreturned.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds time_out) {
  const auto deadline = std::chrono::steady_clock::now() + time_out;
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remaining time is recomputed each pass, so the whole call never waits much past
    // time_out.
    if (left.count() <= 0 || output_ < 0) return std::nullopt;
    pollfd ready{output_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t received = ::read(output_, buffer, sizeof buffer);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(received));
  }
}

// Reads until read returns 0 or fails; with the non-blocking descriptor, "nothing waiting" is a
// failure and ends the loop. Everything is kept in error_text_, so each call returns all of the
// error output seen so far.
std::string ChildProcess::error_output() {
  char buffer[4096];
  for (;;) {
    const ssize_t received = errors_ >= 0 ? ::read(errors_, buffer, sizeof buffer) : 0;
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return error_text_;
    error_text_.append(buffer, static_cast<std::size_t>(received));
  }
}

void ChildProcess::close_input() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

// Polls waitpid with WNOHANG every 2 ms. A signal death becomes 128 plus the signal number, so
// SIGKILL (9) gives 137. Once reaped, later calls return nullopt.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds time_out) {
  const auto deadline = std::chrono::steady_clock::now() + time_out;
  while (!reaped_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

// Counts the entries of /proc/<pid>/fd, skipping "." and ".."; a folder that cannot be opened
// counts as 0.
std::size_t open_descriptor_count(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return 0;
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(listing);
  return count;
}

}  // namespace mirobe::testing
