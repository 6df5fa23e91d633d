// The Linux desktop module: the toolkit, the web engine and the desktop services live in a
// shared object loaded on first use, so a later copy that only hands over never loads them.
#pragma once

#include <memory>
#include <string>

#include "platform/base/result.h"
#include "platform/rules/scheme_handler_registration.h"

namespace mirobe::platform {

class Backend;

struct DesktopModule {
  Result<std::unique_ptr<Backend>> (*create_backend)();
  // Writes the user's desktop entry and makes it the default handler of the scheme.
  Status (*register_scheme_handler)(const SchemeHandlerRegistration& registration);
  // The user's default handler for a URI (honours mimeapps.list).
  Status (*launch_default_for_uri)(const std::string& uri);
  // Shows a folder in the file manager, selected.
  Status (*reveal_folder)(const std::string& path);
};

// Loads the module next to the executable once per process.
Result<const DesktopModule*> load_desktop_module();
// The backend the module makes, the module loaded first.
Result<std::unique_ptr<Backend>> create_desktop_backend();

}  // namespace mirobe::platform

// The module's one entry. `extern "C"` only keeps its name plain for dlsym: what it gives is a
// C++ boundary (the table passes std::string, Result and Backend objects), so the module and the
// executable are built together, from this tree, with one compiler and one C++ library ABI.
extern "C" const mirobe::platform::DesktopModule* mirobe_desktop_module();
