/*
 * Checks an address or path against the opener scope's allowed and denied values, each a JSON
 * object whose "url" or "path" member holds a glob. Both public checks reduce to scope_allows,
 * which admits the text or builds the refusal message naming the member, the text and any
 * application.
 */
#include "platform/acl/opener_scope.h"

#include <string>

#include "platform/acl/glob.h"

namespace mirobe::acl {

namespace {

// Whether the whole text matches, as a glob, the `member` text of one of the values.
bool any_member_matches(std::span<const JsonValue> values, const char* member, std::string_view text) {
  for (const JsonValue& value : values) {
    // Values that are not objects, or that lack a string member, are skipped.
    if (!value.is_object()) continue;
    auto pattern = value.find(member);
    if (pattern == value.end() || !pattern->is_string()) continue;
    // Each pattern is compiled anew on every check, and a pattern that fails to compile matches
    // nothing.
    auto glob = compile_glob(pattern->get_ref<const std::string&>());
    if (glob && glob->matches(text)) return true;
  }
  return false;
}

Status scope_allows(std::span<const JsonValue> allowed, std::span<const JsonValue> denied, const char* member,
                    std::string_view text, std::optional<std::string_view> with_app) {
  // A denied match outweighs any allowed match, and with no allowed values every text is refused.
  if (any_member_matches(allowed, member, text) && !any_member_matches(denied, member, text)) return {};
  std::string message = "Not allowed to open " + std::string(member) + " " + std::string(text);
  if (with_app) message += " with " + std::string(*with_app);
  return make_error(std::move(message));
}

}  // namespace

Status opener_url_allowed(std::span<const JsonValue> allowed, std::span<const JsonValue> denied,
                          std::string_view address, std::optional<std::string_view> with_app) {
  return scope_allows(allowed, denied, "url", address, with_app);
}

Status opener_url_allowed(const GlobalScopeEntry& scope, std::string_view address,
                          std::optional<std::string_view> with_app) {
  return opener_url_allowed(scope.allowed_values, scope.denied_values, address, with_app);
}

Status opener_path_allowed(std::span<const JsonValue> allowed, std::span<const JsonValue> denied, std::string_view path,
                           std::optional<std::string_view> with_app) {
  return scope_allows(allowed, denied, "path", path, with_app);
}

}  // namespace mirobe::acl
