/*
 * Writes a PNG file from a PngPicture. The rows of each Adam7 pass, or of the whole picture, are
 * packed into bytes and filtered with a type that cycles by row. All passes are then deflated
 * together with the chosen block kind. The signature is followed by IHDR, optional PLTE and tRNS,
 * a tEXt chunk, two IDAT chunks and IEND.
 */
#include "png_writer.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <string>

namespace mirobe::testing {
namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Big-endian, as PNG stores its integers.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  // The CRC covers the type and the data but not the length.
  put_u32(out, static_cast<std::uint32_t>(::crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// Packs the samples at columns x0, x0+dx, ... of row y. Depths below 8 fill each byte from its
// high bits and pad the last byte with zeros: at depth 2 the samples 3, 1, 2 make 110110 and then
// 11011000.
std::vector<std::uint8_t> pack_row(const PngPicture& p, std::uint32_t y, std::uint32_t x0, std::uint32_t dx) {
  const int n = png_channels(p.colour);
  std::vector<std::uint8_t> row;
  std::uint32_t bits = 0, filled = 0;
  for (std::uint32_t x = x0; x < p.width; x += dx) {
    for (int c = 0; c < n; ++c) {
      const std::uint32_t v = p.samples[(std::size_t{y} * p.width + x) * n + c];
      if (p.depth == 16) {
        row.push_back(static_cast<std::uint8_t>(v >> 8));
        row.push_back(static_cast<std::uint8_t>(v));
      } else if (p.depth == 8) {
        row.push_back(static_cast<std::uint8_t>(v));
      } else {
        bits = (bits << p.depth) | v;
        filled += p.depth;
        if (filled == 8) row.push_back(static_cast<std::uint8_t>(bits)), bits = 0, filled = 0;
      }
    }
  }
  if (filled != 0) row.push_back(static_cast<std::uint8_t>(bits << (8 - filled)));
  return row;
}

// Types 1 to 4 predict from a (left), b (above), their average, or for Paeth whichever of a, b and
// c is nearest to a + b - c, with ties going to a and then b. Type 0 predicts 0.
std::uint8_t predictor(int filter, int a, int b, int c) {
  switch (filter) {
    case 1:
      return static_cast<std::uint8_t>(a);
    case 2:
      return static_cast<std::uint8_t>(b);
    case 3:
      return static_cast<std::uint8_t>((a + b) / 2);
    case 4: {
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
    }
    default:
      return 0;
  }
}

void filter_rows(const std::vector<std::vector<std::uint8_t>>& rows, std::size_t stride,
                 std::vector<std::uint8_t>& out) {
  for (std::size_t y = 0; y < rows.size(); ++y) {
    // The type cycles through 0..4 and restarts with each pass.
    const int filter = static_cast<int>(y % 5);
    out.push_back(static_cast<std::uint8_t>(filter));
    for (std::size_t i = 0; i < rows[y].size(); ++i) {
      // Neighbours outside the row or above the first row count as 0. The row above is the
      // unfiltered one, and every row of a pass has the same length.
      const int a = i >= stride ? rows[y][i - stride] : 0;
      const int b = y > 0 ? rows[y - 1][i] : 0;
      const int c = y > 0 && i >= stride ? rows[y - 1][i - stride] : 0;
      out.push_back(static_cast<std::uint8_t>(rows[y][i] - predictor(filter, a, b, c)));
    }
  }
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& raw, Blocks blocks) {
  z_stream stream{};
  // Level 0 gives only stored blocks and Z_FIXED forces fixed Huffman codes; otherwise zlib picks
  // dynamic ones. Window bits 15 keep the zlib wrapper.
  const int level = blocks == Blocks::stored ? 0 : 9;
  deflateInit2(&stream, level, Z_DEFLATED, 15, 8, blocks == Blocks::fixed ? Z_FIXED : Z_DEFAULT_STRATEGY);
  // deflateBound sizes the buffer so that a single Z_FINISH call has room for the whole stream.
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(raw.size())));
  stream.next_in = const_cast<Bytef*>(raw.data());
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

int png_channels(std::uint8_t colour) {
  // Indexed by colour type; 1 and 5 are not PNG colour types and map to 0.
  static constexpr std::array<int, 7> kChannels = {1, 0, 3, 1, 2, 0, 4};
  return kChannels[colour];
}

std::vector<std::uint8_t> write_png(const PngPicture& p, Blocks blocks) {
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  static constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static constexpr Pass kWhole[] = {{0, 0, 1, 1}};
  // Bytes per pixel for filtering, at least 1: RGB at 16 bits gives 6, and grey at 1 bit gives 0
  // and so 1.
  const std::size_t stride = std::max<std::size_t>(1, png_channels(p.colour) * p.depth / 8);
  std::vector<std::uint8_t> raw;
  for (const Pass& pass : p.interlaced ? std::vector<Pass>(std::begin(kAdam7), std::end(kAdam7))
                                       : std::vector<Pass>(std::begin(kWhole), std::end(kWhole))) {
    // A pass that starts right of the last column writes nothing, not even filter bytes. One that
    // starts below the last row gets no rows from the loop. A 1x1 picture keeps only the first
    // pass.
    if (pass.x0 >= p.width) continue;
    std::vector<std::vector<std::uint8_t>> rows;
    for (std::uint32_t y = pass.y0; y < p.height; y += pass.dy) rows.push_back(pack_row(p, y, pass.x0, pass.dx));
    filter_rows(rows, stride, raw);
  }
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> header;
  put_u32(header, p.width);
  put_u32(header, p.height);
  header.insert(header.end(), {p.depth, p.colour, 0, 0, static_cast<std::uint8_t>(p.interlaced ? 1 : 0)});
  chunk(out, "IHDR", header);
  if (!p.palette.empty()) chunk(out, "PLTE", p.palette);
  if (!p.transparency.empty()) chunk(out, "tRNS", p.transparency);
  // Keyword "Comment", a zero byte, then the text "x".
  chunk(out, "tEXt", std::vector<std::uint8_t>{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
  const std::vector<std::uint8_t> data = compress(raw, blocks);
  // Split the data over two IDAT chunks, as encoders do for long streams.
  const std::size_t half = data.size() / 2;
  chunk(out, "IDAT", std::vector<std::uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(half)));
  chunk(out, "IDAT", std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(half), data.end()));
  chunk(out, "IEND", {});
  return out;
}

}  // namespace mirobe::testing
