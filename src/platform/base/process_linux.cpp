/*
 * Linux editions of the process primitives, built on direct system calls. Writes, reads and random
 * fills loop past EINTR and past short results. The thread name lives in a thread-local string,
 * and the kernel gets a truncated copy of it. The command line is read from /proc/self/cmdline,
 * and the executable's path is resolved once and cached.
 */
#include "process.h"
#include "process_linux.h"
#include "utf8.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace mirobe {
namespace {

// Empty until set_current_thread_name is called; until then, current_thread_name falls back to
// "main" or "<unnamed>".
thread_local std::string thread_name;

// On Linux the main thread's thread id equals the process id, and is_main_thread compares the
// calling thread's id against it.
pid_t main_thread_id() { return getpid(); }

}  // namespace

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    // Retries after EINTR and stops on any other error or on a zero-byte write. A short write
    // drops only the part that was written and tries again with the rest.
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// _exit skips atexit handlers and the flushing of stdio buffers.
void exit_process(int code) { ::_exit(code); }

bool is_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == main_thread_id(); }

std::string current_thread_name() {
  if (!thread_name.empty()) return thread_name;
  return is_main_thread() ? "main" : "<unnamed>";
}

void set_current_thread_name(std::string_view name) {
  thread_name = std::string(name);
  // The kernel keeps at most 15 bytes; the full name stays in thread_name for reports.
  const std::string kernel_name = thread_name.substr(0, 15);
  pthread_setname_np(pthread_self(), kernel_name.c_str());
}

}  // namespace mirobe

#include <fcntl.h>
#include <sys/random.h>

#include <filesystem>
#include <system_error>

namespace mirobe {
namespace {

// The whole file, read with plain system calls: every start reads its command line, and a later
// copy should not pay for the stream library's set-up to do so.
std::string read_whole_file(const char* path) {
  std::string contents;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return contents;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    contents.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return contents;
}

}  // namespace

std::vector<std::string> process_arguments() {
  const std::string raw = read_whole_file("/proc/self/cmdline");
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < raw.size()) {
    // The arguments are NUL-separated and end with a NUL. "a\0\0b\0" gives "a", "" and "b", and
    // the final NUL ends the loop without adding an empty argument.
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    arguments.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

std::string current_working_directory() {
  std::string buffer(4096, '\0');
  // Doubles the buffer on ERANGE, starting at 4096 bytes. It gives up, returning the empty text,
  // once the buffer has grown past 1 MiB, or on any other error.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  // getcwd writes a NUL-terminated path into the larger buffer, so the string is cut at that NUL.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return is_valid_utf8(buffer) ? buffer : std::string();
}

bool fill_random(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // getrandom can return fewer bytes than asked, so the loop continues until the buffer is full.
    // A zero or failed result gives false.
    const ssize_t got = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

Result<std::string> current_executable_path() {
  // The static is initialised once, on the first call, and that initialisation is thread-safe. An
  // error keeps only its description, and each call rebuilds a fresh Error from it.
  static const Result<std::string> resolved = []() -> Result<std::string> {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return make_error("cannot resolve the running executable: " + error.message());
    return path.string();
  }();
  if (!resolved) return make_error(resolved.error().description);
  return resolved.value();
}

std::string current_executable_folder() {
  const auto path = current_executable_path();
  return path ? std::filesystem::path(*path).parent_path().string() : std::string(".");
}

}  // namespace mirobe
