// On Windows the engine is the Win32 message loop with WebView2 windows.
#include "main/engine.h"
#include "platform/webview2/backend_webview2.h"

namespace mirobe {

Result<std::unique_ptr<platform::Backend>> create_engine_backend() { return platform::make_webview2_backend(); }

}  // namespace mirobe
