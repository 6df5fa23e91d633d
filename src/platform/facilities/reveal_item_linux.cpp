/*
 * Reveals a file or folder on Linux: it first checks that something exists at the path, then
 * passes the path to the desktop module's reveal_folder entry.
 */
#include <sys/stat.h>

#include <string>

#include "platform/facilities/opener_platform.h"
#include "platform/shell/desktop_module.h"

namespace mirobe::platform::opener {

Status reveal_item_in_folder(std::string_view path) {
  const std::string target(path);
  struct stat info {};
  // A path holding a NUL is refused, because c_str() would cut it short and stat would check a
  // different path.
  if (target.find('\0') != std::string::npos || ::stat(target.c_str(), &info) != 0) {
    return make_error("cannot reveal " + target + ": no such file or folder");
  }
  auto module = load_desktop_module();
  if (!module) return module.error();
  if ((*module)->reveal_folder == nullptr) return make_error("the desktop module cannot reveal items");
  return (*module)->reveal_folder(target);
}

}  // namespace mirobe::platform::opener
