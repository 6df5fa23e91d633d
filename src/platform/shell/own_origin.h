// Where the web view sees the program's own pages and the page bridge. Each engine has its form:
// a scheme of the program's own where the engine registers one for a host, the http form
// "http://<scheme>.localhost" where the engine hands such requests to the host.
#pragma once

#include <string_view>

namespace mirobe::platform {

extern const std::string_view OWN_ORIGIN;
extern const std::string_view BRIDGE_ORIGIN;

}  // namespace mirobe::platform
