// The desktop module's services behind the desktop module table, through GIO and D-Bus.
#pragma once

#include <string>

#include "platform/base/result.h"
#include "platform/shell/desktop_module.h"

namespace mirobe::platform {

// Writes the user's desktop entry for the scheme (see desktop_entry_linux.h) and makes it the user's
// default handler of x-scheme-handler/<scheme> by changing that one line of mimeapps.list
// (see mimeapps_list_linux.h).
[[nodiscard]] Status gtk_register_scheme_handler(const SchemeHandlerRegistration& registration);
// Opens the URI with the user's default handler for it.
[[nodiscard]] Status gtk_launch_default_for_uri(const std::string& uri);
// Asks the session's file manager (org.freedesktop.FileManager1.ShowItems) to show the item selected.
[[nodiscard]] Status gtk_reveal_folder(const std::string& path);

}  // namespace mirobe::platform
