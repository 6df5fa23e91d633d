// PNG decoding through libpng: every colour type, depth and interlacing, into 8-bit RGBA.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/base/shared_library.h"
#include "platform/shell/builtin_commands.h"

namespace mirobe::platform {
namespace {

// libpng's functions, from the library opened when the first image is decoded.
#define MIROBE_PNG_FUNCTIONS(X)     \
  X(png_get_io_ptr)                 \
  X(png_error)                      \
  X(png_longjmp)                    \
  X(png_get_color_type)             \
  X(png_set_packing)                \
  X(png_set_interlace_handling)     \
  X(png_read_update_info)           \
  X(png_get_bit_depth)              \
  X(png_set_expand_gray_1_2_4_to_8) \
  X(png_get_valid)                  \
  X(png_set_tRNS_to_alpha)          \
  X(png_set_strip_16)               \
  X(png_set_gray_to_rgb)            \
  X(png_set_add_alpha)              \
  X(png_get_PLTE)                   \
  X(png_get_tRNS)                   \
  X(png_sig_cmp)                    \
  X(png_create_read_struct)         \
  X(png_create_info_struct)         \
  X(png_set_longjmp_fn)             \
  X(png_destroy_read_struct)        \
  X(png_set_read_fn)                \
  X(png_set_benign_errors)          \
  X(png_read_info)                  \
  X(png_get_image_width)            \
  X(png_get_image_height)           \
  X(png_read_image)                 \
  X(png_read_end)

struct LibPng {
#define MIROBE_PNG_MEMBER(name) decltype(&::name) name;
  MIROBE_PNG_FUNCTIONS(MIROBE_PNG_MEMBER)
#undef MIROBE_PNG_MEMBER
};

const LibPng* load_libpng() {
  static const std::optional<LibPng> functions = []() -> std::optional<LibPng> {
    static SharedLibrary library(MIROBE_PNG_LIBRARY);
    LibPng found{};
    bool complete = true;
#define MIROBE_PNG_FIND(name)                          \
  found.name = MIROBE_LIBRARY_FUNCTION(library, name); \
  complete = complete && found.name != nullptr;
    MIROBE_PNG_FUNCTIONS(MIROBE_PNG_FIND)
#undef MIROBE_PNG_FIND
    if (!complete) return std::nullopt;
    return found;
  }();
  return functions ? &*functions : nullptr;
}

// Only after decode_png has loaded them.
const LibPng& libpng() { return *load_libpng(); }

constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 26;  // 256 MiB of RGBA at most

struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  std::string error;
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<Reader*>(libpng().png_get_io_ptr(png));
  if (reader->bytes.size() - reader->at < length) libpng().png_error(png, "the PNG stream ends early");
  std::memcpy(out, reader->bytes.data() + reader->at, length);
  reader->at += length;
}

void on_error(png_structp png, png_const_charp message) {
  static_cast<Reader*>(libpng().png_get_io_ptr(png))->error = message;
  libpng().png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Expands every form to 8-bit RGBA; 16-bit samples keep their high byte.
void request_rgba(png_structp png, png_infop info) {
  const int colour = libpng().png_get_color_type(png, info);
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    libpng().png_set_packing(png);  // one index per byte; the indices are mapped below, where they are checked
    libpng().png_set_interlace_handling(png);
    libpng().png_read_update_info(png, info);
    return;
  }
  if (colour == PNG_COLOR_TYPE_GRAY && libpng().png_get_bit_depth(png, info) < 8)
    libpng().png_set_expand_gray_1_2_4_to_8(png);
  if (libpng().png_get_valid(png, info, PNG_INFO_tRNS)) libpng().png_set_tRNS_to_alpha(png);
  if (libpng().png_get_bit_depth(png, info) == 16) libpng().png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) libpng().png_set_gray_to_rgb(png);
  if ((colour & PNG_COLOR_MASK_ALPHA) == 0) libpng().png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  libpng().png_set_interlace_handling(png);
  libpng().png_read_update_info(png, info);
}

// Maps one byte per index, read into the start of each row, to RGBA in place (from the end).
bool map_palette(png_structp png, png_infop info, ImageResource& image) {
  png_colorp palette = nullptr;
  int palette_size = 0;
  libpng().png_get_PLTE(png, info, &palette, &palette_size);
  png_bytep alpha = nullptr;
  int alpha_count = 0;
  if (libpng().png_get_valid(png, info, PNG_INFO_tRNS)) libpng().png_get_tRNS(png, info, &alpha, &alpha_count, nullptr);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    std::uint8_t* row = image.rgba.data() + std::size_t{y} * image.width * 4;
    for (std::uint32_t x = image.width; x-- > 0;) {
      const int index = row[x];
      if (index >= palette_size) return false;
      row[x * 4] = palette[index].red;
      row[x * 4 + 1] = palette[index].green;
      row[x * 4 + 2] = palette[index].blue;
      row[x * 4 + 3] = index < alpha_count ? alpha[index] : 0xFF;
    }
  }
  return true;
}

}  // namespace

Result<ImageResource> decode_png(std::span<const std::uint8_t> bytes) {
  if (load_libpng() == nullptr) return make_error("the PNG decoder cannot be loaded: " MIROBE_PNG_LIBRARY);
  if (bytes.size() < 8 || libpng().png_sig_cmp(bytes.data(), 0, 8) != 0)
    return make_error("the image is not a PNG image");
  Reader reader{bytes, 0, {}};
  png_structp png = libpng().png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, on_error, on_warning);
  if (png == nullptr) return make_error("the PNG decoder could not start");
  png_infop info = libpng().png_create_info_struct(png);
  // libpng reports errors by jumping back to the setjmp below: what the decoding fills lives behind
  // a pointer that is set before it, so no local changes value across the jump.
  struct Decoding {
    ImageResource image;
    std::vector<png_bytep> rows;
  };
  const auto decoding = std::make_unique<Decoding>();
  if (setjmp(*libpng().png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf))) != 0) {
    libpng().png_destroy_read_struct(&png, &info, nullptr);
    return make_error(reader.error.empty() ? "the PNG stream is damaged" : reader.error);
  }
  libpng().png_set_read_fn(png, &reader, read_bytes);
  libpng().png_set_benign_errors(png, 0);  // a bad checksum is an error, not a warning
  libpng().png_read_info(png, info);
  const std::uint32_t width = libpng().png_get_image_width(png, info);
  const std::uint32_t height = libpng().png_get_image_height(png, info);
  if (std::uint64_t{width} * height > kMaxPixels) libpng().png_error(png, "the PNG image is too large");
  const bool indexed = libpng().png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
  request_rgba(png, info);
  ImageResource& image = decoding->image;
  image.width = width;
  image.height = height;
  image.rgba.resize(std::size_t{width} * height * 4);
  decoding->rows.resize(height);
  for (std::uint32_t y = 0; y < height; ++y) decoding->rows[y] = image.rgba.data() + std::size_t{y} * width * 4;
  libpng().png_read_image(png, decoding->rows.data());
  libpng().png_read_end(png, nullptr);
  // libpng would paint an index outside the palette black; such a stream is damaged.
  if (indexed && !map_palette(png, info, image)) libpng().png_error(png, "a PNG pixel is outside its palette");
  libpng().png_destroy_read_struct(&png, &info, nullptr);
  return std::move(decoding->image);
}

}  // namespace mirobe::platform
