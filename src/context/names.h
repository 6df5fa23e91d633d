// Names that the program's own code, its configuration and its permission table share.
#pragma once

#include <string_view>

namespace mirobe {

// The label of the program's only window and its web view, and the window pattern of every grant.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
// The program's own link scheme; also its package name.
inline constexpr std::string_view DEEP_LINK_SCHEME = "ravoquelm-mirobe";

}  // namespace mirobe
