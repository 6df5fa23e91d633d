// The table through which the executable reaches the desktop module.
#include "platform/gtk/backend_gtk.h"
#include "platform/shell/desktop_module.h"

#include "platform/gtk/desktop_services.h"

namespace mirobe::platform {
namespace {

const DesktopModule kModule = {
    create_gtk_backend,
    gtk_register_scheme_handler,
    gtk_launch_default_for_uri,
    gtk_reveal_folder,
};

}  // namespace
}  // namespace mirobe::platform

extern "C" __attribute__((visibility("default"))) const mirobe::platform::DesktopModule* mirobe_desktop_module() {
  return &mirobe::platform::kModule;
}
