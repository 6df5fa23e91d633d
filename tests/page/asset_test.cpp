// The generated icon files and the start page file, checked as the build and
// the bundlers will read them.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// Paths are taken relative to MIROBE_SOURCE_DIR and read in binary. A missing file gives empty
// bytes, which the callers' size checks catch.
Bytes read_file(const std::string& relative) {
  std::ifstream in(std::string(MIROBE_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes with the most significant first; for example, 00 00 01 00 gives 256. at()
// throws when the bytes run short.
std::uint32_t big_endian(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

std::uint32_t little_endian(const Bytes& bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  // Walks from the highest byte down so that the lowest ends up least significant; for example,
  // width 2 over 01 00 gives 1.
  for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

struct PngHeader {
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = 0, interlace = 0;
};

// Checks the 8-byte PNG signature and that the first chunk type is IHDR. It then reads the IHDR
// fields at their fixed offsets: width at 16, height at 20, bit depth at 24, colour type at 25 and
// interlace at 28.
PngHeader png_header(const Bytes& png) {
  EXPECT_EQ(png.substr(0, 8), Bytes("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  return {big_endian(png, 16), big_endian(png, 20), png.at(24), png.at(25), png.at(28)};
}

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// The loader keeps ownership of its pixbuf, so a reference is taken before the loader is released.
// The result is empty if writing or closing failed.
Pixbuf decode(const Bytes& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return Pixbuf(pixbuf);
}

// Pixels as rows of RGBA bytes without padding.
Bytes rgba_pixels(const GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guint8* data = gdk_pixbuf_read_pixels(pixbuf);
  Bytes pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guint8* p = data + y * stride + x * (alpha ? 4 : 3);
      pixels.append({static_cast<char>(p[0]), static_cast<char>(p[1]), static_cast<char>(p[2]),
                     static_cast<char>(alpha ? p[3] : 255)});
    }
  }
  return pixels;
}

struct PixelCounts {
  std::size_t opaque = 0, transparent = 0, orange = 0, white = 0, total = 0;
};

PixelCounts count_pixels(const Bytes& rgba) {
  PixelCounts counts;
  // Steps four bytes at a time and ignores a trailing partial pixel. One pixel can count as both
  // opaque and white, and white ignores alpha.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(rgba[i + k]); };
    counts.total++;
    counts.opaque += at(3) == 255;
    counts.transparent += at(3) == 0;
    counts.orange += at(0) == 0xE8 && at(1) == 0x5D && at(2) == 0x26;
    counts.white += at(0) == 255 && at(1) == 255 && at(2) == 255;
  }
  return counts;
}

// Each file, including the 256-pixel @2x one, must be 8-bit, non-interlaced RGBA. Every pixel must
// be opaque, more than a third must match the orange triple, at least one must be white, and the
// top-left pixel must be that orange.
TEST(IconFiles, EverySizeIsAnOpaqueRgbaPngWithTheWhiteEmblemOnOrange) {
  struct Case {
    const char* path;
    std::uint32_t size;
  };
  const Case cases[] = {{"icons/16x16.png", 16},    {"icons/24x24.png", 24},      {"icons/32x32.png", 32},
                        {"icons/48x48.png", 48},    {"icons/64x64.png", 64},      {"icons/128x128.png", 128},
                        {"icons/256x256.png", 256}, {"icons/128x128@2x.png", 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Bytes png = read_file(c.path);
    ASSERT_GT(png.size(), 33u);
    const PngHeader header = png_header(png);
    EXPECT_EQ(header.width, c.size);
    EXPECT_EQ(header.height, c.size);
    EXPECT_EQ(header.bit_depth, 8);
    EXPECT_EQ(header.colour_type, 6) << "RGBA";
    EXPECT_EQ(header.interlace, 0);
    const Pixbuf pixbuf = decode(png);
    ASSERT_TRUE(pixbuf);
    const Bytes pixels = rgba_pixels(pixbuf.get());
    const PixelCounts counts = count_pixels(pixels);
    EXPECT_EQ(counts.opaque, counts.total);
    EXPECT_GT(counts.orange, counts.total / 3) << "the ground";
    EXPECT_GT(counts.white, 0u) << "the emblem";
    EXPECT_EQ(pixels.substr(0, 4), "\xE8\x5D\x26\xFF") << "corner";
  }
}

TEST(IconFiles, WindowIconBytesAreTheDecoded32PixelImage) {
  const Bytes raw = read_file("icons/window_icon.rgba");
  // 32 × 32 pixels at 4 bytes each gives 4096 bytes.
  ASSERT_EQ(raw.size(), 4u * 32 * 32);
  const Pixbuf pixbuf = decode(read_file("icons/32x32.png"));
  ASSERT_TRUE(pixbuf);
  EXPECT_TRUE(raw == rgba_pixels(pixbuf.get()));
}

// An ICO file starts with a 6-byte header (reserved 0, type 1, count), followed by 16-byte
// directory entries. Entry i starts at 6 + 16i, so the 256-pixel one is at 86.
TEST(IconFiles, IcoHoldsTheSixPngImagesInGroupOrder) {
  const Bytes ico = read_file("icons/icon.ico");
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  EXPECT_EQ(little_endian(ico, 0, 2), 0u);
  EXPECT_EQ(little_endian(ico, 2, 2), 1u) << "icon type";
  ASSERT_EQ(little_endian(ico, 4, 2), 6u);
  const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(sizes[i]);
    const std::size_t entry = 6 + 16 * i;
    // Width and height take one byte each, so 256 is written as 0.
    const std::uint32_t side = sizes[i] == 256 ? 0 : sizes[i];
    EXPECT_EQ(little_endian(ico, entry, 1), side);
    EXPECT_EQ(little_endian(ico, entry + 1, 1), side);
    EXPECT_EQ(little_endian(ico, entry + 4, 2), 1u) << "planes";
    EXPECT_EQ(little_endian(ico, entry + 6, 2), 32u) << "bits per pixel";
    const std::uint32_t length = little_endian(ico, entry + 8, 4), offset = little_endian(ico, entry + 12, 4);
    // Widened to size_t so that offset plus length cannot wrap before the bound check.
    ASSERT_LE(std::size_t{offset} + length, ico.size());
    const std::string name = std::to_string(sizes[i]) + "x" + std::to_string(sizes[i]) + ".png";
    // Each embedded image must be byte-for-byte the PNG file of that size.
    EXPECT_TRUE(ico.substr(offset, length) == read_file("icons/" + name)) << name;
  }
}

TEST(IconFiles, IcnsEntriesArePngsOfTheirTypesSize) {
  const Bytes icns = read_file("icons/icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(icns.substr(0, 4), "icns");
  // The length after the "icns" tag counts the whole file.
  EXPECT_EQ(big_endian(icns, 4), icns.size());
  const std::vector<std::pair<std::string, std::uint32_t>> types = {
      {"icp4", 16},  {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256},
      {"ic09", 512}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512}};
  std::size_t at = 8, seen = 0;
  while (at + 8 <= icns.size()) {
    const std::string type = icns.substr(at, 4);
    // Each entry is a 4-byte type and a 4-byte length that includes those 8 bytes, followed by PNG
    // data.
    const std::uint32_t length = big_endian(icns, at + 4);
    ASSERT_GE(length, 8u);
    ASSERT_LE(at + length, icns.size());
    std::uint32_t expected = 0;
    // Keeps the size of the matching type; an unknown type leaves 0.
    for (const auto& [name, size] : types) expected = name == type ? size : expected;
    EXPECT_NE(expected, 0u) << "unknown entry " << type;
    const PngHeader header = png_header(icns.substr(at + 8, length - 8));
    EXPECT_EQ(header.width, expected) << type;
    EXPECT_EQ(header.height, expected) << type;
    at += length;
    ++seen;
  }
  // Entries must end exactly at the end of the file, and all ten types must appear.
  EXPECT_EQ(at, icns.size());
  EXPECT_EQ(seen, types.size());
}

TEST(StartPageFile, IsUtf8WithCrlfLinesAndLoadsNothingFromTheNetwork) {
  const Bytes page = read_file("dist/index.html");
  ASSERT_FALSE(page.empty());
  EXPECT_TRUE(g_utf8_validate(page.data(), static_cast<gssize>(page.size()), nullptr));
  EXPECT_EQ(page.rfind("<!doctype html>\r\n<html lang=\"pt-BR\">\r\n", 0), 0u);
  // Every line feed must follow a carriage return, and every carriage return must precede a line
  // feed.
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\n') {
      ASSERT_TRUE(i > 0 && page[i - 1] == '\r') << "bare line feed at " << i;
    }
    if (page[i] == '\r') {
      ASSERT_TRUE(i + 1 < page.size() && page[i + 1] == '\n') << "bare carriage return at " << i;
    }
  }
  EXPECT_EQ(page.find("://"), std::string::npos) << "an address outside the page";
  const std::string placeholder = "location.replace(\"@PANEL_PAGE_URL@\")";
  const auto first = page.find(placeholder);
  EXPECT_NE(first, std::string::npos);
  // The placeholder must appear inside location.replace, and no further placeholder may follow it.
  EXPECT_EQ(page.find("@PANEL_PAGE_URL@", first + placeholder.size()), std::string::npos);
}

TEST(StartPageFile, InlineImagesHaveTheirSizesAndColourTypes) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    int colour_type;  // 4 grey with alpha, 6 RGBA
  };
  const Case cases[] = {{"rider", 1100, 806, 4}, {"logo", 1200, 674, 6}};
  const Bytes page = read_file("dist/index.html");
  const std::string prefix = "data:image/png;base64,";
  std::size_t at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    at = page.find(prefix, at);
    ASSERT_NE(at, std::string::npos);
    at += prefix.size();
    // The base64 text runs to the next double quote; without one, substr takes the rest of the
    // page.
    const std::string encoded = page.substr(at, page.find('"', at) - at);
    gsize length = 0;
    // g_base64_decode allocates the result, which is copied into Bytes and then freed.
    guchar* decoded = g_base64_decode(encoded.c_str(), &length);
    const Bytes png(reinterpret_cast<const char*>(decoded), length);
    g_free(decoded);
    const PngHeader header = png_header(png);
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(header.bit_depth, 8);
    EXPECT_EQ(header.colour_type, c.colour_type);
    EXPECT_EQ(header.interlace, 0);
    const Pixbuf pixbuf = decode(png);
    ASSERT_TRUE(pixbuf);
    const PixelCounts counts = count_pixels(rgba_pixels(pixbuf.get()));
    // For the 1100 × 806 image, this means more than 221650 transparent and more than 44330 opaque
    // pixels of 886600. Every pixel must be white in RGB, with only alpha varying.
    EXPECT_GT(counts.transparent, counts.total / 4) << "transparent ground";
    EXPECT_GT(counts.opaque, counts.total / 20) << "the drawing";
    EXPECT_EQ(counts.white, counts.total) << "white, whatever the coverage";
  }
  // Searching on from the second image's data, no third data URI may appear.
  EXPECT_EQ(page.find(prefix, at), std::string::npos) << "only two images";
}

}  // namespace
