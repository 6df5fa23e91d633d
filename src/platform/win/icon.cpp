/*
 * Turns 8-bit RGBA pixels into a Win32 icon. icon_bits checks the size and derives the colour and
 * mask planes. create_icon hands those planes to CreateIcon and wraps the handle in UniqueIcon,
 * which destroys it once, when it goes out of scope or is replaced by a move.
 */
#include "platform/win/icon.h"

#include <windows.h>

#include "platform/base/wide_win.h"

namespace mirobe::platform::win {

Result<IconBits> icon_bits(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return make_error("the icon has no pixels");
  // The pixel count is taken in 64 bits so it cannot wrap; for example, 65536 × 65536 is 2^32.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // For example, 16 × 16 needs exactly 1024 bytes.
  if (rgba.size() % 4 != 0 || rgba.size() != pixels * 4) {
    return make_error("the icon's " + std::to_string(rgba.size()) + " bytes are not 4 x " + std::to_string(width) +
                      " x " + std::to_string(height));
  }
  IconBits bits;
  bits.color.assign(rgba.begin(), rgba.end());
  bits.mask.reserve(static_cast<std::size_t>(pixels));
  for (std::size_t at = 0; at < bits.color.size(); at += 4) {
    // alpha + 1 wraps as a byte: opaque 255 gives mask 0, transparent 0 gives 1, and 128 gives
    // 129.
    bits.mask.push_back(static_cast<std::uint8_t>(bits.color[at + 3] + 1));
    // Swapping bytes 0 and 2 turns RGBA into BGRA, the byte order of 32-bit Windows bitmaps.
    std::swap(bits.color[at], bits.color[at + 2]);
  }
  return bits;
}

UniqueIcon& UniqueIcon::operator=(UniqueIcon&& other) noexcept {
  if (this != &other) {
    // The held icon is destroyed before the other's is taken, and the other is left empty so that
    // only one owner ever destroys it.
    if (icon_ != nullptr) DestroyIcon(static_cast<HICON>(icon_));
    icon_ = other.icon_;
    other.icon_ = nullptr;
  }
  return *this;
}

UniqueIcon::~UniqueIcon() {
  if (icon_ != nullptr) DestroyIcon(static_cast<HICON>(icon_));
}

Result<UniqueIcon> create_icon(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  auto bits = icon_bits(rgba, width, height);
  if (!bits) return bits.error();
  HICON icon = CreateIcon(nullptr, static_cast<int>(width), static_cast<int>(height), 1, 32, bits->mask.data(),
                          bits->color.data());
  // A null handle is reported with the system's text for the last error.
  if (icon == nullptr) return make_error("CreateIcon failed: " + system_error_text(GetLastError()));
  return UniqueIcon(icon);
}

}  // namespace mirobe::platform::win
