// UTF-8 checks, lossy decoding (invalid sequences become U+FFFD) and encoding.
#pragma once

#include <string>
#include <string_view>

namespace mirobe {

bool is_valid_utf8(std::string_view bytes);
// Each maximal invalid subpart becomes one U+FFFD, as the WHATWG Encoding standard decodes.
std::string replace_invalid_utf8(std::string_view bytes);
// Appends the UTF-8 form of a code point up to U+10FFFF; the caller replaces surrogates first.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace mirobe
