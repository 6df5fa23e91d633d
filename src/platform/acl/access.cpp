/*
 * Decides whether a page counts as the application's own, and which permission-table grants admit
 * a command for it. classify_page_origin sorts a page into local or remote. resolve_command_access
 * then checks refusals before grants under the exact command key, using origin_matches for each
 * grant and the label globs for the window or web view.
 */
#include "platform/acl/access.h"

#include <algorithm>

namespace mirobe::acl {

namespace {

constexpr std::string_view LOCALHOST_SUFFIX = ".localhost";

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const GlobPattern& p) { return p.matches(label); });
}

bool is_custom_scheme_host(std::string_view host, const std::vector<std::string>& schemes) {
  // The host must be strictly longer than the suffix, so a bare ".localhost" never matches;
  // "mirobe.localhost" yields the name "mirobe", which must be one of the registered custom
  // schemes.
  if (host.size() <= LOCALHOST_SUFFIX.size() || !host.ends_with(LOCALHOST_SUFFIX)) return false;
  const std::string_view name = host.substr(0, host.size() - LOCALHOST_SUFFIX.size());
  return std::find(schemes.begin(), schemes.end(), name) != schemes.end();
}

}  // namespace

PageOrigin classify_page_origin(const OriginParts& page, std::string_view full_address,
                                const OwnOriginSettings& settings) {
  // An https page is compared with the https form of the own origin, and any other scheme with the
  // own form; without a base address the base comparison repeats the own one.
  const OriginParts& own = page.scheme == "https" ? settings.https_form : settings.own_form;
  const OriginParts& base = settings.base_address ? *settings.base_address : own;
  // Scheme, host and port all count: *.localhost reaches any local server, whose pages are not ours.
  const bool own_port = page.port == own.port;
  // Ports compare as optionals, so two absent ports are equal, but an absent port never equals an
  // explicit one.
  const bool local =
      (page.scheme == own.scheme && page.host == own.host && own_port) ||
      (page.scheme == base.scheme && page.host == base.host && page.port == base.port) ||
      (page.scheme == own.scheme && own_port && is_custom_scheme_host(page.host, settings.custom_schemes));
  return PageOrigin{local ? PageOrigin::Kind::local : PageOrigin::Kind::remote, std::string(full_address)};
}

bool origin_matches(const ExecutionOrigin& origin, const PageOrigin& page) {
  if (std::holds_alternative<LocalOrigin>(origin)) return page.is_local();
  const auto& remote = std::get<RemoteOrigin>(origin);
  // A remote grant without a pattern admits no page.
  return !page.is_local() && remote.pattern && remote.pattern->matches_address(page.address);
}

std::optional<std::vector<CommandGrant>> resolve_command_access(const PermissionTable& table,
                                                                std::string_view command_key,
                                                                std::string_view window_label,
                                                                std::string_view webview_label,
                                                                const PageOrigin& page) {
  // A refusal needs only its origin to match, since window and web-view labels are not consulted,
  // and one matching refusal outweighs every grant.
  if (const auto* refused = table.refused_commands.find(command_key)) {
    const bool refuses = std::any_of(refused->begin(), refused->end(),
                                     [&](const CommandGrant& g) { return origin_matches(g.origin, page); });
    if (refuses) return std::nullopt;
  }
  const auto* granted = table.granted_commands.find(command_key);
  if (granted == nullptr) return std::nullopt;
  std::vector<CommandGrant> applying;
  for (const CommandGrant& grant : *granted) {
    if (!origin_matches(grant.origin, page)) continue;
    // Either label list suffices: a grant applies when its web-view patterns or its window
    // patterns match.
    if (any_matches(grant.webview_patterns, webview_label) || any_matches(grant.window_patterns, window_label))
      applying.push_back(grant);
  }
  if (applying.empty()) return std::nullopt;
  return applying;
}

}  // namespace mirobe::acl
