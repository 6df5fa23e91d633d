// Opening on Linux goes through the desktop module only, which the running copy has loaded
// already; nothing here pulls in the toolkit by itself. Alone in its file, so that tests of the
// program can put a recorder in its place.
#include <string>

#include "platform/facilities/opener.h"
#include "platform/shell/desktop_module.h"

namespace mirobe::platform {

// An address is handed on as it is: on Linux no address is an absolute path.
void open_external(std::string_view text) {
  const std::string target(text);
  auto loaded = load_desktop_module();
  const DesktopModule* module = loaded ? *loaded : nullptr;
  if (module == nullptr || module->launch_default_for_uri == nullptr || target.find('\0') != std::string::npos) {
    return;
  }
  [[maybe_unused]] const Status launched = module->launch_default_for_uri(target);
}

}  // namespace mirobe::platform
