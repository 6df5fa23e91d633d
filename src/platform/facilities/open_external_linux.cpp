// Opening on Linux goes through the desktop module only, which the running copy has loaded
// already; nothing here pulls in the toolkit by itself. Alone in its file, so that tests of the
// program can put a recorder in its place.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/facilities/opener.h"
#include "platform/shell/desktop_module.h"

namespace mirobe::platform {
namespace {

bool is_unreserved_path_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

// "file://" and the absolute path with every other byte percent-encoded.
std::string file_uri(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) != nullptr) absolute = std::string(buffer) + "/" + path;
  }
  std::string uri = "file://";
  for (const char c : absolute) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved_path_byte(byte)) {
      uri.push_back(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      uri.append(escaped);
    }
  }
  return uri;
}

}  // namespace

void open_external(std::string_view text) {
  const std::string target(text);
  auto loaded = load_desktop_module();
  const DesktopModule* module = loaded ? *loaded : nullptr;
  if (module == nullptr || module->launch_default_for_uri == nullptr || target.find('\0') != std::string::npos) {
    return;
  }
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    [[maybe_unused]] const Status launched = module->launch_default_for_uri(target);
    return;
  }
  if (S_ISDIR(info.st_mode) && module->reveal_folder != nullptr && module->reveal_folder(target)) return;
  [[maybe_unused]] const Status launched = module->launch_default_for_uri(file_uri(target));
}

}  // namespace mirobe::platform
