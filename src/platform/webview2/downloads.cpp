#include "platform/webview2/downloads.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <array>

#include "platform/base/wide_win.h"
#include "platform/shell/download_name.h"
#include "platform/webview2/com.h"

namespace mirobe::platform::webview2 {
namespace {

bool is_device_name(std::string_view stem) {
  std::string upper(stem);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(kPlain.begin(), kPlain.end(), upper) != kPlain.end()) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
         upper[3] <= '9';
}

// Anything at the path, a dangling link included; an answer other than "not found" counts as taken.
bool anything_at(const std::string& path) {
  if (GetFileAttributesW(to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

Result<std::wstring> downloads_folder() {
  PWSTR found = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &found);
  std::wstring folder = SUCCEEDED(result) && found != nullptr ? std::wstring(found) : std::wstring();
  CoTaskMemFree(found);
  if (folder.empty()) return make_error("the Downloads folder is unknown: " + describe_hresult(result));
  const int created = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS && created != ERROR_FILE_EXISTS) {
    return make_error("the Downloads folder could not be created: " + system_error_text(static_cast<DWORD>(created)));
  }
  return folder;
}

}  // namespace

std::string windows_download_name(std::string_view suggested) {
  std::string name = safe_download_name(suggested);
  for (char& c : name) {
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) c = '_';
  }
  if (is_device_name(std::string_view(name).substr(0, name.find('.')))) name.insert(0, "_");
  return name;
}

Result<std::wstring> download_destination(std::wstring_view engine_path) {
  const std::size_t slash = engine_path.find_last_of(L"\\/");
  const std::wstring_view suggested = slash == std::wstring_view::npos ? engine_path : engine_path.substr(slash + 1);
  auto folder = downloads_folder();
  if (!folder) return folder.error();
  std::string path = unique_download_path(to_utf8(*folder), windows_download_name(to_utf8(suggested)), anything_at);
  if (path.empty()) return make_error("every free name for the download is taken");
  std::replace(path.begin(), path.end(), '/', '\\');  // the name has none: only the joint is turned
  return to_wide(path);
}

}  // namespace mirobe::platform::webview2
