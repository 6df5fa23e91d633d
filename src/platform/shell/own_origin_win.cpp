#include "platform/shell/own_origin.h"

namespace mirobe::platform {

// WebView2 hands the shell the requests of these hosts (the http form; no https page is served).
const std::string_view OWN_ORIGIN = "http://mirobe.localhost";
const std::string_view BRIDGE_ORIGIN = "http://mirobe-ipc.localhost";

}  // namespace mirobe::platform
