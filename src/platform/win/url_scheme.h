// The link scheme for the current Windows user: the registration that the link-scheme facility
// writes at every start of the running copy, and its read-back.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/win/registry.h"

namespace mirobe::platform::win {

// The executable path as the scheme's keys name it (verbatim prefix dropped where safe).
[[nodiscard]] Result<std::wstring> registered_executable_text();

// Points Software\Classes\<scheme> at the running executable through `registry`; nothing is
// written when the executable's path cannot be had.
[[nodiscard]] Status register_url_scheme(std::string_view scheme, std::string_view identifier,
                                         RegistryAccess& registry = system_registry());

// Whether the scheme's open command runs this executable.
[[nodiscard]] Result<bool> is_url_scheme_registered(std::string_view scheme);

// Removes Software\Classes\<scheme> with everything below it; a missing key is no error.
[[nodiscard]] Status unregister_url_scheme(std::string_view scheme);

}  // namespace mirobe::platform::win
