/*
 * Reads and measures a copy of a rendering held as packed RGB bytes. at indexes the rows; share
 * and mean_x scan a band of rows with a colour test, and near is the usual such test. save_png
 * packs the bytes back into a Cairo surface to write them out.
 */
#include "picture.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include <cairo.h>

namespace mirobe::page_test {

Rgb Picture::at(int x, int y) const {
  // Three bytes a pixel, row by row, with no bounds check: (5, 5) in a 1280-wide picture starts at
  // byte (5 × 1280 + 5) × 3 = 19215.
  const std::size_t at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

double Picture::share(const std::function<bool(const Rgb&)>& holds, int top, int bottom) const {
  // A negative or too large bottom means the last row, so the default -1 covers the whole picture;
  // an empty band gives 0.
  if (bottom < 0 || bottom > height) bottom = height;
  std::size_t total = 0;
  std::size_t matching = 0;
  for (int y = std::max(top, 0); y < bottom; ++y) {
    for (int x = 0; x < width; ++x) {
      ++total;
      if (holds(at(x, y))) ++matching;
    }
  }
  return total ? static_cast<double>(matching) / static_cast<double>(total) : 0.0;
}

std::optional<double> Picture::mean_x(const std::function<bool(const Rgb&)>& holds, int top, int bottom) const {
  double sum = 0;
  std::size_t count = 0;
  // Unlike in share, a negative bottom gives an empty band and so nullopt.
  for (int y = std::max(top, 0); y < std::min(bottom, height); ++y) {
    for (int x = 0; x < width; ++x) {
      if (holds(at(x, y))) {
        sum += x;
        ++count;
      }
    }
  }
  if (count == 0) return std::nullopt;
  return sum / static_cast<double>(count);
}

bool Picture::save_png(const std::string& path) const {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // Cairo needs a flush before its memory is written directly and mark_dirty afterwards.
  cairo_surface_flush(surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const Rgb c = at(x, y);
      row[x] = static_cast<std::uint32_t>(c[0] << 16 | c[1] << 8 | c[2]);
    }
  }
  cairo_surface_mark_dirty(surface);
  const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

bool near(const Rgb& colour, const Rgb& expected, int tolerance) {
  for (std::size_t i = 0; i < colour.size(); ++i) {
    // With expected {100, 100, 100} and tolerance 3, {103, 97, 100} passes but {104, 100, 100}
    // does not.
    if (std::abs(colour[i] - expected[i]) > tolerance) return false;
  }
  return true;
}

}  // namespace mirobe::page_test
