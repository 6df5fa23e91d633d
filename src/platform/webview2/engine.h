// Starting the WebView2 engine: the environment (once per process) and a controller per window.
// Both are asynchronous in the engine; these calls pump messages until the engine has answered.
#pragma once

#include <windows.h>
#include <WebView2.h>

#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/webview2/com.h"
#include "platform/webview2/message_loop.h"

namespace mirobe::platform::webview2 {

struct EnvironmentSettings {
  std::optional<std::string> browser_args;  // replaces the engine's extra arguments entirely
  std::optional<std::string> data_folder;   // the engine's user-data folder
};

// CreateCoreWebView2EnvironmentWithOptions through the loader beside the executable.
[[nodiscard]] Result<ComPtr<ICoreWebView2Environment>> create_environment(const EnvironmentSettings& settings,
                                                                          Win32EventLoop& loop);

// A controller hosting a web view in `parent`.
[[nodiscard]] Result<ComPtr<ICoreWebView2Controller>> create_controller(ICoreWebView2Environment& environment,
                                                                        HWND parent, Win32EventLoop& loop);

}  // namespace mirobe::platform::webview2
