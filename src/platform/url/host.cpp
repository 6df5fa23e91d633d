/*
 * Turns host text into a typed, serialised Host. Bracketed text goes to the IPv6 parser, and
 * opaque hosts are only checked for forbidden bytes and then percent-encoded. Every other input is
 * percent-decoded, passed through domain_to_ascii, then read as IPv4 when its last label looks
 * numeric. The IPv4 and IPv6 parsers return numbers that the matching serialisers write back in
 * canonical form, and no state is kept between calls.
 */
#include "platform/url/host.h"

#include <array>

#include "platform/base/utf8.h"
#include "platform/url/percent_encode.h"

namespace mirobe::url {
namespace {

// The last label of a domain, ignoring one trailing dot when other labels come before it.
std::string_view last_label(std::string_view domain) {
  if (domain.size() > 1 && domain.back() == '.') domain.remove_suffix(1);
  const std::size_t dot = domain.rfind('.');
  return dot == std::string_view::npos ? domain : domain.substr(dot + 1);
}

int digit_value(char ch, int radix) {
  // 36 exceeds every radix used here, so a byte that is no digit falls through to -1.
  int value = 36;
  if (ch >= '0' && ch <= '9')
    value = ch - '0';
  else if (ch >= 'a' && ch <= 'f')
    value = ch - 'a' + 10;
  else if (ch >= 'A' && ch <= 'F')
    value = ch - 'A' + 10;
  return value < radix ? value : -1;
}

// The IPv4 number parser; values saturate above 2^32, which every caller rejects anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // A "0x" prefix means hex and a leading "0" means octal: "0x1F" is 31, "017" is 15, and "0x"
  // alone is 0 because the empty remainder adds no digit.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char ch : input) {
    const int digit = digit_value(ch, radix);
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Clamping to 2^32 keeps the product from overflowing uint64 on long inputs while still
    // marking the value as too big.
    if (value > 0xFFFFFFFFULL) value = 0x100000000ULL;
  }
  return value;
}

bool is_hex_digit(int c) { return c >= 0 && digit_value(static_cast<char>(c), 16) >= 0; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Parses the dotted IPv4 tail of an IPv6 address into two pieces starting at `piece`.
bool parse_ipv6_ipv4_tail(std::string_view input, std::size_t pointer, Ipv6Address& address, std::size_t& piece) {
  // -1 stands for the end of input, which no digit or "." test matches.
  const auto at = [&](std::size_t i) { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
  int numbers_seen = 0;
  while (at(pointer) != -1) {
    int ipv4_piece = -1;
    if (numbers_seen > 0) {
      if (at(pointer) != '.' || numbers_seen >= 4) return false;
      ++pointer;
    }
    if (!is_digit(at(pointer))) return false;
    while (is_digit(at(pointer))) {
      const int number = at(pointer) - '0';
      // A zero followed by more digits fails, so "01" is rejected.
      if (ipv4_piece == -1)
        ipv4_piece = number;
      else if (ipv4_piece == 0)
        return false;
      else
        ipv4_piece = ipv4_piece * 10 + number;
      if (ipv4_piece > 255) return false;
      ++pointer;
    }
    address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++piece;
  }
  return numbers_seen == 4;
}

std::optional<Host> parse_opaque_host(std::string_view input) {
  for (const char ch : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  return Host{input.empty() ? HostKind::empty : HostKind::opaque, percent_encode(input, EncodeSet::c0_control)};
}

}  // namespace

bool is_forbidden_host_code_point(unsigned char byte) {
  switch (byte) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char byte) {
  // Adds C0 controls, "%" and DEL to the forbidden host bytes.
  return is_forbidden_host_code_point(byte) || byte <= 0x1F || byte == '%' || byte == 0x7F;
}

bool ends_in_a_number(std::string_view domain) {
  const std::string_view last = last_label(domain);
  // An all-digit last label counts, as does a "0x" label that parses as hex: "a.0x1f" does,
  // "a.0xg" does not.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  while (true) {
    const std::size_t dot = input.find('.');
    // A fifth part fails before it is parsed.
    if (count == numbers.size()) return std::nullopt;
    const auto number = parse_ipv4_number(input.substr(0, dot));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    input.remove_prefix(dot + 1);
  }
  const std::uint64_t last = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part must fit the bytes the others leave: with two parts it must be below 2^24, so
  // "1.65535" becomes 1.0.255.255.
  if (last >= (1ULL << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = last;
  for (std::size_t counter = 0; counter + 1 < count; ++counter) {
    ipv4 += numbers[counter] << (8 * (3 - counter));
  }
  return static_cast<std::uint32_t>(ipv4);
}

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto at = [&](std::size_t i) { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
  // A leading ":" is only valid as "::", which sets the compression point at piece 1.
  if (at(0) == ':') {
    if (at(1) != ':') return std::nullopt;
    pointer = 2;
    compress = ++piece;
  }
  while (at(pointer) != -1) {
    if (piece == 8) return std::nullopt;
    // The ":" after each piece is consumed below, so a ":" seen here is the second of "::", and
    // only one "::" is allowed.
    if (at(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_hex_digit(at(pointer))) {
      value = value * 16 + static_cast<unsigned>(digit_value(static_cast<char>(at(pointer)), 16));
      ++pointer;
      ++length;
    }
    // A "." means the hex digits just read were the first IPv4 number, so the tail parser rereads
    // from their start; piece must be at most 6 to leave room for the two pieces it writes.
    if (at(pointer) == '.') {
      if (length == 0 || piece > 6) return std::nullopt;
      if (!parse_ipv6_ipv4_tail(input, pointer - length, address, piece)) return std::nullopt;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      // A single trailing ":", as in "1::2:", fails.
      if (at(pointer) == -1) return std::nullopt;
    } else if (at(pointer) != -1) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces written after "::" to the end: for "1::2" compress is 2, and pieces
    // [1,0,2,0,...] become [1,0,...,0,2].
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::", all eight pieces must be present.
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of at least two zero pieces.
  std::optional<std::size_t> compress;
  // Starting best_length at 1 means a single zero piece is never compressed.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end == i ? i + 1 : end;
  }
  static constexpr std::string_view hex = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    // At position 0 the compression writes "::"; elsewhere this ":" follows the ":" after the
    // previous piece, so [1,0,0,0,0,0,0,2] gives "1::2".
    if (compress && i == *compress) {
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    // Leading zero digits are skipped but the last digit is always written, so a zero piece prints
    // as "0".
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out += hex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

std::optional<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // A "[" without a closing "]" fails, including "[" alone.
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    Host host{HostKind::ipv6, "["};
    host.serialized += serialize_ipv6(*address);
    host.serialized += ']';
    return host;
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return std::nullopt;
  // Only percent-decoding can make the text invalid UTF-8, so only decoded text is checked.
  std::string decoded;
  if (input.find('%') != std::string_view::npos) decoded = replace_invalid_utf8(percent_decode(input));
  auto ascii_domain = domain_to_ascii(decoded.empty() ? input : std::string_view(decoded), DomainCheck::lenient);
  if (!ascii_domain) return std::nullopt;
  if (ends_in_a_number(*ascii_domain)) {
    const auto ipv4 = parse_ipv4(*ascii_domain);
    if (!ipv4) return std::nullopt;
    return Host{HostKind::ipv4, serialize_ipv4(*ipv4)};
  }
  return Host{HostKind::domain, std::move(*ascii_domain)};
}

}  // namespace mirobe::url
