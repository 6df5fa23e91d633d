// The program's own scheme, from which its embedded pages are served.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/backend.h"
#include "platform/shell/context.h"
#include "platform/shell/own_origin.h"

namespace mirobe::platform {

inline constexpr std::string_view OWN_SCHEME = "mirobe";
inline constexpr std::string_view OWN_HOST = "localhost";

// The address a relative page of the own scheme is loaded at; "index.html" is the origin's root.
std::string own_page_address(std::string_view start_page);

// The answer to one request of the own scheme: the page from the asset table, or 500 with
// "asset not found: " and the path. Every path falls back to "index.html".
SchemeResponse answer_own_scheme_request(const Assets& assets, std::string_view request_address);

}  // namespace mirobe::platform
