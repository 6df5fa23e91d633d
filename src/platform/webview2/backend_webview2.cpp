/*
 * Implements the platform Backend for Windows. start sets up a single-threaded COM apartment and
 * DPI awareness on the calling thread. run calls the ready callback and then drives the Win32 loop
 * until it quits. create_window hands each definition to the WebView host, which every window
 * shares.
 */
#include "platform/webview2/backend_webview2.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "platform/base/wide_win.h"
#include "platform/webview2/com.h"
#include "platform/webview2/dpi.h"
#include "platform/webview2/message_loop.h"
#include "platform/webview2/web_window.h"

namespace mirobe::platform {
namespace {

using webview2::Win32EventLoop;

class WebView2Backend final : public Backend {
 public:
  Status start() override {
    // The engine's objects live in a single-threaded apartment on this thread.
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(apartment)) return make_error("COM could not start: " + webview2::describe_hresult(apartment));
    webview2::become_dpi_aware();
    return {};
  }

  EventLoop& event_loop() override { return loop_; }

  Result<int> run(std::function<Status()> on_ready) override {
    // on_ready runs through guard_callback with an empty Status as its fallback.
    // rethrow_pending_fatal is checked after it and again after the loop, before either result is
    // used.
    Status ready = guard_callback([&] { return on_ready(); }, Status());
    rethrow_pending_fatal();
    if (!ready) return ready.error();
    const int exit_code = loop_.run();
    rethrow_pending_fatal();
    return exit_code;
  }

  Result<std::shared_ptr<NativeWindow>> create_window(NativeWindowDefinition definition) override {
    return webview2::create_web_window(std::move(definition), host_);
  }

  // The current user's local application-data folder (FOLDERID_LocalAppData).
  std::optional<std::string> user_data_folder() const override {
    PWSTR path = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
    std::optional<std::string> folder;
    if (SUCCEEDED(found) && path != nullptr) folder = to_utf8(path);
    // Freed on every path, because the caller must free the path even when the lookup fails.
    // CoTaskMemFree accepts null.
    CoTaskMemFree(path);
    return folder;
  }

 private:
  Win32EventLoop loop_;
  // Declared after loop_, so the loop is already constructed when the host is built from it.
  webview2::WebViewHost host_{loop_};
};

}  // namespace

std::unique_ptr<Backend> make_webview2_backend() { return std::make_unique<WebView2Backend>(); }

}  // namespace mirobe::platform
