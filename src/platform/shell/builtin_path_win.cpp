// Base directories on Windows: the known folders of the current user.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>

#include "platform/shell/builtin_commands.h"

namespace mirobe::platform::builtin {
namespace {

namespace fs = std::filesystem;

Result<fs::path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  // The buffer is freed on failure too, since the call may hand one back either way, and
  // CoTaskMemFree accepts null.
  if (FAILED(result) || path == nullptr) {
    CoTaskMemFree(path);
    return make_error("unknown path: the known folder is not available");
  }
  // The text is copied into the path before the buffer is freed.
  fs::path folder(path);
  CoTaskMemFree(path);
  return folder;
}

Result<fs::path> system_folder(std::string_view kind) {
  struct Known {
    std::string_view kind;
    const KNOWNFOLDERID* id;
  };
  // Config and Data share the roaming folder; Cache and LocalData share the local one.
  static const Known kKnown[] = {
      {"Audio", &FOLDERID_Music},         {"Cache", &FOLDERID_LocalAppData},     {"Config", &FOLDERID_RoamingAppData},
      {"Data", &FOLDERID_RoamingAppData}, {"LocalData", &FOLDERID_LocalAppData}, {"Desktop", &FOLDERID_Desktop},
      {"Document", &FOLDERID_Documents},  {"Download", &FOLDERID_Downloads},     {"Picture", &FOLDERID_Pictures},
      {"Public", &FOLDERID_Public},       {"Template", &FOLDERID_Templates},     {"Video", &FOLDERID_Videos},
      {"Home", &FOLDERID_Profile}};
  for (const Known& known : kKnown) {
    if (known.kind == kind) return known_folder(*known.id);
  }
  if (kind == "Temp") return fs::temp_directory_path();
  if (kind == "Resource") {
    wchar_t module[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // A length of 0 means the call failed and MAX_PATH means the name was cut short, so neither is
    // used.
    if (length == 0 || length == MAX_PATH) return make_error("unknown path: the executable's folder");
    return fs::path(module).parent_path();
  }
  return make_error("unknown path: no directory of kind " + std::string(kind));
}

// UTF-8 text of a path the system gave.
std::string text_of(const fs::path& path) {
  // Copies the UTF-8 code units byte for byte, since u8string holds char8_t.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

Result<std::string> system_directory(std::string_view kind) {
  auto folder = system_folder(kind);
  if (!folder) return folder.error();
  return text_of(*folder);
}

// Logs go under the local, non-roaming folder here, unlike Data.
std::string_view app_log_base_kind() { return "LocalData"; }

}  // namespace mirobe::platform::builtin
