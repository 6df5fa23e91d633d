// The window shell's extension in the engine's page processes. The engine asks its embedder about
// every navigation without saying which frame it is for; only here, just before a request is
// sent, does the request say what it loads. So the extension asks the shell about the top
// document of a page alone, and leaves frames to the engine. It also runs event deliveries in the
// one document they are for.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/page_extension_wire.h"

namespace {

namespace wire = mirobe::platform::page_extension;
using mirobe::platform::GObjectPtr;

int gate = -1;  // the shell's navigation gate; closed, every top document is cancelled

void complain(const char* what) {
  std::fprintf(stderr, "page process %d: %s; pages of this process load no top document\n",
               static_cast<int>(::getpid()), what);
}

void connect_gate(const char* name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::char_traits<char>::length(name);
  if (length + 1 > sizeof address.sun_path) return complain("the navigation gate's name is too long");
  std::copy(name, name + length, address.sun_path + 1);  // abstract: a leading NUL
  gate = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  if (gate < 0 || ::connect(gate, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    if (gate >= 0) ::close(gate);
    gate = -1;
    complain("the navigation gate cannot be reached");
  }
}

enum class Transfer { send, receive };

bool transfer(Transfer direction, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done =
        direction == Transfer::send ? ::send(gate, data, size, MSG_NOSIGNAL) : ::recv(gate, data, size, 0);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// The shell's answer; this page process waits for it, as it must not send the request before.
bool gate_allows(guint64 page, const char* address) {
  if (gate < 0) return false;
  const std::string_view text(address);
  if (text.size() > wire::kMaxAddress) return false;
  std::string question = wire::encode_question(page, text);
  char answer = 0;
  if (!transfer(Transfer::send, question.data(), question.size()) || !transfer(Transfer::receive, &answer, 1)) {
    ::close(gate);
    gate = -1;
    complain("the navigation gate closed");
    return false;
  }
  return static_cast<std::uint8_t>(answer) == wire::kLoad;
}

// The engine marks what a request loads (Fetch Metadata) where it sends such headers; elsewhere
// (plain http, the program's own scheme) the top document's request is the one for the address
// the page has just started to load, or, for a redirect, the one that address was redirected from.
bool is_top_document(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr) {
    return g_str_equal(destination, "document");
  }
  const char* loading = webkit_web_page_get_uri(page);
  const char* address = redirected ? webkit_uri_response_get_uri(redirected) : webkit_uri_request_get_uri(request);
  return loading != nullptr && address != nullptr && g_str_equal(loading, address);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer) {
  if (!is_top_document(page, request, redirected)) return FALSE;
  if (!gate_allows(webkit_web_page_get_id(page), webkit_uri_request_get_uri(request))) {
    webkit_uri_request_set_uri(request, wire::kRefusedAddress);
  }
  return FALSE;
}

// ---- deliveries into documents ------------------------------------------------------------------

// The frames of each page that have had a document, while they exist.
std::map<guint64, std::set<WebKitFrame*>>& frames() {
  static std::map<guint64, std::set<WebKitFrame*>> known;
  return known;
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  const guint64 id = webkit_web_page_get_id(page);
  if (!frames()[id].insert(frame).second) return;
  auto* key = new guint64(id);
  g_object_weak_ref(
      G_OBJECT(frame),
      [](gpointer data, GObject* gone) {
        auto* page_id = static_cast<guint64*>(data);
        frames()[*page_id].erase(reinterpret_cast<WebKitFrame*>(gone));
        delete page_id;
      },
      key);
}

// The name the bridge script gave the frame's current document, if it ran there.
std::string document_id(JSCContext* context) {
  const GObjectPtr<JSCValue> value(
      jsc_context_evaluate(context, "window.__MIROBE_BRIDGE__ ? window.__MIROBE_BRIDGE__.documentId : null", -1));
  std::string id;
  if (value && jsc_value_is_string(value.get())) {
    g_autofree char* text = jsc_value_to_string(value.get());
    id = text;
  }
  jsc_context_clear_exception(context);
  return id;
}

bool run_in_document(guint64 page, const char* wanted, const char* script) {
  for (WebKitFrame* frame : frames()[page]) {
    const GObjectPtr<JSCContext> context(webkit_frame_get_js_context(frame));
    if (!context) continue;
    const std::string id = document_id(context.get());
    if (id.empty() || id != wanted) continue;
    const GObjectPtr<JSCValue> ran(jsc_context_evaluate(context.get(), script, -1));
    jsc_context_clear_exception(context.get());
    return true;
  }
  return false;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (!g_str_equal(webkit_user_message_get_name(message), wire::kEvaluateMessage)) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) return FALSE;
  const char* document = nullptr;
  const char* script = nullptr;
  g_variant_get(parameters, "(&s&s)", &document, &script);
  const bool found = run_in_document(webkit_web_page_get_id(page), document, script);
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new(wire::kEvaluateMessage, g_variant_new_boolean(found)));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  auto* value = const_cast<GVariant*>(data);
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    connect_gate(g_variant_get_string(value, nullptr));
  } else {
    complain("no navigation gate was named");
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
