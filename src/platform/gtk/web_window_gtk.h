// A GtkWindow holding one WebKitWebView.
#pragma once

#include <functional>
#include <memory>

#include "platform/shell/backend.h"

namespace mirobe::platform {

Result<std::shared_ptr<NativeWindow>> create_gtk_web_window(NativeWindowSpec spec, std::function<void()> on_closed);
int open_gtk_web_windows();

}  // namespace mirobe::platform
