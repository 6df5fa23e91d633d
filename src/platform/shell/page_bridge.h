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

// The JSON text of a value for a page. Text that is not UTF-8 (a file name, a variable of the
// environment) becomes U+FFFD; the one rule for everything that pages receive.
std::string to_page_json(const nlohmann::json& value);

// The event name and payload of one step of a file drag (see FILE_DRAG_ENTER_EVENT).
std::string_view file_drag_event_name(FileDragEvent::Kind kind);
std::string file_drag_payload(const FileDragEvent& drag);

// Script that delivers an event to the listeners of the document that the bridge named
// `document_id`; run in another document, it does nothing.
std::string page_event_script(std::string_view document_id, std::string_view event, std::string_view payload_json);

// The page of the window changed: the bridge's per-page records end (the count of refused calls).
void end_bridge_page(Application& app, std::string_view window_label);

// Handles one page call from the web view of window `window_label`. A command that fails in any
// way, by an exception included, answers the call with an error; nothing else changes. A call
// with a wrong or missing invoke key gets a network error and nothing else: no value, no refusal
// text; its line on the standard error stream is written once per page, the further ones counted.
// What the call's address and headers decide (the invoke key, the table's refusal) is decided
// before its body is read; a body that read_page_json refuses is answered "invalid page call".
void handle_page_call(Application& app, const std::string& window_label, const SchemeRequest& request,
                      SchemeResponder respond);

}  // namespace mirobe::platform
