// The window shell's side of its extension in the engine's page processes (page_extension.cpp):
// the navigation gate, and deliveries into one document of a page.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/base/result.h"

namespace mirobe::platform {

// Whether the top document of page `page` may load `address`.
using TopDocumentGate = std::function<bool(std::uint64_t page, const std::string& address)>;

// Makes the context's page processes load the extension from beside the executable, and opens
// the gate that answers them through `decide` on the main loop. An error when the extension is
// missing or the gate cannot be opened.
[[nodiscard]] Status attach_page_extension(WebKitWebContext* context, TopDocumentGate decide);

// Runs the script in the document of the view's page that the bridge named `document_id`;
// `done(found)` comes later, false also when the page process is gone.
void evaluate_in_document(WebKitWebView* view, const std::string& document_id, const std::string& script,
                          std::function<void(bool found)> done);

}  // namespace mirobe::platform
