/*
 * Hands paths and other texts to the Windows shell. open_external treats a text as a path only
 * when it is absolute, and then asks the injected ShellOperations for its kind. A directory goes
 * to reveal_folder, with the "explore" verb as a fallback; anything else goes to ShellExecuteExW
 * with the handler's default verb. Revealing first goes through full_path, which makes the path
 * absolute and drops a verbatim prefix where can_drop_verbatim_prefix allows. It then uses an
 * ItemList, which owns the shell's item list for the length of the SHOpenFolderAndSelectItems
 * call. Failures become Error values that carry the system's text for the thread's last error.
 */
#include "platform/win/shell_open.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/base/wide_win.h"
#include "platform/win/verbatim_path.h"

namespace mirobe::platform::win {
namespace {

// Reads GetLastError at once, so callers must use it before any other system call can overwrite
// the thread's last error; the message is the caller's phrase, a colon and the system's text.
Error last_error(std::string_view what) {
  return make_error(std::string(what) + ": " + system_error_text(GetLastError()));
}

// Uses the two-call form of GetFullPathNameW. The first call, with no buffer, returns the size
// needed including the terminator; the second fills the buffer and returns the length without it.
Result<std::wstring> full_path(std::string_view path) {
  const std::wstring wide = to_wide(path);
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return last_error("cannot make the path absolute");
  std::wstring buffer(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, buffer.data(), nullptr);
  // A second result of zero, or one not below the first size, means the call failed or the needed
  // size changed between the two calls.
  if (length == 0 || length >= needed) return last_error("cannot make the path absolute");
  buffer.resize(length);
  // Views the wide buffer as UTF-16 without copying, since wchar_t is 16 bits on Windows; the view
  // is used only before the buffer is changed.
  const std::u16string_view utf16(reinterpret_cast<const char16_t*>(buffer.data()), buffer.size());
  // For a result of "\\?\C:\dir" that passes the check, the four units of "\\?\" are erased,
  // leaving "C:\dir".
  if (can_drop_verbatim_prefix(utf16)) buffer.erase(0, 4);
  return buffer;
}

// The shell's item list for the absolute path, freed with ILFree.
class ItemList {
 public:
  // ILCreateFromPathW may return null; get() then reports null and the destructor skips ILFree.
  explicit ItemList(const std::wstring& path) : list_(ILCreateFromPathW(path.c_str())) {}
  // Copying is deleted so that exactly one object frees the list.
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() {
    if (list_ != nullptr) ILFree(list_);
  }
  PIDLIST_ABSOLUTE get() const { return list_; }

 private:
  PIDLIST_ABSOLUTE list_;
};

Status open_and_select(std::string_view path, bool select_itself) {
  auto absolute = full_path(path);
  if (!absolute) return absolute.error();
  // The result is not checked, so a thread that already has COM set up still goes on to the shell
  // call.
  [[maybe_unused]] const HRESULT com = CoInitialize(nullptr);
  const ItemList items(*absolute);
  // The error names the path as given, not its absolute form.
  if (items.get() == nullptr) return make_error("the shell has no item for " + std::string(path));
  // The item list serves as the folder and, for a folder, as its one selected item.
  PCUITEMID_CHILD item = items.get();
  // When select_itself is true, the one item list is passed both as the folder and as the single
  // selected child; when false, no children are passed.
  PCUITEMID_CHILD_ARRAY selected = &item;
  const HRESULT shown = select_itself ? SHOpenFolderAndSelectItems(items.get(), 1, selected, 0)
                                      : SHOpenFolderAndSelectItems(items.get(), 0, nullptr, 0);
  // Only the HRESULT decides failure here; the thread's last error is not consulted.
  if (FAILED(shown)) return make_error("the shell cannot open " + std::string(path));
  return {};
}

}  // namespace

Result<PathKind> path_metadata(std::string_view path) {
  const std::wstring wide = to_wide(path);
  // Opening the path itself follows links to what they name.
  HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error("no such file or folder");
  BY_HANDLE_FILE_INFORMATION information{};
  const BOOL read = GetFileInformationByHandle(handle, &information);
  // The error is saved before CloseHandle, which could change the thread's last error.
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!read) return make_error("cannot read the attributes: " + system_error_text(error));
  return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::directory : PathKind::other;
}

Status reveal_folder(std::string_view path) { return open_and_select(path, true); }

Status reveal_item(std::string_view path) { return open_and_select(path, false); }

Status shell_execute_default(std::optional<std::wstring> verb, std::string_view text) {
  const std::wstring file = to_wide(text);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.lpVerb = verb ? verb->c_str() : nullptr;
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return last_error("the shell cannot open " + std::string(text));
  return {};
}

// Binds the real functions in the order the struct declares them; reveal_item is not part of the
// set.
ShellOperations system_shell() { return {path_metadata, reveal_folder, shell_execute_default}; }

// Examples: "C:\x", "c:/x", "\\server\share" and "//x" are absolute; "C:x", "C:" and "\x" are not.
bool is_absolute_path(std::string_view text) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (text.size() >= 2 && separator(text[0]) && separator(text[1])) return true;
  const bool letter = text.size() >= 3 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  return letter && text[1] == ':' && separator(text[2]);
}

void open_external(std::string_view text, const ShellOperations& shell) {
  // Relative texts and web addresses skip the lookup, and a failed lookup also falls through to
  // the default verb below.
  const auto kind = is_absolute_path(text) ? shell.path_metadata(text) : Result<PathKind>(make_error("not a path"));
  if (kind && *kind == PathKind::directory) {
    // A successful Status converts to true, so a successful reveal ends the call without trying
    // the explore verb.
    if (shell.reveal_folder(text)) return;
    [[maybe_unused]] const Status explored = shell.shell_execute_default(std::wstring(L"explore"), text);
    return;
  }
  [[maybe_unused]] const Status opened = shell.shell_execute_default(std::nullopt, text);
}

}  // namespace mirobe::platform::win
