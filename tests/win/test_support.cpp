/*
 * Implements the Windows test helpers declared in test_support.h. run_child starts a process whose
 * standard error goes to a temporary delete-on-close file, waits up to a limit, then rewinds and
 * reads that file. Handle closes the file, process and thread handles on every return path. The
 * other helpers build paths (beside the test executable, in the source tree as Wine names it,
 * fresh temporary folders), read files, form test names and quote command-line arguments.
 */
#include "test_support.h"

#include <windows.h>

#include <cctype>
#include <fstream>
#include <iterator>

namespace mirobe::test {
namespace {

// Owns one HANDLE and closes it unless it is null or INVALID_HANDLE_VALUE, the value CreateFileW
// returns on failure. Copying is deleted, so no handle is closed twice.
class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::wstring temporary_folder() {
  wchar_t buffer[MAX_PATH + 1];
  // The temp path ends with a backslash, so callers append names directly; the length returned
  // excludes the terminating null.
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  return std::wstring(buffer, length);
}

std::string read_all(HANDLE file) {
  // The child inherited this handle and shares its file position, which stands at the end of its
  // writes, so reading starts from the beginning.
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  std::string text;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  return text;
}

}  // namespace

ChildOutcome run_child(const std::wstring& command_line, const std::wstring& working_directory,
                       std::chrono::milliseconds limit) {
  static int counter = 0;
  // The process id together with the per-call counter gives each call of this process its own
  // error file.
  const std::wstring error_path = temporary_folder() + L"mirobe-child-" + std::to_wstring(GetCurrentProcessId()) +
                                  L"-" + std::to_wstring(++counter) + L".err";
  // bInheritHandle TRUE makes the error file inheritable; CreateProcessW's inherit flag then
  // passes it to the child.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const Handle error_file(CreateFileW(error_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                      FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = error_file.get();
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command-line buffer, so it gets a modifiable copy.
  std::wstring mutable_line = command_line;
  ChildOutcome outcome;
  if (!CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      working_directory.empty() ? nullptr : working_directory.c_str(), &startup, &process)) {
    // 0xFFFFFFFF with the error text marks a child that never started.
    outcome.exit_code = 0xFFFFFFFF;
    outcome.error_output = "cannot start the child: error " + std::to_string(GetLastError());
    return outcome;
  }
  const Handle process_handle(process.hProcess);
  const Handle thread_handle(process.hThread);
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    // A child still running at the limit is ended with 0xDEAD. The second wait, of up to 10 s,
    // lets the exit code settle before it is read.
    TerminateProcess(process.hProcess, 0xDEAD);
    WaitForSingleObject(process.hProcess, 10000);
    outcome.timed_out = true;
  }
  GetExitCodeProcess(process.hProcess, &outcome.exit_code);
  outcome.error_output = read_all(error_file.get());
  return outcome;
}

std::wstring sibling_executable(const std::wstring& name) {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  std::wstring path(buffer, length);
  // Keeps everything up to the last separator of either kind. With no separator, npos + 1 wraps to
  // 0, and the name alone is returned.
  return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

std::wstring source_path(const std::string& relative) {
  std::string unix_path = std::string(MIROBE_SOURCE_DIR) + "/" + relative;
  std::wstring path = L"Z:";
  // The source path is widened byte by byte under the Z: drive, e.g. "/src" + "a/b" gives
  // Z:\src\a\b.
  for (const char c : unix_path) path.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return path;
}

std::vector<unsigned char> read_file(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  // A file that cannot be opened yields an empty vector, because the stream's range is empty.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::wstring make_temporary_folder(const std::wstring& prefix) {
  static int counter = 0;
  // Wine reuses process ids from run to run: the tick count keeps an earlier run's folder out.
  const std::wstring folder = temporary_folder() + prefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++counter);
  // The result of CreateDirectoryW is not checked; the name is returned either way.
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::string case_name(const char* what) {
  std::string name;
  // Example: "web address" gives web_address.
  for (const char* c = what; *c != '\0'; ++c) name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
  return name;
}

std::wstring quote_argument(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

}  // namespace mirobe::test
