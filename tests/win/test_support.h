// Helpers of the Windows tests: child processes, files beside the tests, the source tree.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace mirobe::test {

struct ChildOutcome {
  unsigned long exit_code = 0;
  std::string error_output;  // what the child wrote to its standard error stream
  bool timed_out = false;
};

// Runs the command line with the working directory (empty: this one) and waits for it, up to
// the time limit; a child still running then is ended.
ChildOutcome run_child(const std::wstring& command_line, const std::wstring& working_directory = {},
                       std::chrono::milliseconds limit = std::chrono::seconds(60));

// An executable built beside this test executable.
std::wstring sibling_executable(const std::wstring& name);

// A path of the source tree (configured as a Unix path of the build machine) as Wine names it.
std::wstring source_path(const std::string& relative);

std::vector<unsigned char> read_file(const std::wstring& path);

// A fresh folder in the temporary folder.
std::wstring make_temporary_folder(const std::wstring& prefix);

// A test-name form of a case's description: letters and digits, the rest as "_".
std::string case_name(const char* what);

// Quotes an argument so CommandLineToArgvW gives it back unchanged.
std::wstring quote_argument(const std::wstring& argument);

}  // namespace mirobe::test
