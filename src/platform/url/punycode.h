// Punycode (RFC 3492) for IDNA labels, and the UTF-8 conversions around it; internal to the URL
// library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirobe::url {

// The Punycode form of a label's code points, without "xn--". Nullopt when a delta overflows
// 2^31 - 1, where the reference encoder fails too. O(n log n) in the label's length.
[[nodiscard]] std::optional<std::string> punycode_encode(std::u32string_view label);
// The code points of Punycode text (the part after "xn--"); nullopt when it is not valid Punycode.
[[nodiscard]] std::optional<std::u32string> punycode_decode(std::string_view text);

// The code points of UTF-8 `text`; a byte that starts no well-formed sequence reads as U+FFFD.
[[nodiscard]] std::u32string code_points_of(std::string_view text);
[[nodiscard]] std::string utf8_of(std::u32string_view code_points);

}  // namespace mirobe::url
