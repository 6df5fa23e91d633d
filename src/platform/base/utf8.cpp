/*
 * Validates, repairs and encodes UTF-8. valid_sequence_length is the one decoder both checks
 * share: it accepts only shortest-form sequences of scalar values up to U+10FFFF and, on failure,
 * reports how many bytes the invalid subpart spans. is_valid_utf8 uses a failure only to stop,
 * while replace_invalid_utf8 skips that span and writes one U+FFFD in its place. append_utf8 goes
 * the other way, turning one code point into one to four bytes.
 */
#include "utf8.h"

#include <cstdint>

namespace mirobe {
namespace {

// Length of the valid sequence at `pos`, or 0 with `consumed` set to the invalid subpart's length.
std::size_t valid_sequence_length(std::string_view s, std::size_t pos, std::size_t& consumed) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(pos);
  // Every failure before the loop, such as a stray continuation byte or a lead of C0, C1 or F5 to
  // FF, consumes exactly one byte.
  consumed = 1;
  if (lead < 0x80) return 1;
  std::size_t needed = 0;
  // This is the allowed range of the next byte, and the lead narrows it only for the second byte:
  // E0 needs A0..BF (no overlong form), ED 80..9F (no surrogate), F0 90..BF (no overlong form), F4
  // 80..8F (nothing above U+10FFFF).
  std::uint8_t lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    // A truncated sequence counts the bytes read so far, so E2 82 at the end of the input forms
    // one invalid subpart of two bytes.
    if (pos + i >= s.size()) return 0;
    const std::uint8_t next = byte(pos + i);
    if (next < lower || next > upper) return 0;
    lower = 0x80;
    upper = 0xBF;
    // For E2 82 41, the byte 82 is accepted and consumed becomes 2; then 41 fails, so E2 82
    // becomes one U+FFFD and 'A' is read next.
    consumed = i + 1;
  }
  return needed + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t length = valid_sequence_length(bytes, pos, consumed);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  // Valid input fills this exactly; each one-byte subpart that gets replaced grows by two bytes.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t length = valid_sequence_length(bytes, pos, consumed);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // consumed is always at least 1, so the loop always advances.
      pos += consumed;
    } else {
      out.append(bytes.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
    return;
  }
  if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
  } else if (code_point < 0x10000) {
    // U+20AC gives E0 | 0x2 = E2, then 0x80 | 0x02 = 82, then 0x80 | 0x2C = AC, that is E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
  }
  out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
}

}  // namespace mirobe
