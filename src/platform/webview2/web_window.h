// A top-level Win32 window hosting one WebView2 web view, behind the toolkit layer's NativeWindow.
#pragma once

#include <memory>

#include "platform/base/result.h"
#include "platform/shell/backend.h"
#include "platform/webview2/message_loop.h"

struct ICoreWebView2Environment;

namespace mirobe::platform::webview2 {

// What the windows of one process share: the loop, and the engine's environment, which the
// first window starts with its data folder and start-up arguments.
class WebViewHost {
 public:
  explicit WebViewHost(Win32EventLoop& loop) : loop_(loop) {}
  ~WebViewHost();
  Win32EventLoop& loop() { return loop_; }
  [[nodiscard]] Result<ICoreWebView2Environment*> environment(const NativeWindowDefinition& spec);
  void window_opened() { ++open_windows_; }
  // The loop ends when the last window has closed.
  void window_closed();

 private:
  Win32EventLoop& loop_;
  ICoreWebView2Environment* environment_ = nullptr;
  int open_windows_ = 0;
};

// Creates the window (visible, at the system's default position), then its web view, which
// starts loading spec.start_url; an error when either cannot be created.
[[nodiscard]] Result<std::shared_ptr<NativeWindow>> create_web_window(NativeWindowDefinition spec, WebViewHost& host);

}  // namespace mirobe::platform::webview2
