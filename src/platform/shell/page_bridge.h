// The page bridge: the script every page starts with, and the native side of a page call.
// Page calls travel as requests of a dedicated scheme whose Origin header the engine sets, so a
// page cannot claim another page's origin.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app.h"
#include "platform/shell/backend.h"

namespace mirobe::platform {

inline constexpr std::string_view BRIDGE_SCHEME = "mirobe-ipc";

// The scripts added at the start of every page: the bridge, then the facilities' scripts.
std::vector<std::string> page_scripts_for(const Application& app);

// Script that delivers an event to the page's listeners.
std::string page_event_script(std::string_view event, std::string_view payload_json);

// Handles one page call from the web view of window `window_label`.
void handle_page_call(Application& app, const std::string& window_label, const SchemeRequest& request,
                      SchemeResponder respond);

}  // namespace mirobe::platform
