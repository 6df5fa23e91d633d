// The external opener on Windows: the shell's default handlers and Explorer.
#include "platform/facilities/opener.h"
#include "platform/facilities/opener_platform.h"
#include "platform/win/shell_open.h"

namespace mirobe::platform {

void open_external(std::string_view text) { win::open_external(text); }

namespace opener {

Status reveal_item_in_folder(std::string_view path) {
  if (auto kind = win::path_metadata(path); !kind) {
    return make_error("cannot reveal " + std::string(path) + ": no such file or folder");
  }
  return win::reveal_item(path);
}

}  // namespace opener
}  // namespace mirobe::platform
