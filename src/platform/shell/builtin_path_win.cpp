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
  if (FAILED(result) || path == nullptr) {
    CoTaskMemFree(path);
    return make_error("unknown path: the known folder is not available");
  }
  fs::path folder(path);
  CoTaskMemFree(path);
  return folder;
}

Result<fs::path> system_directory(std::string_view kind) {
  struct Known { std::string_view kind; const KNOWNFOLDERID* id; };
  static const Known kKnown[] = {
      {"Audio", &FOLDERID_Music},         {"Cache", &FOLDERID_LocalAppData},  {"Config", &FOLDERID_RoamingAppData},
      {"Data", &FOLDERID_RoamingAppData}, {"LocalData", &FOLDERID_LocalAppData}, {"Desktop", &FOLDERID_Desktop},
      {"Document", &FOLDERID_Documents},  {"Download", &FOLDERID_Downloads}, {"Picture", &FOLDERID_Pictures},
      {"Public", &FOLDERID_Public},       {"Template", &FOLDERID_Templates}, {"Video", &FOLDERID_Videos},
      {"Home", &FOLDERID_Profile}};
  for (const Known& known : kKnown) {
    if (known.kind == kind) return known_folder(*known.id);
  }
  if (kind == "Temp") return fs::temp_directory_path();
  if (kind == "Resource") {
    wchar_t module[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return make_error("unknown path: the executable's folder");
    return fs::path(module).parent_path();
  }
  return make_error("unknown path: no directory of kind " + std::string(kind));
}

}  // namespace

Result<std::string> base_directory(std::string_view kind, std::string_view identifier) {
  struct AppKind { std::string_view kind, base, below; };
  static constexpr AppKind kAppKinds[] = {{"AppConfig", "Config", ""}, {"AppData", "Data", ""},
                                          {"AppLocalData", "LocalData", ""}, {"AppCache", "Cache", ""},
                                          {"AppLog", "LocalData", "logs"}};
  fs::path path;
  bool found = false;
  for (const AppKind& app : kAppKinds) {
    if (app.kind != kind) continue;
    auto base = system_directory(app.base);
    if (!base) return base.error();
    path = *base / fs::path(std::u8string(identifier.begin(), identifier.end()));
    if (!app.below.empty()) path /= app.below;
    found = true;
  }
  if (!found) {
    auto base = system_directory(kind);
    if (!base) return base.error();
    path = *base;
  }
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace mirobe::platform::builtin
