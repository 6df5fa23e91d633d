// The external opener on Windows: the shell's default handlers and Explorer.
#include "platform/facilities/opener.h"
#include "platform/win/shell_open.h"

namespace mirobe::platform {

void open_external(std::string_view text) { win::open_external(text); }

}  // namespace mirobe::platform
