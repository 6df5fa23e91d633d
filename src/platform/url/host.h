// Host parsing and serialisation of the WHATWG URL standard: domains (through UTS #46),
// IPv4 in all its number forms, IPv6 with compression, and opaque hosts of non-special URLs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirobe::url {

enum class HostKind { domain, ipv4, ipv6, opaque, empty };

struct Host {
  HostKind kind = HostKind::empty;
  std::string serialized;  // as the host serialiser writes it; IPv6 in brackets
};

using Ipv6Address = std::array<std::uint16_t, 8>;

// The host parser: `input` is UTF-8, percent-encoded or not; `is_opaque` is "URL is not special".
// Returns nullopt where the standard returns failure. An empty `input` is only valid when opaque.
[[nodiscard]] std::optional<Host> parse_host(std::string_view input, bool is_opaque);

// The IPv4 parser (decimal, octal "0..." and hex "0x..." parts; 1 to 4 parts, last part fills the rest).
[[nodiscard]] std::optional<std::uint32_t> parse_ipv4(std::string_view input);
// The IPv6 parser, for the text between the brackets (with "::" compression and a trailing dotted IPv4).
[[nodiscard]] std::optional<Ipv6Address> parse_ipv6(std::string_view input);
// True when the last label (ignoring one trailing dot) is all digits or a "0x" hex number.
[[nodiscard]] bool ends_in_a_number(std::string_view domain);

[[nodiscard]] std::string serialize_ipv4(std::uint32_t address);
// Lower-case hex, the first longest run of two or more zero pieces compressed to "::"; no brackets.
[[nodiscard]] std::string serialize_ipv6(const Ipv6Address& address);

enum class DomainCheck { lenient, strict };

// The standard's "domain to ASCII": UTS #46 ToASCII with CheckBidi, CheckJoiners and non-transitional
// processing; DomainCheck::strict adds CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength. Input is
// UTF-8. Nullopt on failure, on an empty result and on a result holding a forbidden domain code point.
[[nodiscard]] std::optional<std::string> domain_to_ascii(std::string_view domain, DomainCheck check);

[[nodiscard]] bool is_forbidden_host_code_point(unsigned char byte);
[[nodiscard]] bool is_forbidden_domain_code_point(unsigned char byte);

}  // namespace mirobe::url
