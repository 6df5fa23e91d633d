// The window shell's own handling of file drags from outside over a web view: the engine's
// default (load the dropped file or link in place of the page) never runs for them; the steps
// go to the callback instead. Drags that start in the web view itself stay the engine's.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/shell/backend.h"

namespace mirobe::platform {

// Takes over outside drags that carry a list of addresses over `view`, for as long as it lives.
void take_file_drags(GtkWidget* view, std::function<void(const FileDragEvent&)> report);

}  // namespace mirobe::platform
