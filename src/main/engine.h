// The engine the program runs on. The entry hands its backend to the shell, so the shell links
// no engine: engine_<platform>.cpp says which one it is.
#pragma once

#include <memory>

#include "platform/base/result.h"
#include "platform/shell/backend.h"

namespace mirobe {

Result<std::unique_ptr<platform::Backend>> create_engine_backend();

}  // namespace mirobe
