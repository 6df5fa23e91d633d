// The PNG reader of the image commands (ISO/IEC 15948): chunks with their CRC, the five row
// filters and Adam7 interlacing, every colour type and bit depth, turned into 8-bit RGBA.
#include <array>

#include "platform/shell/builtin_commands.h"

namespace mirobe::platform {
namespace {

// More than any window icon or picture a page hands over needs; guards the allocation.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 26;

struct Header {
  std::uint32_t width = 0, height = 0;
  std::uint8_t depth = 0, colour = 0, interlace = 0;
};

// What read_chunks collects: PLTE and tRNS payloads as raw bytes, and every IDAT payload joined in
// stream order into one zlib stream.
struct Chunks {
  Header header;
  std::vector<std::uint8_t> palette, transparency, data;
};

// Big-endian, as PNG stores its integers; the caller must make sure four bytes exist at `at`.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  // The 256-entry lookup table is built once, on first call, by running each byte value through
  // eight shift-and-xor steps.
  static const auto table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Samples per pixel; an indexed pixel (type 3) is one palette index. Unknown types give 0, but
// read_header rejects them first.
int channels(std::uint8_t colour) {
  switch (colour) {
    case 0: case 3: return 1;
    case 4: return 2;
    case 2: return 3;
    case 6: return 4;
    default: return 0;
  }
}

bool valid_depth(std::uint8_t colour, std::uint8_t depth) {
  switch (colour) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: case 4: case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

Result<Header> read_header(std::span<const std::uint8_t> data) {
  if (data.size() != 13) return make_error("the PNG header is damaged");
  // Bytes 8, 9 and 12 are depth, colour type and interlace method; bytes 10 and 11 are only
  // checked below.
  Header header{read_u32(data, 0), read_u32(data, 4), data[8], data[9], data[12]};
  if (header.width == 0 || header.height == 0) return make_error("the PNG image is empty");
  // Multiplied in 64 bits so 65535 by 65535 cannot overflow; 2^26 pixels caps the RGBA buffer at
  // 256 MiB.
  if (std::uint64_t{header.width} * header.height > kMaxPixels) return make_error("the PNG image is too large");
  if (!valid_depth(header.colour, header.depth) || data[10] != 0 || data[11] != 0 || header.interlace > 1) {
    return make_error("the PNG header is damaged");
  }
  return header;
}

// A repeated PLTE or tRNS replaces the earlier one, while IDAT payloads append.
Status take_chunk(Chunks& chunks, std::string_view type, std::span<const std::uint8_t> data, bool& seen_header) {
  if (type == "IHDR") {
    auto header = read_header(data);
    if (!header) return header.error();
    chunks.header = *header;
    seen_header = true;
    return {};
  }
  // Any chunk before IHDR fails, so the header is known before anything depends on it.
  if (!seen_header) return make_error("the PNG stream does not start with its header");
  // An unknown type starting with an uppercase letter is a critical chunk in PNG and fails;
  // unknown lowercase ones are skipped.
  if (type == "PLTE") chunks.palette.assign(data.begin(), data.end());
  else if (type == "tRNS") chunks.transparency.assign(data.begin(), data.end());
  else if (type == "IDAT") chunks.data.insert(chunks.data.end(), data.begin(), data.end());
  else if (type[0] >= 'A' && type[0] <= 'Z') return make_error("unsupported PNG chunk " + std::string(type));
  return {};
}

Result<Chunks> read_chunks(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() < 8 || !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) {
    return make_error("the image is not a PNG image");
  }
  Chunks chunks;
  bool seen_header = false;
  for (std::size_t at = 8;;) {
    // Each chunk needs 12 bytes beyond its payload: length, type and checksum. `at` never passes
    // the end, so the subtraction cannot wrap.
    if (bytes.size() - at < 12) return make_error("the PNG stream ends early");
    const std::uint32_t length = read_u32(bytes, at);
    // Compared against the room left instead of adding to `at`, so a huge length cannot overflow:
    // at 8 in a 33-byte stream, 13 bytes fit, exactly an IHDR.
    if (length > bytes.size() - at - 12) return make_error("the PNG stream ends early");
    const auto typed = bytes.subspan(at + 4, length + 4);
    // The checksum covers the type and payload but not the length field.
    if (crc32(typed) != read_u32(bytes, at + 8 + length)) return make_error("a PNG chunk fails its checksum");
    const std::string_view type(reinterpret_cast<const char*>(typed.data()), 4);
    // Bytes after IEND are never read; a stream without IEND ends in the ends-early error.
    if (type == "IEND") break;
    if (auto taken = take_chunk(chunks, type, typed.subspan(4), seen_header); !taken) return taken.error();
    at += 12 + length;
  }
  if (!seen_header || chunks.data.empty()) return make_error("the PNG stream holds no image data");
  if (chunks.header.colour == 3 && (chunks.palette.empty() || chunks.palette.size() % 3 != 0)) {
    return make_error("the PNG palette is missing or damaged");
  }
  return chunks;
}

struct Pass {
  std::uint32_t x0, y0, dx, dy;
};
constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass kWhole[] = {{0, 0, 1, 1}};

std::uint32_t pass_extent(std::uint32_t full, std::uint32_t start, std::uint32_t step) {
  // Counts start, start+step, … below full, rounded up: width 13, start 4, step 8 gives 2 (columns
  // 4 and 12); width 4 gives 0.
  return full > start ? (full - start + step - 1) / step : 0;
}

std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  // Picks whichever of left, above and upper-left is nearest a+b-c, preferring left, then above,
  // on ties.
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the row filters in place; `rows` holds each row's filter byte and its bytes.
Status unfilter(std::span<std::uint8_t> rows, std::size_t row_bytes, std::size_t height, std::size_t stride) {
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* row = rows.data() + y * (row_bytes + 1) + 1;
    // Rows are restored top to bottom, so the row above is already unfiltered when used; the first
    // row sees zeros.
    const std::uint8_t* above = y == 0 ? nullptr : row - (row_bytes + 1);
    const std::uint8_t filter = row[-1];
    if (filter > 4) return make_error("the PNG image data uses an unknown filter");
    for (std::size_t i = 0; i < row_bytes; ++i) {
      // a, b and c are the same byte of the left, upper and upper-left pixel, zero outside; with
      // stride 6 (16-bit RGB), byte 6 pairs with byte 0.
      const int a = i >= stride ? row[i - stride] : 0;
      const int b = above != nullptr ? above[i] : 0;
      const int c = above != nullptr && i >= stride ? above[i - stride] : 0;
      // Filters 0 to 4 are None, Sub, Up, Average (floored) and Paeth.
      const int add = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? paeth(a, b, c) : 0;
      // The cast wraps the sum modulo 256, as the filters require.
      row[i] = static_cast<std::uint8_t>(row[i] + add);
    }
  }
  return {};
}

// Sample `index` of a row, at the image's bit depth.
std::uint32_t sample(const std::uint8_t* row, std::size_t index, int depth) {
  if (depth == 16) return (std::uint32_t{row[index * 2]} << 8) | row[index * 2 + 1];
  if (depth == 8) return row[index];
  const std::size_t bit = index * static_cast<std::size_t>(depth);
  // Sub-byte samples are packed from the high bit down: depth 2, index 5 is bit 10, so byte 1
  // shifted right by 4 and masked with 3.
  return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

std::uint8_t to_8_bits(std::uint32_t value, int depth) {
  if (depth == 16) return static_cast<std::uint8_t>(value >> 8);
  // Stretches to the full range: at depth 4, 7 becomes 7*255/15 = 119; 16-bit samples keep their
  // high byte.
  return static_cast<std::uint8_t>(value * 255 / ((1u << depth) - 1));
}

Status put_pixel(const Chunks& chunks, const std::uint8_t* row, std::uint32_t x, std::uint8_t* out) {
  const Header& h = chunks.header;
  const int n = channels(h.colour);
  std::array<std::uint32_t, 4> raw{};
  for (int c = 0; c < n; ++c) raw[static_cast<std::size_t>(c)] = sample(row, std::size_t{x} * n + c, h.depth);
  const auto& t = chunks.transparency;
  // Greyscale and RGB tRNS hold 16-bit keys; a missing one gives ~0u, which no sample can equal,
  // so the pixel stays opaque.
  auto key = [&](std::size_t i) { return t.size() >= 2 * i + 2 ? (std::uint32_t{t[2 * i]} << 8) | t[2 * i + 1] : ~0u; };
  switch (h.colour) {
    case 3: {
      if (std::size_t{raw[0]} * 3 >= chunks.palette.size()) return make_error("a PNG pixel is outside its palette");
      std::copy_n(chunks.palette.begin() + raw[0] * 3, 3, out);
      // Indexed tRNS holds one alpha per palette entry; entries past its end are opaque.
      out[3] = raw[0] < t.size() ? t[raw[0]] : 255;
      return {};
    }
    case 0: case 4:
      out[0] = out[1] = out[2] = to_8_bits(raw[0], h.depth);
      out[3] = h.colour == 4 ? to_8_bits(raw[1], h.depth) : raw[0] == key(0) ? 0 : 255;
      return {};
    // Colour types 2 and 6: alpha from the fourth sample, or 0 only where all three keys match.
    default:
      for (std::size_t c = 0; c < 3; ++c) out[c] = to_8_bits(raw[c], h.depth);
      out[3] = h.colour == 6 ? to_8_bits(raw[3], h.depth)
                             : raw[0] == key(0) && raw[1] == key(1) && raw[2] == key(2) ? 0 : 255;
      return {};
  }
}

}  // namespace

Result<ImageResource> decode_png(std::span<const std::uint8_t> bytes) {
  auto chunks = read_chunks(bytes);
  if (!chunks) return chunks.error();
  const Header& h = chunks->header;
  const std::size_t bits = static_cast<std::size_t>(channels(h.colour)) * h.depth;
  // Bytes per pixel for the filters, at least 1 for sub-byte depths.
  const std::size_t stride = std::max<std::size_t>(1, bits / 8);
  const std::span<const Pass> passes = h.interlace != 0 ? std::span<const Pass>(kAdam7) : std::span<const Pass>(kWhole);
  std::size_t expected = 0;
  for (const Pass& p : passes) {
    const std::size_t w = pass_extent(h.width, p.x0, p.dx), rows = pass_extent(h.height, p.y0, p.dy);
    // Each row adds one filter byte: 3x2 8-bit RGB without interlacing has 9-byte rows, so 2*(9+1)
    // = 20 bytes.
    if (w != 0) expected += rows * ((w * bits + 7) / 8 + 1);
  }
  auto data = inflate_zlib(chunks->data, expected);
  if (!data) return data.error();
  // Any other size fails, so every later subspan stays inside the data.
  if (data->size() != expected) return make_error("the PNG image data is shorter than its header says");

  ImageResource image;
  image.width = h.width;
  image.height = h.height;
  image.rgba.assign(std::size_t{h.width} * h.height * 4, 0);
  std::size_t offset = 0;
  for (const Pass& p : passes) {
    const std::uint32_t w = pass_extent(h.width, p.x0, p.dx), rows = pass_extent(h.height, p.y0, p.dy);
    if (w == 0 || rows == 0) continue;
    const std::size_t row_bytes = (w * bits + 7) / 8;
    const auto block = std::span<std::uint8_t>(*data).subspan(offset, rows * (row_bytes + 1));
    if (auto done = unfilter(block, row_bytes, rows, stride); !done) return done.error();
    for (std::uint32_t y = 0; y < rows; ++y) {
      const std::uint8_t* row = block.data() + y * (row_bytes + 1) + 1;
      for (std::uint32_t x = 0; x < w; ++x) {
        // Maps pass coordinates back to the image: in Adam7's second pass (x0 4, dx 8), pass
        // column 1 is image column 12.
        const std::size_t at = (std::size_t{p.y0 + y * p.dy} * h.width + p.x0 + x * p.dx) * 4;
        if (auto put = put_pixel(*chunks, row, x, image.rgba.data() + at); !put) return put.error();
      }
    }
    // Passes follow each other in the inflated data, in Adam7 order.
    offset += block.size();
  }
  return image;
}

}  // namespace mirobe::platform
