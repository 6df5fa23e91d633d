/*
 * Classifies a page from its address text: unparsable text is remote, and otherwise its scheme,
 * hostname and port go to the parts-based classifier, with the original text kept as the address.
 */
#include "platform/acl/access.h"
#include "platform/url/url.h"

namespace mirobe::acl {

PageOrigin classify_page_origin(std::string_view page_address, const OwnOriginSettings& settings) {
  const auto parsed = url::parse_url(page_address);
  if (!parsed) return PageOrigin{PageOrigin::Kind::remote, std::string(page_address)};
  const OriginParts parts{std::string(parsed->scheme()), parsed->hostname(), parsed->port_number()};
  return classify_page_origin(parts, page_address, settings);
}

}  // namespace mirobe::acl
