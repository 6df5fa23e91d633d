// Downloads of the engine context: into the user's download folder, under a safe, unused name.
#pragma once

#include <webkit2/webkit2.h>

namespace mirobe::platform {

// Every download of the context goes to the user's download folder (created when missing), under
// a name made safe and unique there; nothing is opened or run, nothing is shown.
void route_downloads(WebKitWebContext* context);

}  // namespace mirobe::platform
