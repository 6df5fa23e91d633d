// The window icon: 8-bit RGBA pixels turned into a Win32 icon.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/result.h"

namespace mirobe::platform::win {

struct IconBits {
  std::vector<std::uint8_t> mask;   // one byte per pixel: alpha + 1 modulo 256
  std::vector<std::uint8_t> color;  // the pixels with red and blue swapped
};

// Refuses a zero width or height and a byte count other than 4 × width × height.
[[nodiscard]] Result<IconBits> icon_bits(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// Owns an HICON; destroys it once.
class UniqueIcon {
 public:
  explicit UniqueIcon(void* icon = nullptr) : icon_(icon) {}
  UniqueIcon(UniqueIcon&& other) noexcept : icon_(other.icon_) { other.icon_ = nullptr; }
  UniqueIcon& operator=(UniqueIcon&& other) noexcept;
  ~UniqueIcon();
  void* get() const { return icon_; }

 private:
  void* icon_;
};

// icon_bits, then CreateIcon with no module, one plane and 32 bits per pixel.
[[nodiscard]] Result<UniqueIcon> create_icon(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height);

}  // namespace mirobe::platform::win
