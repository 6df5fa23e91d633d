// Requests of the program's schemes as the engine hands them over, and their answers.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/shell/backend.h"

namespace mirobe::platform {

// The request's address, method, headers (names in lower case) and body (up to 1 MiB).
SchemeRequest read_scheme_request(WebKitURISchemeRequest* request);
// Answers the request; a response marked as a network error fails it.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response);
// Fails the request: the page sees a network error.
void finish_failed(WebKitURISchemeRequest* request);
// A responder that answers the request once; when the last copy goes unanswered, the request is
// failed, so no request stays referenced.
SchemeResponder responder_for(WebKitURISchemeRequest* request);

}  // namespace mirobe::platform
