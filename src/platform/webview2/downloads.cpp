/*
 * Chooses where a download lands. The engine's suggested name loses its folder and is made safe by
 * the shared rules plus the Windows ones. It is then reserved in the Downloads folder by
 * reserve_download_path, which is given create_new to claim a name. remove_if_interrupted watches
 * the download's state and deletes the reserved file once the engine reports an interruption.
 */
#include "platform/webview2/downloads.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <array>

#include "platform/base/process.h"
#include "platform/base/wide_win.h"
#include "platform/rules/download_name.h"
#include "platform/webview2/com.h"

namespace mirobe::platform::webview2 {
namespace {

// Case-insensitive match: CON, PRN, AUX and NUL exactly, or COM or LPT plus one digit. For example
// "lpt1" becomes "LPT1" and matches, while "COM10" has five characters and does not.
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

// Creates the file only where nothing is, a dangling link included; access denied where something
// is (a folder, a file being deleted) counts as taken.
Result<NameClaim> create_new(const std::string& path) {
  const std::wstring wide = to_wide(path);
  // CREATE_NEW fails if anything exists there, so checking and creating are one step. The handle
  // is closed at once, leaving an empty file.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return NameClaim::created;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return NameClaim::taken;
  // Access denied alone may just be a folder without write permission. Only when attributes can be
  // read at the path does something occupy it, and then the name counts as taken rather than as an
  // error.
  if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return NameClaim::taken;
  }
  return make_error("cannot create it: " + system_error_text(error));
}

std::string interrupt_reason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  switch (reason) {
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
      return "the disk is full";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED:
      return "access to the file was denied";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE:
      return "the file is too large";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED:
      return "cancelled";
    default:
      return "interrupted (reason " + std::to_string(static_cast<int>(reason)) + ")";
  }
}

Result<std::wstring> downloads_folder() {
  PWSTR found = nullptr;
  // KF_FLAG_CREATE asks the shell to create the folder. SHCreateDirectoryExW below checks again,
  // and treats an existing folder as success.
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
  // The stem ends at the first dot, so a name reaching here as "con.tar.gz" is checked as "con"
  // and becomes "_con.tar.gz". With no dot, find gives npos and substr takes the whole name.
  if (is_device_name(std::string_view(name).substr(0, name.find('.')))) name.insert(0, "_");
  return name;
}

Result<std::wstring> download_destination(std::wstring_view engine_path) {
  const std::size_t slash = engine_path.find_last_of(L"\\/");
  const std::wstring_view suggested = slash == std::wstring_view::npos ? engine_path : engine_path.substr(slash + 1);
  auto folder = downloads_folder();
  if (!folder) return folder.error();
  auto path = reserve_download_path(to_utf8(*folder), windows_download_name(to_utf8(suggested)), create_new);
  if (!path) return path.error();
  std::replace(path->begin(), path->end(), '/', '\\');  // the name has none: only the joint is turned
  return to_wide(*path);
}

void remove_if_interrupted(ICoreWebView2DownloadOperation& download, std::wstring reserved) {
  auto changed = make_handler<ICoreWebView2StateChangedEventHandler, IID_ICoreWebView2StateChangedEventHandler>(
      [reserved = std::move(reserved)](ICoreWebView2DownloadOperation* operation, IUnknown*) {
        COREWEBVIEW2_DOWNLOAD_STATE state{};
        if (operation == nullptr || FAILED(operation->get_State(&state)) ||
            state != COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) {
          return S_OK;
        }
        // If get_InterruptReason fails, reason stays NONE and the message shows its number.
        COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
        operation->get_InterruptReason(&reason);
        DeleteFileW(reserved.c_str());
        write_stderr("the download " + to_utf8(reserved) + " failed: " + interrupt_reason(reason) + "\n");
        return S_OK;
      });
  EventRegistrationToken token{};
  // The token is dropped, so this handler is never removed here.
  download.add_StateChanged(changed.get(), &token);
}

}  // namespace mirobe::platform::webview2
