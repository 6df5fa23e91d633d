// The project's test double of the WebView2 loader and engine: what its objects share. Every call
// the shell makes is recorded; a test reads the record and drives the engine's events through
// the control channel (control.cpp).
#pragma once

#include <windows.h>
#include <WebView2.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/webview2/com_object.h"
#include "stubs.h"

namespace mirobe::webview2_double {

using Json = nlohmann::json;

std::string utf8(std::wstring_view wide);
std::wstring wide(std::string_view text);
LPWSTR co_task_copy(std::wstring_view text);

// Records one call of the shell: the interface and method, and what it passed.
void record(const std::string& call, Json details = Json::object());
// Sends an event to the test (a JSON line with "event").
void report_event(Json event);

// IUnknown for a stub class: answers the interface and all its bases.
template <class Stub>
using Object = platform::webview2::ComObject<Stub, Stub::interface_ids>;
using platform::webview2::ComPtr;

// Event handlers by registration token, called in registration order.
template <class Handler>
class Handlers {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = ++next_;
    handlers_.emplace(token->value, ComPtr<Handler>::share(handler));
    return S_OK;
  }
  template <class... Arguments>
  void raise(Arguments... arguments) {
    const auto copy = handlers_;
    for (const auto& [token, handler] : copy) handler->Invoke(arguments...);
  }

 private:
  std::map<__int64, ComPtr<Handler>> handlers_;
  __int64 next_ = 0;
};

// Runs `task` on the engine's thread (the thread that created the environment), later.
void post_to_engine_thread(std::function<void()> task);

// The engine's objects the control channel drives.
class WebView;
WebView* current_web_view();
Json environment_record();
// The program's top-level windows as it asked for them.
Json window_creations();

ICoreWebView2Environment* make_environment();

}  // namespace mirobe::webview2_double
