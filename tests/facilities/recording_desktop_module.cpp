// A desktop module that only records what it is asked to open, loaded by the opener's tests in
// place of the real one (it lies beside their executable under the same name).
#include <string>
#include <vector>

#include "platform/shell/desktop_module.h"

namespace mirobe::platform {
namespace {

std::vector<std::string> calls;

Status launch(const std::string& uri) {
  calls.push_back("launch " + uri);
  return {};
}

Status reveal(const std::string& path) {
  calls.push_back("reveal " + path);
  return {};
}

const DesktopModule kModule = {nullptr, nullptr, launch, reveal};

}  // namespace
}  // namespace mirobe::platform

extern "C" __attribute__((visibility("default"))) const mirobe::platform::DesktopModule* mirobe_desktop_module() {
  return &mirobe::platform::kModule;
}

// Gives the calls recorded so far and forgets them.
extern "C" __attribute__((visibility("default"))) void take_recorded_calls_for_testing(std::vector<std::string>* out) {
  out->swap(mirobe::platform::calls);
  mirobe::platform::calls.clear();
}
