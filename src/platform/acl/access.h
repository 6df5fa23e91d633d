// Who is calling: the page origin of a call, and the grants that let a command key through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/acl/permission_table.h"

namespace mirobe::acl {

// A scheme, a host and a port as a URL gives them ("https", "example.com", none).
struct OriginParts {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
};

// What the window shell knows about its own pages.
struct OwnOriginSettings {
  OriginParts own_form;    // the origin of the own scheme, e.g. mirobe://localhost
  OriginParts https_form;  // the same origin as an https page would carry it
  // The base against which the shell resolves its own page paths: a frontend address given by the
  // configuration; absent means the own origin.
  std::optional<OriginParts> base_address;
  std::vector<std::string> custom_schemes;  // names registered with the window shell
};

struct PageOrigin {
  enum class Kind { local, remote } kind = Kind::remote;
  std::string address;  // the page's full address (kept for both kinds)

  bool is_local() const { return kind == Kind::local; }
};

// Local when the page has the own origin's scheme, host and port (https form for an https page),
// the base address's scheme, host and port, or the own scheme and port with a host
// "<custom scheme>.localhost".
PageOrigin classify_page_origin(const OriginParts& page, std::string_view full_address,
                                const OwnOriginSettings& settings);
// The same for an address text; an address that does not parse is remote.
PageOrigin classify_page_origin(std::string_view page_address, const OwnOriginSettings& settings);

// Whether a grant's origin admits the page: local only local pages, remote only remote pages
// whose full address its pattern matches.
bool origin_matches(const ExecutionOrigin& origin, const PageOrigin& page);

// Copies of the grants under the exact key that apply to the caller, in list order; nothing when a
// refusing grant matches the origin, when the key is absent, or when no grant applies.
std::optional<std::vector<CommandGrant>> resolve_command_access(const PermissionTable& table,
                                                                std::string_view command_key,
                                                                std::string_view window_label,
                                                                std::string_view webview_label, const PageOrigin& page);

}  // namespace mirobe::acl
