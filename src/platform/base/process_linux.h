// Process facts that only the Linux edition asks for.
#pragma once

#include <string>

#include "platform/base/result.h"

namespace mirobe {

// The running executable's canonical path, resolved once per process; each call gets a copy (or a
// new error with the kept description).
[[nodiscard]] Result<std::string> current_executable_path();

// The folder of the running executable; "." when its path cannot be resolved.
std::string current_executable_folder();

}  // namespace mirobe
