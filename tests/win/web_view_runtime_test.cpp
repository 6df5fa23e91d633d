/*
 * Checks that prepare_web_view_runtime sets WEBVIEW2_BROWSER_EXECUTABLE_FOLDER only for a fixed
 * runtime, to the executable's folder joined with the configured relative folder. For every other
 * kind it must leave the variable unset. Each check clears the variable first, so no earlier value
 * carries over.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "platform/shell/web_view_runtime.h"

namespace mirobe::platform {
namespace {

constexpr wchar_t kVariable[] = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

std::optional<std::wstring> variable() {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(kVariable, value, 4096);
  // 0 means unset. A result of 4096 or more is the size needed, meaning the buffer was too small,
  // and is treated as absent.
  if (length == 0 || length >= 4096) return std::nullopt;
  return std::wstring(value, length);
}

std::wstring executable_folder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  // Drops the file name, keeping the folder without a trailing backslash.
  return folder.substr(0, folder.rfind(L'\\'));
}

TEST(WebViewRuntime, AFixedRuntimeIsLookedForBelowTheExecutablesFolder) {
  SetEnvironmentVariableW(kVariable, nullptr);
  prepare_web_view_runtime({WebViewRuntimeInstall::Kind::fixed_runtime, true, "engine\\fixed"});
  EXPECT_EQ(variable(), executable_folder() + L"\\engine\\fixed");
}

TEST(WebViewRuntime, EveryOtherChoiceLeavesTheLoaderItsOwnSearch) {
  using Kind = WebViewRuntimeInstall::Kind;
  for (const Kind kind : {Kind::skip, Kind::download_bootstrapper, Kind::embed_bootstrapper, Kind::offline_installer}) {
    SetEnvironmentVariableW(kVariable, nullptr);
    prepare_web_view_runtime({kind, true, "engine\\fixed"});
    EXPECT_EQ(variable(), std::nullopt) << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace mirobe::platform
