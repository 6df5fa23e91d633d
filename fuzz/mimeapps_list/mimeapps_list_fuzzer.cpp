// Edits each input as a user's mimeapps.list. The edit must keep every byte outside one line of
// the input, must leave the program's key and value in the text, and must change nothing the
// second time.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/rules/mimeapps_list_linux.h"

namespace {

constexpr std::string_view kKey = "x-scheme-handler/ravoquelm-mirobe";
constexpr std::string_view kValue = "com.ravoquelm.mirobe.desktop";

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string edited = mirobe::platform::mimeapps_list::with_default(input, kKey, kValue);
  // What differs lies between the longest common prefix and suffix: within one line of the input.
  std::size_t prefix = 0;
  while (prefix < input.size() && prefix < edited.size() && input[prefix] == edited[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < input.size() - prefix && suffix < edited.size() - prefix &&
         input[input.size() - 1 - suffix] == edited[edited.size() - 1 - suffix]) {
    ++suffix;
  }
  require(input.substr(prefix, input.size() - prefix - suffix).find('\n') == std::string_view::npos);
  require(edited.find(kKey) != std::string::npos && edited.find(kValue) != std::string::npos);
  require(mirobe::platform::mimeapps_list::with_default(edited, kKey, kValue) == edited);
  return 0;
}
