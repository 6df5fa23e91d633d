// The GTK 3 + WebKitGTK toolkit layer.
#pragma once

#include <memory>

#include "platform/shell/backend.h"

namespace mirobe::platform {

Result<std::unique_ptr<Backend>> create_gtk_backend();

}  // namespace mirobe::platform
