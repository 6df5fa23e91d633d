#include "recorded_opener.h"

#include "platform/facilities/opener.h"

namespace mirobe {
namespace testing {
std::vector<std::string>& opened_externally() {
  static std::vector<std::string> opened;
  return opened;
}
}  // namespace testing

namespace platform {
// Replaces the library's definition at link time: nothing reaches the desktop from a test.
void open_external(std::string_view text) { testing::opened_externally().emplace_back(text); }
}  // namespace platform
}  // namespace mirobe
