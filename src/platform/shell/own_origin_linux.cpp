#include "platform/shell/own_origin.h"

namespace mirobe::platform {

// WebKitGTK serves the program's schemes themselves.
const std::string_view OWN_ORIGIN = "mirobe://localhost";
const std::string_view BRIDGE_ORIGIN = "mirobe-ipc://localhost";

}  // namespace mirobe::platform
