// The web view inside a window: its settings, the shell's handling of the engine's events, the
// own scheme's pages and the page bridge, served through the engine's resource requests.
#pragma once

#include <windows.h>
#include <WebView2.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/shell/backend.h"
#include "platform/rules/page_recovery.h"
#include "platform/webview2/com.h"
#include "platform/webview2/message_loop.h"

namespace mirobe::platform::webview2 {

class WebView {
 public:
  WebView() = default;
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;
  ~WebView() { close(); }

  // Applies the settings, adds the page scripts and the resource filters, and subscribes the
  // shell's handlers. `definition` outlives the web view (the window owns both).
  [[nodiscard]] Status attach(const NativeWindowDefinition& definition, ICoreWebView2Environment& environment,
                              ComPtr<ICoreWebView2Controller> controller, Win32EventLoop& loop);
  bool ready() const { return static_cast<bool>(web_view_); }

  [[nodiscard]] Status navigate(const std::string& uri);
  void evaluate_script(const std::string& script);
  void set_bounds(const RECT& bounds);
  void move_focus();
  void notify_moved();
  void close();

 private:
  [[nodiscard]] Status apply_settings();
  [[nodiscard]] Status add_page_scripts();
  [[nodiscard]] Status subscribe();
  [[nodiscard]] Status subscribe_engine_events();
  bool is_channel_address(const std::string& uri) const;
  HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs& args);
  HRESULT on_frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs& args);
  HRESULT on_content_loading();
  HRESULT on_download_starting(ICoreWebView2DownloadStartingEventArgs& args);
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs& args);
  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs& args);
  void answer(ICoreWebView2WebResourceRequestedEventArgs& args, const SchemeResponse& response);
  void handle_page_call(ICoreWebView2WebResourceRequestedEventArgs& args, const SchemeRequest& request);
  void finish_page_call(std::uint64_t call, SchemeResponse response);

  struct PendingCall {
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
  };

  const NativeWindowDefinition* definition_ = nullptr;
  Win32EventLoop* loop_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> web_view_;
  // Page calls waiting for their answer; one whose responder is dropped uncalled is finished as failed.
  std::map<std::uint64_t, PendingCall> pending_calls_;
  std::optional<PageRecovery> recovery_;
  std::uint64_t next_call_ = 0;
  // Keeps the callbacks of pending calls from reaching a closed web view.
  std::shared_ptr<WebView*> self_ = std::make_shared<WebView*>(this);
};

}  // namespace mirobe::platform::webview2
