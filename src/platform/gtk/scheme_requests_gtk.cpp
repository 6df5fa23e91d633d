/*
 * Turns the engine's requests for the program's schemes into SchemeRequest values and turns
 * SchemeResponse values back into answers to the engine. read_scheme_request copies the address,
 * method and lower-cased headers at once, but reads the body only when its reader is called, and
 * keeps its own reference to the request for that. finish_scheme_request and finish_failed end a
 * request immediately. responder_for wraps the request in a shared PendingCall so a handler can
 * answer later and only once; an unanswered request is failed when the last responder copy is
 * destroyed.
 */
#include "platform/gtk/scheme_requests_gtk.h"

#include <libsoup/soup.h>

#include <memory>
#include <vector>

#include "platform/gtk/gobject_ptr.h"

namespace mirobe::platform {
namespace {

// A request held until it is answered.
class PendingCall {
 public:
  // The extra reference keeps the request alive until it is answered, either by finish or by the
  // destructor.
  explicit PendingCall(WebKitURISchemeRequest* request) : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  // Runs when the last responder copy goes; a request that was never answered is failed here, so
  // the page is not left waiting.
  ~PendingCall() {
    if (!finished_) finish_failed(request_.get());
  }
  // Only the first call answers; any later call is ignored.
  void finish(SchemeResponse response) {
    if (finished_) return;
    finished_ = true;
    finish_scheme_request(request_.get(), std::move(response));
  }

 private:
  GObjectPtr<WebKitURISchemeRequest> request_;
  bool finished_ = false;
};

}  // namespace

SchemeRequest read_scheme_request(WebKitURISchemeRequest* request) {
  SchemeRequest read;
  read.uri = webkit_uri_scheme_request_get_uri(request);
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) read.method = method;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      // Lower-casing lets lookups ignore case: "Content-Type" is stored as "content-type", and a
      // later header with the same name replaces the earlier one.
      std::string lower(name);
      for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
      read.headers[lower] = value;
    }
  }
  // Held by the reader: the request outlives the handler that asks for its body.
  GObjectPtr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  // The reference sits in a shared_ptr so every copy of the reader shares it; it is released when
  // the last copy goes.
  read.read_body = [held = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(std::move(held))](std::size_t limit) {
    std::string body;
    const GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(held->get()));
    // A request without a body, such as a plain GET, yields an empty string.
    if (!stream) return body;
    // The size is checked before each read, so the result can pass the limit by almost one buffer.
    // With limit 10 and a 5000-byte body, the first read takes 4096 bytes, then 4096 > 10 stops
    // the loop.
    char buffer[4096];
    // A read error (-1) ends the loop like the end of the stream, and the bytes read so far are
    // returned.
    gssize got = 0;
    // Page-call bodies are already in memory; the bound keeps a hostile page in check.
    while (body.size() <= limit &&
           (got = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr)) > 0) {
      body.append(buffer, static_cast<std::size_t>(got));
    }
    return body;
  };
  return read;
}

void finish_failed(WebKitURISchemeRequest* request) {
  const GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "no answer"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// A network error answers with failure; status, headers and body are not used.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  if (response.network_error) {
    finish_failed(request);
    return;
  }
  // The body is moved to the heap so GBytes wraps it without copying; the free function deletes it
  // once the last reference to the bytes, including the stream's, is gone.
  auto* bytes_copy = new std::vector<std::uint8_t>(std::move(response.body));
  const GBytesPtr bytes(g_bytes_new_with_free_func(
      bytes_copy->data(), bytes_copy->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, bytes_copy));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const gint64 length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> answer(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // The header set now belongs to the response and must not be freed here.
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

SchemeResponder responder_for(WebKitURISchemeRequest* request) {
  auto pending = std::make_shared<PendingCall>(request);
  return [pending](SchemeResponse response) { pending->finish(std::move(response)); };
}

}  // namespace mirobe::platform
