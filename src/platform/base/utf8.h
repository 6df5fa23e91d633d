// UTF-8 checks and lossy decoding (invalid sequences become U+FFFD).
#pragma once

#include <string>
#include <string_view>

namespace mirobe {

bool is_valid_utf8(std::string_view bytes);
// Each maximal invalid subpart becomes one U+FFFD, as the WHATWG Encoding standard decodes.
std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace mirobe
