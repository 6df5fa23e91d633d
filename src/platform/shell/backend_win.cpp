// On Windows the toolkit layer is the Win32 message loop with WebView2 windows.
#include "platform/shell/backend.h"
#include "platform/webview2/backend_webview2.h"

namespace mirobe::platform {

Result<std::unique_ptr<Backend>> create_backend() { return make_webview2_backend(); }

}  // namespace mirobe::platform
