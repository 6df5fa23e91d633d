/*
 * Finds the running executable's path in two steps and keeps the outcome for the rest of the
 * process. The first step takes the module file name as the loader reports it. The second opens
 * that file without access rights, only to ask for its final path. resolve chains the two steps
 * and stops at the first error.
 */
#include "platform/win/executable_path.h"

#include <windows.h>

#include "platform/base/wide_win.h"

namespace mirobe::platform::win {
namespace {

Error last_error(std::string_view what) {
  return make_error(std::string(what) + ": " + system_error_text(GetLastError()));
}

Result<std::wstring> module_file_name() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return last_error("cannot read the executable's file name");
    // A length equal to the buffer size means the name was cut, so the buffer doubles from
    // MAX_PATH (260, 520, …). The search gives up once the buffer has reached 32768 characters.
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    if (buffer.size() >= 32768) return make_error("the executable's file name is too long");
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::wstring> final_path(const std::wstring& file) {
  // Access 0 with every share mode opens the file without reading it and without blocking others.
  // FILE_FLAG_BACKUP_SEMANTICS also allows a directory.
  HANDLE handle = CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error("cannot open the executable");
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  // When the buffer is too small, the call returns the needed size including the NUL, so one
  // resize and a second call are enough unless the path grows in between.
  if (length >= buffer.size()) {
    buffer.resize(length);
    length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  }
  // The error is read before CloseHandle, which could replace it.
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (length == 0 || length >= buffer.size()) {
    return make_error("cannot resolve the executable's path: " + system_error_text(error));
  }
  buffer.resize(length);
  return buffer;
}

Result<std::wstring> resolve() {
  auto file = module_file_name();
  if (!file) return file.error();
  return final_path(*file);
}

}  // namespace

Result<std::wstring> current_executable_path() {
  // A function-local static, so resolve runs once, on the first call, with initialization made
  // thread-safe by the language. A failure is kept as well and is not retried.
  static const Result<std::wstring> resolved = resolve();
  // Each call builds a new error from the kept description, and the static itself stays unchanged.
  if (!resolved) return make_error(resolved.error().description);
  return resolved.value();
}

}  // namespace mirobe::platform::win
