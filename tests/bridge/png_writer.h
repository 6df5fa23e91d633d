// A PNG writer for the tests: every colour type and depth, all five filters (cycling by row),
// Adam7, and zlib's stored, fixed and dynamic blocks.
#pragma once

#include <cstdint>
#include <vector>

namespace mirobe::testing {

struct PngPicture {
  std::uint32_t width = 0, height = 0;
  std::uint8_t colour = 6, depth = 8;
  bool interlaced = false;
  std::vector<std::uint32_t> samples;  // raw sample values, channel by channel, row by row
  std::vector<std::uint8_t> palette;   // colour type 3
  std::vector<std::uint8_t> transparency;
};

enum class Blocks { stored, fixed, dynamic };

std::vector<std::uint8_t> write_png(const PngPicture& picture, Blocks blocks);
int png_channels(std::uint8_t colour);

}  // namespace mirobe::testing
