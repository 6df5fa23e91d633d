// Internal to the URL pattern matcher: the component canonicalisers (the URL parser's state
// overrides applied to a dummy https URL) and the parsed components of a URL.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/acl/url_pattern.h"
#include "platform/base/result.h"

namespace mirobe::acl::url_pattern {

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

[[nodiscard]] Result<std::string> canonicalize_protocol(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_username(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_password(std::string_view value);
// `protocol`, when given, decides whether the host is parsed as a special or an opaque host.
[[nodiscard]] Result<std::string> canonicalize_hostname(std::string_view value,
                                                        std::optional<std::string_view> protocol = std::nullopt);
[[nodiscard]] Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_port(std::string_view value,
                                                    std::optional<std::string_view> protocol = std::nullopt);
[[nodiscard]] Result<std::string> canonicalize_pathname(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_opaque_pathname(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_search(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_hash(std::string_view value);

// A URL's components as a pattern matches them: scheme without ":", query without "?", fragment
// without "#", absent parts empty.
struct UrlComponents {
  std::array<std::string, URL_COMPONENT_COUNT> values;
  bool has_opaque_path = false;
  std::string& operator[](UrlComponent c) { return values[static_cast<std::size_t>(c)]; }
  const std::string& operator[](UrlComponent c) const { return values[static_cast<std::size_t>(c)]; }
};

// Processes a dictionary: members filled from its base URL, then each given member as a pattern
// (`for_pattern`) or canonicalised as a URL component; `start` holds the values the result begins with.
[[nodiscard]] Result<UrlPatternInit> process_init(const UrlPatternInit& init, bool for_pattern,
                                                  const UrlPatternInit& start);

// The WHATWG URL parser on `input` against an optional base; nothing on failure.
std::optional<UrlComponents> parse_url_components(std::string_view input, std::optional<std::string_view> base);

}  // namespace mirobe::acl::url_pattern
