// What the external opener needs from each platform beyond open_external.
#pragma once

#include <string_view>

#include "platform/base/result.h"

namespace mirobe::platform::opener {

// Shows the file or folder in the file manager with the item selected.
[[nodiscard]] Status reveal_item_in_folder(std::string_view path);

}  // namespace mirobe::platform::opener
