// Which engine runtime the web view uses, as the configuration chooses it.
#pragma once

#include "platform/shell/configuration.h"

namespace mirobe::platform {

// For a fixed runtime only: points the engine's loader at the runtime folder below the running
// executable's folder (WEBVIEW2_BROWSER_EXECUTABLE_FOLDER). Every other choice changes nothing.
void prepare_web_view_runtime(const WebViewRuntimeInstall& install);

}  // namespace mirobe::platform
