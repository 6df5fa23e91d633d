/*
 * Parses a URL with the URL library, resolving it against an optional base, and copies its eight
 * components into UrlComponents along with whether the path is opaque. A base or input that fails
 * to parse gives nullopt. An absent query or fragment becomes the empty string, so here it cannot
 * be told apart from an empty one.
 */
#include "platform/acl/url_pattern_canonical.h"
#include "platform/url/url.h"

namespace mirobe::acl::url_pattern {

std::optional<UrlComponents> parse_url_components(std::string_view input, std::optional<std::string_view> base) {
  std::optional<url::Url> base_url;
  if (base) {
    base_url = url::Url::parse(*base);
    if (!base_url) return std::nullopt;
  }
  auto parsed = url::Url::parse(input, base_url ? &*base_url : nullptr);
  if (!parsed) return std::nullopt;
  UrlComponents out;
  out[UrlComponent::protocol] = std::string(parsed->scheme());
  out[UrlComponent::username] = parsed->username();
  out[UrlComponent::password] = parsed->password();
  out[UrlComponent::hostname] = parsed->hostname();
  out[UrlComponent::port] = parsed->port();
  out[UrlComponent::pathname] = parsed->pathname();
  out[UrlComponent::search] = std::string(parsed->query().value_or(""));
  out[UrlComponent::hash] = std::string(parsed->fragment().value_or(""));
  out.has_opaque_path = parsed->has_opaque_path();
  return out;
}

}  // namespace mirobe::acl::url_pattern
