/*
 * Tests the table of embedded pages. Each entry stores a path and brotli-compressed bytes.
 * find_asset decodes an entry only for an exact path match, and gives nothing when the stream is
 * cut, altered or followed by extra bytes. list_assets hands back the stored bytes undecoded. A
 * separate test checks validate_window_icon's byte-count rule.
 */
#include <gtest/gtest.h>

#include <string>

#include "brotli_fixture.h"
#include "platform/shell/context.h"

namespace mirobe::platform {
namespace {

std::string page_text(std::size_t size) {
  std::string text = "<!doctype html><html><body>";
  // Adds numbered CRLF lines until the length reaches size, so the page ends somewhat past size,
  // at the end of the line that crossed it.
  for (std::size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

class AssetTable : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = page_text(100000);
    stored_ = testing::brotli_compress(page_);
    entries_[0] = {"/index.html", stored_};
    // The table views entries_, whose entry views stored_; both must live as long as table_, which
    // the fixture guarantees by owning all three.
    table_.entries = entries_;
  }
  std::string page_;
  std::vector<std::uint8_t> stored_;
  AssetEntry entries_[1];
  EmbeddedAssetTable table_;
};

TEST_F(AssetTable, FindsThePageByItsExactKeyOnly) {
  auto found = table_.find_asset("/index.html");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(std::string(found->begin(), found->end()), page_);
  for (std::string_view key : {"/INDEX.HTML", "index.html", "/index.html/", "/index.htm", "", "/"}) {
    EXPECT_FALSE(table_.find_asset(key).has_value()) << key;
  }
}

TEST_F(AssetTable, GivesNothingForACutOrCorruptStream) {
  // Empty, one byte, half and all but the last byte: each is a prefix of a valid stream, and none
  // may decode.
  for (std::size_t keep : {std::size_t{0}, std::size_t{1}, stored_.size() / 2, stored_.size() - 1}) {
    std::vector<std::uint8_t> cut(stored_.begin(), stored_.begin() + static_cast<std::ptrdiff_t>(keep));
    AssetEntry entry{"/index.html", cut};
    EmbeddedAssetTable table;
    table.entries = std::span<const AssetEntry>(&entry, 1);
    EXPECT_FALSE(table.find_asset("/index.html").has_value()) << "kept " << keep;
  }
  std::vector<std::uint8_t> corrupt = stored_;
  // Flipping every bit of one middle byte damages the stream while keeping its length.
  corrupt[corrupt.size() / 2] ^= 0xFF;
  std::vector<std::uint8_t> trailing = stored_;
  // A complete stream followed by one extra zero byte must also be refused, so decoding has to
  // consume the input exactly.
  trailing.push_back(0);
  for (const auto* bytes : {&corrupt, &trailing}) {
    AssetEntry entry{"/index.html", *bytes};
    EmbeddedAssetTable table;
    table.entries = std::span<const AssetEntry>(&entry, 1);
    EXPECT_FALSE(table.find_asset("/index.html").has_value());
  }
}

TEST_F(AssetTable, ListsItsPagesUndecodedAndHasNoPolicyHashes) {
  const auto listed = table_.list_assets();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].path, "/index.html");
  // Equal pointers show list_assets returns a view of the stored bytes themselves, not a decoded
  // or copied buffer.
  EXPECT_EQ(listed[0].stored.data(), stored_.data());
  EXPECT_TRUE(table_.page_csp_hashes("/index.html").empty());
  EXPECT_TRUE(table_.page_csp_hashes("/missing").empty());
}

TEST(WindowIconCheck, RefusesZeroSizesAndWrongByteCounts) {
  const std::vector<std::uint8_t> pixels(4 * 32 * 32, 0xFF);
  struct Case {
    std::size_t bytes;
    std::uint32_t width, height;
    bool valid;
  };
  for (const Case& c :
       {Case{4096, 32, 32, true}, Case{4095, 32, 32, false}, Case{4100, 32, 32, false}, Case{0, 0, 0, false},
        Case{4096, 0, 32, false}, Case{4096, 32, 0, false}, Case{4096, 64, 16, true}, Case{2048, 32, 16, true}}) {
    WindowIcon icon{std::span<const std::uint8_t>(pixels.data(), c.bytes), c.width, c.height};
    // The rule is four bytes per pixel and no zero side. 32x32 and 64x16 both need 4096 bytes and
    // 32x16 needs 2048, while 4095 and 4100 miss by one or four. A zero width or height is refused
    // even with 4096 bytes.
    EXPECT_EQ(validate_window_icon(icon).ok(), c.valid) << c.bytes << " " << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace mirobe::platform
