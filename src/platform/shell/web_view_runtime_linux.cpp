#include "platform/shell/web_view_runtime.h"

namespace mirobe::platform {

// WebKitGTK is the system's; there is no runtime to choose.
void prepare_web_view_runtime(const WebViewRuntimeInstall&) {}

}  // namespace mirobe::platform
