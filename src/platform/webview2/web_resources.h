// Requests the engine hands the shell and the answers the shell gives back, converted to and
// from the toolkit layer's SchemeRequest and SchemeResponse.
#pragma once

#include <windows.h>
#include <WebView2.h>

#include "platform/base/result.h"
#include "platform/shell/backend.h"
#include "platform/webview2/com.h"

namespace mirobe::platform::webview2 {

// Address, method, headers (names in lower case) and, bounded, the body.
SchemeRequest read_request(ICoreWebView2WebResourceRequest& request);

// A response object of the engine with the status, the content type, the headers and the body.
[[nodiscard]] Result<ComPtr<ICoreWebView2WebResourceResponse>> make_response(ICoreWebView2Environment& environment,
                                                                             const SchemeResponse& response);

}  // namespace mirobe::platform::webview2
