/*
 * Percent-encoding and decoding are done with a table built at compile time: a 256-entry array
 * where each bit of an entry marks membership in one encode set. Most sets form a chain in which
 * each includes every byte of the sets before it. The fragment and special-query sets each add
 * bytes only to themselves. Encoding consults the table byte by byte, writes uppercase hex, and
 * can write blanks as '+'. Decoding leaves any '%' not followed by two hex digits as it is.
 */
#include "platform/url/percent_encode.h"

#include <array>
#include <cstdint>

namespace mirobe::url {
namespace {

constexpr std::string_view upper_hex = "0123456789ABCDEF";

// Bit n of table[byte] says whether the byte belongs to the set with underlying value n.
using SetTable = std::array<std::uint8_t, 256>;

constexpr SetTable build_table() {
  SetTable table{};
  const auto add_from = [&table](EncodeSet first, std::string_view bytes) {
    for (const char ch : bytes) {
      // Each byte is added to the named set and to every set whose underlying value lies between
      // it and form_urlencoded.
      for (int set = static_cast<int>(first); set <= static_cast<int>(EncodeSet::form_urlencoded); ++set) {
        table[static_cast<unsigned char>(ch)] |= static_cast<std::uint8_t>(1U << set);
      }
    }
  };
  for (int byte = 0; byte < 256; ++byte) {
    // 0xFF sets all eight bits, putting controls and non-ASCII bytes in every set.
    if (byte < 0x20 || byte > 0x7E) table[static_cast<std::size_t>(byte)] = 0xFF;
  }
  add_from(EncodeSet::query, " \"#<>");
  add_from(EncodeSet::path, "?^`{}");
  add_from(EncodeSet::userinfo, "/:;=@[\\]|");
  add_from(EncodeSet::component, "$%&+,");
  add_from(EncodeSet::form_urlencoded, "!'()~");
  // The fragment and special-query sets branch off the chain: each adds to a smaller set only.
  const auto add_only = [&table](EncodeSet set, std::string_view bytes) {
    for (const char ch : bytes)
      table[static_cast<unsigned char>(ch)] |= static_cast<std::uint8_t>(1U << static_cast<int>(set));
  };
  add_only(EncodeSet::fragment, " \"<>`");
  add_only(EncodeSet::special_query, " \"#<>'");
  return table;
}

constexpr SetTable set_table = build_table();

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) { return (set_table[byte] >> static_cast<int>(set)) & 1U; }

void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set, SpaceAs space) {
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    // This is tested before set membership, so with SpaceAs::plus a blank always becomes '+'.
    if (space == SpaceAs::plus && byte == ' ') {
      out += '+';
    } else if (in_encode_set(byte, set)) {
      out += '%';
      // For example, byte 0xC3 is written as "%C3".
      out += upper_hex[byte >> 4];
      out += upper_hex[byte & 0xF];
    } else {
      out += ch;
    }
  }
}

std::string percent_encode(std::string_view bytes, EncodeSet set, SpaceAs space) {
  std::string out;
  out.reserve(bytes.size());
  percent_encode_append(out, bytes, set, space);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // For example, "%2f" becomes '/', while "%4G" is copied unchanged.
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace mirobe::url
