// Revealing a file or folder on Windows: Explorer opens its folder with the item selected.
#include "platform/facilities/opener_platform.h"
#include "platform/win/shell_open.h"

namespace mirobe::platform::opener {

Status reveal_item_in_folder(std::string_view path) {
  if (auto kind = win::path_metadata(path); !kind) {
    return make_error("cannot reveal " + std::string(path) + ": no such file or folder");
  }
  return win::reveal_item(path);
}

}  // namespace mirobe::platform::opener
