// The running executable's final path.
#pragma once

#include <string>

#include "platform/base/result.h"

namespace mirobe::platform::win {

// The module's file name resolved with GetFinalPathNameByHandleW: canonical, links followed, in
// the verbatim "\\?\" form. Computed once per process; each call gets a copy (or a new error
// with the kept description).
[[nodiscard]] Result<std::wstring> current_executable_path();

}  // namespace mirobe::platform::win
