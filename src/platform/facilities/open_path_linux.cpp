// Opening a path on Linux: a folder goes to the file manager, anything else to the default
// handler of its file address.
#include <sys/stat.h>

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
std::string file_uri(const std::string& absolute) {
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

Status open_external_path(std::string_view path) {
  const std::string target(path);
  if (target.empty() || target[0] != '/')
    return make_error("Not allowed to open path " + target + ": it is not absolute");
  auto loaded = load_desktop_module();
  const DesktopModule* module = loaded ? *loaded : nullptr;
  if (module == nullptr || module->launch_default_for_uri == nullptr || target.find('\0') != std::string::npos) {
    return {};
  }
  struct stat info {};
  const bool folder = ::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (folder && module->reveal_folder != nullptr && module->reveal_folder(target)) return {};
  [[maybe_unused]] const Status launched = module->launch_default_for_uri(file_uri(target));
  return {};
}

}  // namespace mirobe::platform
