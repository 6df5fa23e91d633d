// The external opener on Windows: the shell's default handlers and Explorer.
#include <string>

#include "platform/facilities/opener.h"
#include "platform/win/shell_open.h"

namespace mirobe::platform {

void open_external(std::string_view text) { win::open_external(text); }

Status open_external_path(std::string_view path) {
  if (!win::is_absolute_path(path))
    return make_error("Not allowed to open path " + std::string(path) + ": it is not absolute");
  win::open_external(path);
  return {};
}

}  // namespace mirobe::platform
