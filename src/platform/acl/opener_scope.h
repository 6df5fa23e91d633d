// The external opener's page-command scope: which addresses a page may have opened.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/acl/permission_table.h"

namespace mirobe::acl {

// Allowed when the whole address matches, as a glob ("*" spans "/" too), the "url" member of one
// allowed value and of no denied value; otherwise "Not allowed to open url " + address, followed by
// " with " + the application when one is named.
[[nodiscard]] Status opener_url_allowed(std::span<const JsonValue> allowed, std::span<const JsonValue> denied,
                                        std::string_view address, std::optional<std::string_view> with_app);
[[nodiscard]] Status opener_url_allowed(const GlobalScopeEntry& scope, std::string_view address,
                                        std::optional<std::string_view> with_app);
// The same for a path and the "path" member; refused with "Not allowed to open path " + path.
[[nodiscard]] Status opener_path_allowed(std::span<const JsonValue> allowed, std::span<const JsonValue> denied,
                                         std::string_view path, std::optional<std::string_view> with_app);

}  // namespace mirobe::acl
