// On Linux the engine is the desktop module's GTK and WebKitGTK, loaded by the running copy only.
#include "main/engine.h"
#include "platform/shell/desktop_module.h"

namespace mirobe {

Result<std::unique_ptr<platform::Backend>> create_engine_backend() { return platform::create_desktop_backend(); }

}  // namespace mirobe
