/*
 * Points the engine's loader at the fixed runtime folder, found below the executable's own folder;
 * the executable's path is read into a buffer that doubles until the path fits.
 */
#include "platform/shell/web_view_runtime.h"

#include <windows.h>

#include <string>

namespace mirobe::platform {

void prepare_web_view_runtime(const WebViewRuntimeInstall& install) {
  if (install.kind != WebViewRuntimeInstall::Kind::fixed_runtime) return;
  std::wstring executable(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, executable.data(), static_cast<DWORD>(executable.size()));
    if (length == 0) return;
    // A length equal to the buffer size means the path was cut, so the loop doubles the buffer and
    // retries.
    if (length < executable.size()) {
      executable.resize(length);
      break;
    }
    executable.resize(executable.size() * 2);
  }
  const std::filesystem::path folder = std::filesystem::path(executable).parent_path() / install.fixed_runtime_path;
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.c_str());
}

}  // namespace mirobe::platform
