// Process-level primitives: standard error, exit, thread names, fatal errors, the command line,
// the working directory and random bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>
#include <string>
#include <string_view>

namespace mirobe {

// Where a failure was raised; filled in at the call site (portable to compilers whose standard
// library lacks std::source_location).
struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return SourceLocation{file, line};
  }
  const char* file;
  int line;
};

// Writes the bytes to standard error, unbuffered; failures are ignored.
void write_stderr(std::string_view text);

// Ends the process at once with the code; no unwinding, no destructors of the caller's frames.
[[noreturn]] void exit_process(int code);

// Name of the calling thread as the program knows it ("main" for the main thread).
std::string current_thread_name();
void set_current_thread_name(std::string_view name);

bool is_main_thread();

// Thrown by `fatal` after the failure report is written; the runtime entry turns it into exit code 101.
struct FatalError {};

// Writes "fatal error in thread '<name>' at <file>:<line>: <message>" and unwinds with FatalError.
[[noreturn]] void fatal(std::string_view message, SourceLocation where = SourceLocation::current());

// Writes the same report without unwinding; for paths that end the process themselves.
void write_failure_report(std::string_view message, SourceLocation where = SourceLocation::current());

}  // namespace mirobe

namespace mirobe {

// The process's command line, argument 0 first, as UTF-8 texts.
std::vector<std::string> process_arguments();
// The working directory, or the empty text when it cannot be read or is not valid Unicode.
std::string current_working_directory();
// Fills the buffer from the system's random source; false when it cannot.
[[nodiscard]] bool fill_random(std::span<std::uint8_t> buffer);

}  // namespace mirobe
