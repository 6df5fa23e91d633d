// The Windows toolkit layer: the Win32 message loop on the main thread and WebView2 windows.
#pragma once

#include <memory>

#include "platform/shell/backend.h"

namespace mirobe::platform {

std::unique_ptr<Backend> make_webview2_backend();

}  // namespace mirobe::platform
