// The URL standard's domain to ASCII around the platform's UTS #46 ToASCII.
#include "platform/url/host.h"
#include "platform/url/uts46.h"

namespace mirobe::url {
namespace {

// UTS #46 data changed after Unicode 15.0, the version of ICU 72 and older system libraries: a few capitals whose
// lower-case forms came after Unicode 3.2 became mapped instead of disallowed, capital sharp s maps
// to U+00DF, five CJK compatibility ideographs map to their decompositions, and some default
// ignorable code points became ignored. Applied before ICU's own mapping, which leaves the results
// unchanged.
std::optional<char32_t> updated_mapping(char32_t code_point, bool& ignored) {
  ignored = false;
  switch (code_point) {
    case 0x04C0: return 0x04CF;
    case 0x10C7: return 0x2D27;
    case 0x10CD: return 0x2D2D;
    case 0x1E9E: return 0x00DF;
    case 0x2132: return 0x214E;
    case 0x2183: return 0x2184;
    case 0x2F868: return 0x36FC;
    case 0x2F874: return 0x5F53;
    case 0x2F91F: return 0x243AB;
    case 0x2F95F: return 0x7AEE;
    case 0x2F9BF: return 0x45D7;
    case 0x115F: case 0x1160: case 0x17B4: case 0x17B5: case 0x180E: case 0x3164: case 0xFFA0:
      ignored = true;
      return std::nullopt;
    default:
      break;
  }
  if (code_point >= 0x10A0 && code_point <= 0x10C5) return code_point - 0x10A0 + 0x2D00;
  ignored = (code_point >= 0x206A && code_point <= 0x206F) || (code_point >= 0x1D173 && code_point <= 0x1D17A);
  return std::nullopt;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

// Input is valid UTF-8 except where the caller passed otherwise; such bytes are copied for ICU to reject.
std::string apply_updated_mappings(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  std::size_t i = 0;
  while (i < domain.size()) {
    const auto lead = static_cast<unsigned char>(domain[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (length == 1 || i + length > domain.size()) {
      out += domain[i++];
      continue;
    }
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(domain[i + k]) & 0x3F);
    bool ignored = false;
    const auto mapped = updated_mapping(cp, ignored);
    if (mapped) append_utf8(out, *mapped);
    else if (!ignored) out.append(domain.substr(i, length));
    i += length;
  }
  return out;
}

bool is_ascii(std::string_view text) {
  for (const char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::optional<std::string> result;
  if (!be_strict && is_ascii(domain)) {
    // ToASCII leaves ASCII labels as they are apart from lower-casing; ICU would also reject
    // invalid Punycode in them, which the URL parser lets through.
    result.emplace(domain);
    for (char& ch : *result) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
  } else {
    result = uts46_to_ascii(apply_updated_mappings(domain), be_strict);
  }
  if (!result || result->empty()) return std::nullopt;
  for (const char ch : *result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  return result;
}

}  // namespace mirobe::url
