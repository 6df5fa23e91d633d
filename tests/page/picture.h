// The web view's rendering as 8-bit RGB pixels, and the measures the look tests take of it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirobe::page_test {

using Rgb = std::array<int, 3>;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel

  Rgb at(int x, int y) const;
  // The share of the pixels of rows [top, bottom) that satisfy `holds`; the whole picture by default.
  double share(const std::function<bool(const Rgb&)>& holds, int top = 0, int bottom = -1) const;
  // The mean column of the pixels of rows [top, bottom) that satisfy `holds`, if any do.
  std::optional<double> mean_x(const std::function<bool(const Rgb&)>& holds, int top, int bottom) const;
  // Writes a PNG, for a look afterwards; false when the file cannot be written.
  bool save_png(const std::string& path) const;
};

// Each channel within `tolerance` of the expected one.
bool near(const Rgb& colour, const Rgb& expected, int tolerance);

}  // namespace mirobe::page_test
