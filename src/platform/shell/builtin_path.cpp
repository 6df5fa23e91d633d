// The path commands: lexical operations on the system's paths, and the base directories.
#include <filesystem>

#include "platform/shell/builtin_commands.h"

namespace mirobe::platform::builtin {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// The names resolve_directory accepts; a number n stands for the n-th name (from 1).
constexpr std::string_view kDirectoryNames[] = {
    "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",     "Picture",
    "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template"};

// UTF-8 text as a path, whatever the system's own encoding of paths.
fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Lexically normal, without a trailing separator (except the root); "." for an empty result.
std::string normal(const fs::path& path) {
  // generic_string uses '/' on every system; for example, "a/./b/../c/" becomes "a/c".
  std::string text = path.lexically_normal().generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

// The last component, ignoring trailing separators.
fs::path last_component(const std::string& text) {
  fs::path path(text);
  while (!path.empty() && path.filename().empty() && path.has_relative_path()) path = path.parent_path();
  return path.filename();
}

Answer basename(const CommandCall& call) {
  auto path = string_argument(call.arguments, "basename", "path");
  if (!path) return path.error();
  auto ext = optional_string_argument(call.arguments, "basename", "ext");
  if (!ext) return ext.error();
  std::string name = last_component(*path).string();
  // An empty path or a bare root has no last component.
  if (name.empty()) return make_error("Couldn't get the basename");
  // The suffix is removed only when it is shorter than the name: ("x.txt", ".txt") gives "x",
  // while (".txt", ".txt") stays ".txt".
  if (*ext && !(*ext)->empty() && name.size() > (*ext)->size() && name.ends_with(**ext)) {
    name.resize(name.size() - (*ext)->size());
  }
  return Json(name);
}

Answer dirname(const CommandCall& call) {
  auto path = string_argument(call.arguments, "dirname", "path");
  if (!path) return path.error();
  // For example, "a/b/" gives "a", "b" gives ".", "/a" gives "/", and "/" is an error.
  fs::path trimmed(*path);
  while (!trimmed.empty() && trimmed.filename().empty() && trimmed.has_relative_path()) {
    trimmed = trimmed.parent_path();
  }
  if (!trimmed.has_relative_path()) return make_error("Couldn't get the parent directory");
  const fs::path parent = trimmed.parent_path();
  return Json(parent.empty() ? std::string(".") : parent.generic_string());
}

Answer extname(const CommandCall& call) {
  auto path = string_argument(call.arguments, "extname", "path");
  if (!path) return path.error();
  // "a.tar.gz" gives "gz". Both "file." (extension ".") and ".bashrc" (no extension under
  // std::filesystem rules) are errors.
  const std::string extension = last_component(*path).extension().string();
  if (extension.size() <= 1) return make_error("Couldn't get the extension of the file");
  return Json(extension.substr(1));
}

Answer join(const CommandCall& call) {
  auto paths = string_list_argument(call.arguments, "join", "paths");
  if (!paths) return paths.error();
  // Unlike the "/" operator, a later absolute part does not replace what came before.
  std::string joined;
  for (const std::string& part : *paths) {
    // Empty parts are skipped, and repeated separators are collapsed by normal: ["a", "/b"] gives
    // "a/b".
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return Json(normal(joined));
}

Answer resolve(const CommandCall& call) {
  auto paths = string_list_argument(call.arguments, "resolve", "paths");
  if (!paths) return paths.error();
  std::error_code error;
  // Resolution starts from the process's working directory and is purely lexical, so links are not
  // followed.
  fs::path resolved = fs::current_path(error);
  if (error) return make_error("cannot read the working directory: " + error.message());
  for (const std::string& part : *paths) {
    if (!part.empty()) resolved /= part;  // an absolute part starts afresh
  }
  return Json(normal(resolved));
}

Result<std::string> directory_name(const Json& arguments) {
  // A number picks a table entry from 1, so 1 is "Audio", 23 is "Template", and 0 or 24 is an
  // error. A name must match a table entry exactly, case included.
  if (arguments.is_object() && arguments.contains("directory") && arguments["directory"].is_number_unsigned()) {
    const auto index = arguments["directory"].get<std::uint64_t>();
    if (index >= 1 && index <= std::size(kDirectoryNames)) return std::string(kDirectoryNames[index - 1]);
    return argument_error("resolve_directory", "directory", "unknown directory " + std::to_string(index));
  }
  auto name = string_argument(arguments, "resolve_directory", "directory");
  if (!name) return name.error();
  for (std::string_view known : kDirectoryNames) {
    if (known == *name) return *name;
  }
  return argument_error("resolve_directory", "directory", "unknown directory `" + *name + "`");
}

Answer resolve_directory(const Application& app, const CommandCall& call) {
  auto name = directory_name(call.arguments);
  if (!name) return name.error();
  auto relative = optional_string_argument(call.arguments, "resolve_directory", "path");
  if (!relative) return relative.error();
  auto base = base_directory(*name, app.configuration().identifier);
  if (!base) return base.error();
  // A null or empty path returns the base directory itself, normalised.
  if (!*relative || (*relative)->empty()) return Json(normal(*base));
  // An absolute path would replace the base when joined with "/", so it is refused.
  if (fs::path(**relative).is_absolute()) {
    return argument_error("resolve_directory", "path", "must be relative to the directory");
  }
  return Json(normal(fs::path(*base) / **relative));
}

}  // namespace

// The App kinds map to a system folder with the identifier appended, and AppLog also adds "logs"
// under the platform's log base kind. Any other kind, unknown names included, goes straight to
// system_directory.
Result<std::string> base_directory(std::string_view kind, std::string_view identifier) {
  struct AppKind {
    std::string_view kind, base, below;
  };
  const AppKind app_kinds[] = {{"AppConfig", "Config", ""},
                               {"AppData", "Data", ""},
                               {"AppLocalData", "LocalData", ""},
                               {"AppCache", "Cache", ""},
                               {"AppLog", app_log_base_kind(), "logs"}};
  for (const AppKind& app : app_kinds) {
    if (app.kind != kind) continue;
    auto base = system_directory(app.base);
    if (!base) return base.error();
    fs::path path = utf8_path(*base) / utf8_path(identifier);
    if (!app.below.empty()) path /= app.below;
    // Converted back byte for byte, so the returned text is UTF-8 on every system.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  }
  return system_directory(kind);
}

std::span<const BuiltinCommand> path_commands() {
  static constexpr BuiltinCommand kCommands[] = {
      {"basename", [](Application&, std::string_view, const CommandCall& call) { return basename(call); }},
      {"dirname", [](Application&, std::string_view, const CommandCall& call) { return dirname(call); }},
      {"extname", [](Application&, std::string_view, const CommandCall& call) { return extname(call); }},
      {"is_absolute",
       [](Application&, std::string_view command, const CommandCall& call) -> Answer {
         auto path = string_argument(call.arguments, command, "path");
         if (!path) return path.error();
         // Follows the host's rules: "/x" counts as absolute on Linux but not on Windows, where it
         // lacks a drive or root name.
         return Json(fs::path(*path).is_absolute());
       }},
      {"join", [](Application&, std::string_view, const CommandCall& call) { return join(call); }},
      {"normalize",
       [](Application&, std::string_view command, const CommandCall& call) -> Answer {
         auto path = string_argument(call.arguments, command, "path");
         if (!path) return path.error();
         // Empty input gives "."; otherwise the path is normalised as in normal, with no trailing
         // separator.
         return Json(path->empty() ? std::string(".") : normal(*path));
       }},
      {"resolve", [](Application&, std::string_view, const CommandCall& call) { return resolve(call); }},
      {"resolve_directory",
       [](Application& app, std::string_view, const CommandCall& call) { return resolve_directory(app, call); }},
  };
  return kCommands;
}

}  // namespace mirobe::platform::builtin
