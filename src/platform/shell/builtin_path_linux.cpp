// Base directories on Linux: the XDG base-directory variables with their defaults, and the
// user directories of user-dirs.dirs.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/base/process_linux.h"
#include "platform/shell/builtin_commands.h"

namespace mirobe::platform::builtin {
namespace {

namespace fs = std::filesystem;

// Treats an unset variable and one set to the empty string alike: both give no value, so callers
// fall back to their defaults.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

Result<std::string> home() {
  if (auto value = variable("HOME")) return *value;
  return make_error("unknown path: the home directory is not set");
}

// An XDG variable, which counts only when it is absolute, or home + the fallback.
Result<std::string> xdg(const char* name, std::string_view fallback) {
  // A relative value is ignored like an unset one: with XDG_CACHE_HOME=cache and HOME=/home/u, the
  // result is /home/u/.cache.
  if (auto value = variable(name); value && fs::path(*value).is_absolute()) return *value;
  auto base = home();
  if (!base) return base.error();
  return (fs::path(*base) / fallback).string();
}

// XDG_<KEY>_DIR from user-dirs.dirs: "$HOME/…" or an absolute path, in double quotes.
Result<std::string> user_directory(std::string_view key) {
  // The file is looked for in the configuration directory, so XDG_CONFIG_HOME moves it too.
  auto config = xdg("XDG_CONFIG_HOME", ".config");
  if (!config) return config.error();
  // If the file is missing or unreadable, the loop reads no lines and the call ends in the
  // not-configured error.
  std::ifstream file(fs::path(*config) / "user-dirs.dirs");
  // For key DOWNLOAD the prefix is XDG_DOWNLOAD_DIR=" and must start the line exactly, so an
  // indented line does not count.
  const std::string prefix = "XDG_" + std::string(key) + "_DIR=\"";
  for (std::string line; std::getline(file, line);) {
    if (!line.starts_with(prefix) || !line.ends_with('"')) continue;
    // Drops the prefix and the closing quote: XDG_MUSIC_DIR="$HOME/Music" leaves $HOME/Music.
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.starts_with("$HOME")) {
      auto base = home();
      if (!base) return base.error();
      // Only the five characters of $HOME are replaced, so $HOME/Music becomes /home/u/Music.
      value = *base + value.substr(5);
    }
    // A value still relative after substitution is skipped and the search goes on; the first
    // absolute match wins.
    if (fs::path(value).is_absolute()) return value;
  }
  return make_error("unknown path: no " + std::string(key) + " directory is configured");
}

}  // namespace

Result<std::string> system_directory(std::string_view kind) {
  if (kind == "Home") return home();
  if (kind == "Cache") return xdg("XDG_CACHE_HOME", ".cache");
  if (kind == "Config") return xdg("XDG_CONFIG_HOME", ".config");
  if (kind == "Data" || kind == "LocalData") return xdg("XDG_DATA_HOME", ".local/share");
  if (kind == "Executable") return xdg("XDG_BIN_HOME", ".local/bin");
  if (kind == "Font") {
    auto data = xdg("XDG_DATA_HOME", ".local/share");
    return data ? Result<std::string>(*data + "/fonts") : data;
  }
  if (kind == "Runtime") {
    if (auto value = variable("XDG_RUNTIME_DIR")) return *value;
    return make_error("unknown path: XDG_RUNTIME_DIR is not set");
  }
  // Temp never fails: an unset or empty TMPDIR gives /tmp.
  if (kind == "Temp") return variable("TMPDIR").value_or("/tmp");
  if (kind == "Resource") return current_executable_folder();
  struct UserKind {
    std::string_view kind, key;
  };
  static constexpr UserKind kUserKinds[] = {
      {"Audio", "MUSIC"},      {"Desktop", "DESKTOP"},    {"Document", "DOCUMENTS"}, {"Download", "DOWNLOAD"},
      {"Picture", "PICTURES"}, {"Public", "PUBLICSHARE"}, {"Template", "TEMPLATES"}, {"Video", "VIDEOS"}};
  for (const UserKind& user : kUserKinds) {
    if (user.kind == kind) return user_directory(user.key);
  }
  return make_error("unknown path: no directory of kind " + std::string(kind));
}

// Log files go under the Data directory on this platform.
std::string_view app_log_base_kind() { return "Data"; }

}  // namespace mirobe::platform::builtin
