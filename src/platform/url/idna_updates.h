// How UTS #46 maps code points since the Unicode version of the system's IDNA library, for the
// code points that version already knew; internal to the URL library.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace mirobe::url {

struct IdnaUpdate {
  enum class Kind { mapped, ignored, valid };
  char32_t code_point;
  Kind kind;
  std::string_view mapping;  // UTF-8, for `mapped`
  // For `valid`: code points the older library treats exactly alike in every check of ToASCII
  // (valid, the same bidi class, joining type and combining class), to stand in for this one.
  std::array<char32_t, 16> stand_ins;
};

// Sorted by code point; the table is generated from the Unicode data (tools/idna).
[[nodiscard]] std::span<const IdnaUpdate> idna_updates();

}  // namespace mirobe::url
