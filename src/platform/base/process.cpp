/*
 * Builds the one-line failure report from the thread name, file, line and message, and writes it
 * to standard error. fatal writes that report and then throws FatalError, so the stack unwinds up
 * to the runtime entry.
 */
#include "process.h"

#include <string>

namespace mirobe {
namespace {

std::string format_report(std::string_view message, const SourceLocation& where) {
  std::string report = "fatal error in thread '" + current_thread_name() + "' at " + where.file + ":" +
                       std::to_string(where.line) + ": ";
  report += message;
  report += '\n';
  return report;
}

}  // namespace

void write_failure_report(std::string_view message, SourceLocation where) {
  write_stderr(format_report(message, where));
}

void fatal(std::string_view message, SourceLocation where) {
  write_failure_report(message, where);
  throw FatalError{};
}

}  // namespace mirobe
