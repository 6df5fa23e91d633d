/*
 * Checks the PNG decoder and the image commands against pictures made by the test writer.
 * random_picture fills a picture with seeded random samples and, from the same samples, works out
 * the RGBA the decoder should give. The first test runs this over every listed format, both
 * interlace modes, three deflate block kinds and three sizes. Damaged files must be refused, and
 * the shell's image commands must make, read, decode and close images by resource id.
 */
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/shell/builtin_commands.h"
#include "png_writer.h"
#include "shell_fixture.h"

namespace mirobe::testing {
namespace {

using Json = nlohmann::json;

// Scales a sample to 8 bits. A 16-bit sample keeps its high byte, and smaller depths stretch over
// 0..255: at depth 2 the value 1 gives 1 * 255 / 3 = 85 and 3 gives 255. At depth 8 the value is
// unchanged.
std::uint8_t to_8_bits(std::uint32_t value, int depth) {
  return static_cast<std::uint8_t>(depth == 16 ? value >> 8 : value * 255 / ((1u << depth) - 1));
}

struct Format {
  std::uint8_t colour, depth;
  bool transparency;
};

// A picture of random samples, and the RGBA it stands for.
PngPicture random_picture(const Format& f, std::uint32_t width, std::uint32_t height, bool interlaced,
                          std::vector<std::uint8_t>& rgba) {
  // The seed comes from the format and the width only, so a case always gets the same samples and
  // its interlaced and plain variants share them.
  std::mt19937 random(f.colour * 100u + f.depth + width);
  PngPicture p{width, height, f.colour, f.depth, interlaced, {}, {}, {}};
  const int n = png_channels(f.colour);
  // Palette samples stay within the six entries written below: depth 1 allows 0..1, and depths 4
  // and 8 allow 0..5.
  const std::uint32_t max = f.colour == 3 ? std::min(5u, (1u << f.depth) - 1) : (1u << f.depth) - 1;
  for (std::size_t i = 0; i < std::size_t{width} * height * n; ++i) p.samples.push_back(random() % (max + 1));
  if (f.colour == 3) {
    for (int e = 0; e < 6; ++e) p.palette.insert(p.palette.end(), {std::uint8_t(40 * e), std::uint8_t(255 - e), 7});
    if (f.transparency) p.transparency = {0, 128};  // entries 2 and later stay opaque
  } else if (f.transparency) {
    // For non-palette types the key holds one 16-bit big-endian value per channel, taken from the
    // first pixel; for 8-bit samples the high byte is 0.
    for (int c = 0; c < n; ++c) {
      const std::uint32_t key = p.samples[static_cast<std::size_t>(c)];  // the first pixel becomes transparent
      p.transparency.insert(p.transparency.end(), {std::uint8_t(key >> 8), std::uint8_t(key)});
    }
  }
  rgba.clear();
  for (std::size_t px = 0; px < std::size_t{width} * height; ++px) {
    const std::uint32_t* s = &p.samples[px * n];
    if (f.colour == 3) {
      // A palette pixel takes its entry's RGB, and its alpha from tRNS when the index has an entry
      // there, otherwise 255.
      rgba.insert(rgba.end(), {p.palette[s[0] * 3], p.palette[s[0] * 3 + 1], p.palette[s[0] * 3 + 2],
                               s[0] < p.transparency.size() ? p.transparency[s[0]] : std::uint8_t(255)});
      continue;
    }
    const bool grey = f.colour == 0 || f.colour == 4;
    for (int c = 0; c < 3; ++c) rgba.push_back(to_8_bits(s[grey ? 0 : c], f.depth));
    bool keyed = f.transparency;
    // A pixel is keyed only when every channel matches the first pixel's, so the first pixel and
    // any copy of it get alpha 0.
    for (int c = 0; keyed && c < n; ++c) keyed = s[c] == p.samples[static_cast<std::size_t>(c)];
    const bool has_alpha = f.colour == 4 || f.colour == 6;
    rgba.push_back(has_alpha ? to_8_bits(s[n - 1], f.depth) : keyed ? 0 : 255);
  }
  return p;
}

// The 1x1 and 3x7 sizes leave some Adam7 passes empty, and 37 columns leave sub-byte rows with a
// part-filled last byte.
TEST(PngDecoding, EveryColourTypeDepthFilterInterlaceAndBlockKind) {
  const Format formats[] = {{0, 1, false}, {0, 2, false},  {0, 4, true},  {0, 8, true},  {0, 16, true},
                            {2, 8, true},  {2, 16, false}, {3, 1, false}, {3, 4, true},  {3, 8, true},
                            {4, 8, false}, {4, 16, false}, {6, 8, false}, {6, 16, false}};
  int checked = 0;
  for (const Format& f : formats) {
    for (bool interlaced : {false, true}) {
      for (Blocks blocks : {Blocks::stored, Blocks::fixed, Blocks::dynamic}) {
        for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{1, 1}, {3, 7}, {37, 21}}) {
          std::vector<std::uint8_t> expected;
          const auto png = write_png(random_picture(f, w, h, interlaced, expected), blocks);
          const std::vector<std::uint8_t> exact(png.begin(), png.end());  // exactly its size, for the sanitizers
          auto image = platform::decode_png(exact);
          const std::string what = "colour " + std::to_string(f.colour) + " depth " + std::to_string(f.depth) +
                                   (interlaced ? " interlaced " : " ") + std::to_string(w) + "x" + std::to_string(h) +
                                   " blocks " + std::to_string(static_cast<int>(blocks));
          ASSERT_TRUE(image.ok()) << what << ": " << image.error().description;
          EXPECT_EQ(image->width, w) << what;
          EXPECT_EQ(image->height, h) << what;
          EXPECT_EQ(image->rgba, expected) << what;
          ++checked;
        }
      }
    }
  }
  // 14 formats, 2 interlace modes, 3 block kinds and 3 sizes make 252 decodes.
  EXPECT_EQ(checked, 14 * 2 * 3 * 3);
}

TEST(PngDecoding, DamagedStreamsAreRefused) {
  std::vector<std::uint8_t> rgba;
  const auto good = write_png(random_picture({6, 8, false}, 9, 9, false, rgba), Blocks::dynamic);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"signature", good});
  cases.back().bytes[1] = 'Q';
  cases.push_back({"header crc", good});
  // Byte 29 is the first byte of the IHDR CRC: 8 signature bytes, then 4 of length, 4 of type and
  // 13 of header data.
  cases.back().bytes[29] ^= 0xFF;
  // IEND takes the last 12 bytes, so cutting 20 also cuts into the IDAT before it, while cutting
  // 12 drops only IEND.
  cases.push_back({"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 20)});
  cases.push_back({"no end", std::vector<std::uint8_t>(good.begin(), good.end() - 12)});
  for (const Case& c : cases) EXPECT_FALSE(platform::decode_png(c.bytes).ok()) << c.what;

  // A well-formed palette file whose image data holds an out-of-range index.
  PngPicture outside = random_picture({3, 8, false}, 4, 4, false, rgba);
  outside.samples[5] = 200;  // no such palette entry
  EXPECT_FALSE(platform::decode_png(write_png(outside, Blocks::fixed)).ok());
}

TEST_F(ShellTest, ImagesAreMadeReadAndClosedByResourceId) {
  const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  const Json rid = value_of("plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(rid.is_number_unsigned());
  EXPECT_EQ(value_of("plugin:image|size", {{"rid", rid}}), Json({{"width", 2}, {"height", 1}}));
  EXPECT_EQ(value_of("plugin:image|rgba", {{"rid", rid}}), Json(pixels));
  EXPECT_EQ(value_of("plugin:resources|close", {{"rid", rid}}), Json(nullptr));
  // Once the id is closed, both the image commands and a second close refuse it.
  EXPECT_NE(error_of("plugin:image|size", {{"rid", rid}}).find("is invalid"), std::string::npos);
  EXPECT_NE(error_of("plugin:resources|close", {{"rid", rid}}).find("is invalid"), std::string::npos);

  // Each of these is answered with 400: a 3x1 image needs 12 bytes where 8 are given, the width is
  // zero, a value is over 255, or rgba and height are missing.
  for (const Json& bad :
       {Json{{"rgba", pixels}, {"width", 3}, {"height", 1}}, Json{{"rgba", pixels}, {"width", 0}, {"height", 1}},
        Json{{"rgba", {1, 2, 300, 4}}, {"width", 1}, {"height", 1}}, Json{{"width", 1}}}) {
    EXPECT_EQ(call("plugin:image|new", bad).status, 400) << bad;
  }
}

TEST_F(ShellTest, ImagesAreDecodedFromBytesAndFromFiles) {
  std::vector<std::uint8_t> expected;
  const auto png = write_png(random_picture({2, 8, true}, 5, 3, true, expected), Blocks::dynamic);
  const Json from_bytes = value_of("plugin:image|from_bytes", {{"bytes", png}});
  EXPECT_EQ(value_of("plugin:image|rgba", {{"rid", from_bytes}}), Json(expected));

  // Adding the process id keeps test runs going on at the same time from sharing the file.
  const auto path = std::filesystem::temp_directory_path() / ("bridge-image-" + std::to_string(::getpid()) + ".png");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  const Json from_path = value_of("plugin:image|from_path", {{"path", path.string()}});
  EXPECT_NE(from_path, from_bytes);
  EXPECT_EQ(value_of("plugin:image|size", {{"rid", from_path}}), Json({{"width", 5}, {"height", 3}}));
  std::filesystem::remove(path);
  // Reading the removed file fails, and three bytes are not taken for a PNG.
  EXPECT_NE(error_of("plugin:image|from_path", {{"path", path.string()}}).find("cannot read"), std::string::npos);
  EXPECT_NE(error_of("plugin:image|from_bytes", {{"bytes", {1, 2, 3}}}).find("not a PNG"), std::string::npos);
}

}  // namespace
}  // namespace mirobe::testing
