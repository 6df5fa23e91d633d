// Windows verbatim paths ("\\?\C:\...") and when their prefix can be left out. Plain functions on
// UTF-16 text, so they build and are tested on every platform.
#pragma once

#include <string>
#include <string_view>

namespace mirobe::platform::win {

// Yes only for "\\?\" + drive + ":" followed by the root and plain names that mean the same
// without the prefix: no "." or "..", no reserved device stem, no forbidden character, no name
// ending in a blank or dot, names of at most 255 units and a path of at most 260 units.
bool can_drop_verbatim_prefix(std::u16string_view path);

// The path as the registry shows it, in UTF-8: without "\\?\" where that is safe and the path is
// valid Unicode, otherwise whole with unpaired surrogates as U+FFFD.
std::string executable_text(std::u16string_view path);

}  // namespace mirobe::platform::win
