/*
 * Encodes 16 random bytes as 20 characters of Z85 to form the invoke key.
 */
#include "invoke_key.h"

#include "platform/base/process.h"

namespace mirobe::platform {

std::string encode_z85(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr char kAlphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::string text;
  text.reserve(20);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Digits fill the group from its end, most significant first; 85^5 exceeds 2^32, so five
    // always suffice: value 85 gives digits 0, 0, 0, 1, 0.
    for (int k = 4; k >= 0; --k) {
      group[k] = kAlphabet[value % 85];
      value /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

std::string make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  if (!fill_random(bytes)) fatal("the system's random source is not available");
  return encode_z85(bytes);
}

}  // namespace mirobe::platform
