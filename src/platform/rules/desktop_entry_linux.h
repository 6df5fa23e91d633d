// The user's desktop entry that makes this program the handler of its link scheme: where it lives,
// what it says, whether it registers this executable, and its removal. The desktop module writes
// it and makes it the scheme's default handler; everything else about it is here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/rules/scheme_handler_registration.h"

namespace mirobe::platform::desktop_entry {

// <user data folder>/applications/<identifier>.desktop; the user data folder is $XDG_DATA_HOME when
// it is absolute, else $HOME/.local/share.
std::filesystem::path path_of(std::string_view identifier);

// The entry's text for the registration, its values escaped and its Exec argument quoted.
std::string text_of(const SchemeHandlerRegistration& registration);

// Whether the entry of `identifier` lists the scheme and runs `executable`; false without an entry.
bool registers(std::string_view identifier, std::string_view scheme, std::string_view executable);

// Removes the entry of `identifier`; no entry is no error.
[[nodiscard]] Status remove(std::string_view identifier);

}  // namespace mirobe::platform::desktop_entry
