// What the link-scheme facility needs from each platform beyond register_url_scheme.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/shell/configuration.h"

namespace mirobe::platform::link_scheme {

// Whether the scheme is registered for the current user and points at this program.
[[nodiscard]] Result<bool> is_registered(const AppConfiguration& configuration, std::string_view scheme);
// Removes this program's registration of the scheme for the current user.
[[nodiscard]] Status unregister(const AppConfiguration& configuration, std::string_view scheme);

}  // namespace mirobe::platform::link_scheme
