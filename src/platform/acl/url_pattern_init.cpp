// Processing a pattern dictionary: filling components from a base URL and, for inputs, bringing
// each given component into canonical form.
#include "platform/acl/url_pattern_canonical.h"
#include "platform/acl/url_pattern_syntax.h"

namespace mirobe::acl::url_pattern {

namespace {

using C = UrlComponent;

bool has_any(const UrlPatternInit& init, std::initializer_list<UrlComponent> components) {
  for (UrlComponent c : components)
    if (init[c]) return true;
  return false;
}

// For a pattern, base URL values are escaped so characters such as "*" or ":" in the base match
// only themselves.
std::string base_string(std::string_view value, bool for_pattern) {
  return for_pattern ? escape_pattern_string(value) : std::string(value);
}

// For a pattern, a pathname that starts with an escaped slash "\/" or with a group "{/" also
// counts as absolute, so it is not resolved against the base.
bool is_absolute_pathname(std::string_view input, bool for_pattern) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (!for_pattern || input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

std::string strip_prefix(std::string_view value, char prefix) {
  return std::string(!value.empty() && value[0] == prefix ? value.substr(1) : value);
}

// A component is inherited only when the dictionary gives neither it nor any component before it
// in URL order. A dictionary with only a hostname inherits the protocol and nothing after it.
// Username and password are inherited only when processing a URL, never a pattern. The port is
// copied unescaped.
void fill_from_base(const UrlPatternInit& init, const UrlComponents& base, bool for_pattern, UrlPatternInit& result) {
  if (!init[C::protocol]) result[C::protocol] = base_string(base[C::protocol], for_pattern);
  if (!for_pattern && !has_any(init, {C::protocol, C::hostname, C::port, C::username}))
    result[C::username] = base_string(base[C::username], for_pattern);
  if (!for_pattern && !has_any(init, {C::protocol, C::hostname, C::port, C::username, C::password}))
    result[C::password] = base_string(base[C::password], for_pattern);
  if (!has_any(init, {C::protocol, C::hostname})) result[C::hostname] = base_string(base[C::hostname], for_pattern);
  if (!has_any(init, {C::protocol, C::hostname, C::port})) result[C::port] = base[C::port];
  if (!has_any(init, {C::protocol, C::hostname, C::port, C::pathname}))
    result[C::pathname] = base_string(base[C::pathname], for_pattern);
  if (!has_any(init, {C::protocol, C::hostname, C::port, C::pathname, C::search}))
    result[C::search] = base_string(base[C::search], for_pattern);
  if (!has_any(init, {C::protocol, C::hostname, C::port, C::pathname, C::search, C::hash}))
    result[C::hash] = base_string(base[C::hash], for_pattern);
}

// A relative pathname is resolved against the base pathname's directory: base "/a/b" plus "c"
// gives "/a/c". A base without "/" or with an opaque path leaves it unchanged. Patterns are then
// returned as they are. URLs go through the special-path canonicaliser when the protocol is empty
// or special, otherwise through the opaque one.
Result<std::string> process_pathname(const UrlPatternInit& init, const std::optional<UrlComponents>& base,
                                     std::string_view protocol, bool for_pattern) {
  std::string pathname = *init[C::pathname];
  if (base && !base->has_opaque_path && !is_absolute_pathname(pathname, for_pattern)) {
    const std::string base_path = base_string((*base)[C::pathname], for_pattern);
    if (const auto slash = base_path.rfind('/'); slash != std::string::npos)
      pathname = base_path.substr(0, slash + 1) + pathname;
  }
  if (for_pattern) return pathname;
  if (protocol.empty() || is_special_scheme(protocol)) return canonicalize_pathname(pathname);
  return canonicalize_opaque_pathname(pathname);
}

}  // namespace

Result<UrlPatternInit> process_init(const UrlPatternInit& init, bool for_pattern, const UrlPatternInit& start) {
  // Starts from `start` but drops its base URL, so the result never carries one.
  UrlPatternInit result = start;
  result.base_url.reset();
  std::optional<UrlComponents> base;
  if (init.base_url) {
    base = parse_url_components(*init.base_url, std::nullopt);
    if (!base) return make_error("invalid base URL");
    fill_from_base(init, *base, for_pattern, result);
  }
  auto apply = [&](UrlComponent c, const Result<std::string>& value) -> Status {
    if (!value) return value.error();
    result[c] = *value;
    return {};
  };
  auto process = [&](UrlComponent c, auto canonicalize) -> Status {
    if (!init[c]) return {};
    return apply(c, for_pattern ? Result<std::string>(*init[c]) : canonicalize(*init[c]));
  };
  // The protocol is processed first because the hostname, port and pathname canonicalisers read
  // `result`'s protocol. That protocol may also come from the base or from `start`.
  if (init[C::protocol]) {
    std::string protocol = *init[C::protocol];
    // Only one trailing ":" is removed: "https:" becomes "https".
    if (!protocol.empty() && protocol.back() == ':') protocol.pop_back();
    if (auto s = apply(C::protocol, for_pattern ? Result<std::string>(protocol) : canonicalize_protocol(protocol)); !s)
      return s.error();
  }
  if (auto s = process(C::username, canonicalize_username); !s) return s.error();
  if (auto s = process(C::password, canonicalize_password); !s) return s.error();
  const std::string protocol = result[C::protocol].value_or("");
  // An empty protocol gives the hostname canonicaliser no scheme hint rather than an empty one.
  const auto host_protocol = protocol.empty() ? std::nullopt : std::optional<std::string_view>(protocol);
  if (auto s = process(C::hostname, [&](std::string_view v) { return canonicalize_hostname(v, host_protocol); }); !s)
    return s.error();
  if (auto s = process(C::port, [&](std::string_view v) { return canonicalize_port(v, protocol); }); !s)
    return s.error();
  if (init[C::pathname]) {
    if (auto s = apply(C::pathname, process_pathname(init, base, protocol, for_pattern)); !s) return s.error();
  }
  if (init[C::search]) {
    const std::string search = strip_prefix(*init[C::search], '?');
    if (auto s = apply(C::search, for_pattern ? Result<std::string>(search) : canonicalize_search(search)); !s)
      return s.error();
  }
  if (init[C::hash]) {
    const std::string hash = strip_prefix(*init[C::hash], '#');
    if (auto s = apply(C::hash, for_pattern ? Result<std::string>(hash) : canonicalize_hash(hash)); !s)
      return s.error();
  }
  return result;
}

}  // namespace mirobe::acl::url_pattern
