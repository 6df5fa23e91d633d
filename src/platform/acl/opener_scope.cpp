#include "platform/acl/opener_scope.h"

#include <string>

namespace mirobe::acl {

namespace {

bool any_url_matches(std::span<const JsonValue> values, std::string_view address) {
  for (const JsonValue& value : values) {
    if (!value.is_object()) continue;
    auto url = value.find("url");
    if (url == value.end() || !url->is_string()) continue;
    auto pattern = compile_glob(url->get_ref<const std::string&>());
    if (pattern && pattern->matches(address)) return true;
  }
  return false;
}

}  // namespace

Status opener_url_allowed(std::span<const JsonValue> allowed, std::span<const JsonValue> denied,
                          std::string_view address, std::optional<std::string_view> with_app) {
  if (any_url_matches(allowed, address) && !any_url_matches(denied, address)) return {};
  std::string message = "Not allowed to open url " + std::string(address);
  if (with_app) message += " with " + std::string(*with_app);
  return make_error(std::move(message));
}

Status opener_url_allowed(const GlobalScopeEntry& scope, std::string_view address,
                          std::optional<std::string_view> with_app) {
  return opener_url_allowed(scope.allowed_values, scope.denied_values, address, with_app);
}

}  // namespace mirobe::acl
