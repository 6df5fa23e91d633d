// What makes this program the handler of its link scheme on the Linux desktop: the desktop
// module writes it as the user's desktop entry.
#pragma once

#include <string>

namespace mirobe::platform {

struct SchemeHandlerRegistration {
  std::string identifier;    // names the desktop entry: <identifier>.desktop
  std::string scheme;        // x-scheme-handler/<scheme>
  std::string description;   // "URL:<identifier> protocol"
  std::string executable;    // resolved path of the running executable
  std::string icon;          // icon name or path
  std::string display_name;  // the entry's Name
};

}  // namespace mirobe::platform
