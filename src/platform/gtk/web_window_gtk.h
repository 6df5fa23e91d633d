// GtkWindows holding one WebKitWebView each, and the engine context they share.
#pragma once

#include <functional>
#include <memory>

#include "platform/shell/backend.h"

namespace mirobe::platform {

// The web views of one backend: their engine context, made with the first window (whose data
// folder and schemes it takes), the windows open, and the window of each view, which the
// engine's scheme handlers and the navigation gate ask for.
class GtkWebViews {
 public:
  // `on_all_closed` runs when the last open window is closed.
  explicit GtkWebViews(std::function<void()> on_all_closed);
  ~GtkWebViews();
  GtkWebViews(const GtkWebViews&) = delete;
  GtkWebViews& operator=(const GtkWebViews&) = delete;

  // Opens a window with its web view, which starts loading the definition's start address.
  Result<std::shared_ptr<NativeWindow>> open_window(NativeWindowDefinition definition);
  int open_windows() const;

  struct Registry;

 private:
  std::shared_ptr<Registry> registry_;
};

}  // namespace mirobe::platform
