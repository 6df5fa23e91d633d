// Component canonicalisers: what the URL parser makes of one component when it starts in that
// component's state on a dummy https URL.
#include "platform/acl/url_pattern_canonical.h"

#include <array>
#include <vector>

#include "platform/url/host.h"
#include "platform/url/percent_encode.h"

namespace mirobe::acl::url_pattern {

namespace {

using url::EncodeSet;

// Drops tabs, line feeds and carriage returns anywhere in the value.
std::string without_tab_or_newline(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

// %2e is matched in either case, so %2E%2e is a double dot.
bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

// file and non-special schemes have no default port.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Trims outer control characters and spaces, then requires a letter followed by letters, digits,
// +, - or ., and lowercases them: " HTTP+ws " gives http+ws, 1http fails.
Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  std::string text = without_tab_or_newline(value);
  const auto not_c0_or_space = [](char c) { return static_cast<unsigned char>(c) > 0x20; };
  while (!text.empty() && !not_c0_or_space(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && !not_c0_or_space(text[start])) ++start;
  text.erase(0, start);
  if (text.empty() || !is_ascii_alpha(text[0])) return make_error("invalid protocol");
  for (char& c : text) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.')
      return make_error("invalid protocol");
    c = to_lower(c);
  }
  return text;
}

Result<std::string> canonicalize_username(std::string_view value) {
  return url::percent_encode(value, EncodeSet::userinfo);
}

Result<std::string> canonicalize_password(std::string_view value) {
  return url::percent_encode(value, EncodeSet::userinfo);
}

// With no protocol the host counts as special, so an empty result fails and a backslash ends the
// host. Reading stops at /, ? or #, and a colon outside brackets fails: example.com/x keeps
// example.com, host:80 fails.
Result<std::string> canonicalize_hostname(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  const bool special = !protocol || is_special_scheme(*protocol);
  const std::string text = without_tab_or_newline(value);
  std::string buffer;
  bool inside_brackets = false;
  for (char c : text) {
    if (c == ':' && !inside_brackets) return make_error("invalid hostname");
    if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    buffer.push_back(c);
  }
  if (buffer.empty()) {
    if (special) return make_error("invalid hostname");
    return std::string();
  }
  auto host = url::parse_host(buffer, !special);
  if (!host) return make_error("invalid hostname");
  return host->serialized;
}

// Only checks and lowercases the characters: [::AB] becomes [::ab], [::G] fails.
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    const char lower = to_lower(c);
    const bool hex = is_ascii_digit(c) || (lower >= 'a' && lower <= 'f');
    if (!hex && c != '[' && c != ']' && c != ':') return make_error("invalid IPv6 hostname");
    result.push_back(lower);
  }
  return result;
}

// Reads leading digits only, so 8080abc gives 8080; it fails with no digit or above 65535, and a
// protocol's default port gives "".
Result<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  const std::string text = without_tab_or_newline(value);
  std::uint32_t port = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && is_ascii_digit(text[digits]); ++digits) {
    port = port * 10 + static_cast<std::uint32_t>(text[digits] - '0');
    // Checking inside the loop keeps the 32-bit value from overflowing on long digit strings.
    if (port > 65535) return make_error("port out of range");
  }
  if (digits == 0) return make_error("invalid port");
  if (protocol && default_port(*protocol) == port) return std::string();
  return std::to_string(port);
}

// A value without a leading slash gets the prefix /- so its segments resolve as an absolute path,
// and substr(2) removes that prefix at the end: ../x keeps its .. because its first segment is
// -.., not a double dot.
Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  const std::string text = without_tab_or_newline(std::string(leading_slash ? "" : "/-") + std::string(value));
  // The path state of a special URL: "/" and "\" end a segment; "." and ".." segments are resolved.
  std::vector<std::string> path;
  std::string buffer;
  std::size_t at = (text[0] == '/' || text[0] == '\\') ? 1 : 0;
  for (;; ++at) {
    const bool end = at >= text.size();
    const bool separator = !end && (text[at] == '/' || text[at] == '\\');
    if (end || separator) {
      // .. removes the previous segment and, at the end of the input, leaves an empty last
      // segment: /a/b/.. gives /a/.
      if (is_double_dot(buffer)) {
        if (!path.empty()) path.pop_back();
        if (!separator) path.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (!separator) path.emplace_back();
      } else {
        path.push_back(buffer);
      }
      buffer.clear();
      if (end) break;
      continue;
    }
    url::percent_encode_append(buffer, std::string_view(&text[at], 1), EncodeSet::path);
  }
  std::string result;
  for (const std::string& segment : path) result += "/" + segment;
  return leading_slash ? result : result.substr(2);
}

// Cut at the first ? or #, with only C0 control characters percent-encoded.
Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const std::string text = without_tab_or_newline(value);
  return url::percent_encode(text.substr(0, text.find_first_of("?#")), EncodeSet::c0_control);
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  return url::percent_encode(without_tab_or_newline(value), EncodeSet::special_query);
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  return url::percent_encode(without_tab_or_newline(value), EncodeSet::fragment);
}

}  // namespace mirobe::acl::url_pattern
