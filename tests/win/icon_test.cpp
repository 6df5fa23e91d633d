/*
 * Tests the conversion of 32-bit RGBA pixel rows into the mask and colour bits of a Windows icon,
 * and the creation of an icon from them. A 2×2 case pins the byte mapping, and a parameterised
 * suite checks that icon_bits and create_icon both refuse a buffer whose size is not width ×
 * height × 4. The built-in window icon is then made into an HICON, and its colour bitmap is read
 * back and compared with the source pixels.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/win/icon.h"
#include "test_support.h"

namespace mirobe::platform::win {
namespace {

std::vector<std::uint8_t> built_in_pixels() {
  const auto bytes = test::read_file(test::source_path("icons/window_icon.rgba"));
  return {bytes.begin(), bytes.end()};
}

// The colour bitmap of the icon as 32-bit top-down BGRA rows.
std::vector<std::uint8_t> color_pixels(HICON icon, int width, int height) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  // A negative height asks for top-down rows, so row 0 lines up with the first row of the RGBA
  // source.
  format.bmiHeader.biHeight = -height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, info.hbmColor, 0, height, pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // GetIconInfo hands both bitmaps to the caller, so each is deleted here even when the read
  // failed.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  // Fewer rows than asked counts as failure, and the caller's size check then fails on the empty
  // vector.
  if (rows != height) return {};
  return pixels;
}

TEST(IconBits, MaskIsAlphaPlusOneAndRedBlueSwap) {
  // Each mask byte is alpha plus one, wrapping at 256: alphas 255, 0, 127, 254 give 0, 1, 128,
  // 255. The colour keeps alpha and swaps bytes 0 and 2, so 1,2,3 becomes 3,2,1.
  const std::vector<std::uint8_t> rgba = {1, 2, 3, 255, 10, 20, 30, 0, 40, 50, 60, 127, 7, 8, 9, 254};
  auto bits = icon_bits(rgba, 2, 2);
  ASSERT_TRUE(bits.ok()) << bits.error().description;
  EXPECT_EQ(bits->mask, (std::vector<std::uint8_t>{0, 1, 128, 255}));
  EXPECT_EQ(bits->color, (std::vector<std::uint8_t>{3, 2, 1, 255, 30, 20, 10, 0, 60, 50, 40, 127, 9, 8, 7, 254}));
}

struct RefusedCase {
  const char* what;
  std::size_t bytes;
  std::uint32_t width, height;
};

class IconRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(IconRefused, BeforeCreateIcon) {
  const RefusedCase& c = GetParam();
  const std::vector<std::uint8_t> rgba(c.bytes, 0xFF);
  EXPECT_FALSE(icon_bits(rgba, c.width, c.height).ok()) << c.what;
  EXPECT_FALSE(create_icon(rgba, c.width, c.height).ok()) << c.what;
}

// A 32×32 icon needs exactly 32·32·4 = 4096 bytes, so 4095, 4092 and 4100 are refused. 4096 bytes
// at width 16 are refused too, since that shape needs 2048.
INSTANTIATE_TEST_SUITE_P(
    Icons, IconRefused,
    testing::Values(RefusedCase{"zero width", 0, 0, 32}, RefusedCase{"zero height", 0, 32, 0},
                    RefusedCase{"one byte short", 4095, 32, 32}, RefusedCase{"one pixel short", 4092, 32, 32},
                    RefusedCase{"one pixel more", 4100, 32, 32}, RefusedCase{"rows of another width", 4096, 16, 32}),
    [](const testing::TestParamInfo<RefusedCase>& case_info) { return test::case_name(case_info.param.what); });

TEST(BuiltInIcon, BecomesAnIconWithTheSamePixels) {
  const auto rgba = built_in_pixels();
  ASSERT_EQ(rgba.size(), 4096u);
  auto icon = create_icon(rgba, 32, 32);
  ASSERT_TRUE(icon.ok()) << icon.error().description;
  ASSERT_NE(icon->get(), nullptr);

  const auto pixels = color_pixels(static_cast<HICON>(icon->get()), 32, 32);
  ASSERT_EQ(pixels.size(), rgba.size());
  for (std::size_t at = 0; at < rgba.size(); at += 4) {
    // Only blue, green and red are compared; the read-back bitmap is BGRA, so its byte 0 matches
    // source byte 2.
    ASSERT_EQ(pixels[at], rgba[at + 2]) << "pixel " << at / 4;
    ASSERT_EQ(pixels[at + 1], rgba[at + 1]) << "pixel " << at / 4;
    ASSERT_EQ(pixels[at + 2], rgba[at]) << "pixel " << at / 4;
  }
}

}  // namespace
}  // namespace mirobe::platform::win
