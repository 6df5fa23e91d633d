/*
 * Checks two ACL building blocks: an ordered map and a glob matcher. Text keys iterate in unsigned
 * byte order and 64-bit keys in numeric order. Inserting a key that is already present replaces
 * its value and returns the old one. Glob patterns are compiled once and must match the whole
 * label. The glob cases run as one parameterized test over a table, and malformed bracket
 * expressions must fail to compile.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/acl/glob.h"
#include "platform/acl/ordered_map.h"
#include "row_name.h"

namespace mirobe::acl {
namespace {

// The keys cover several ordering rules: uppercase sorts before lowercase ('C' 0x43 < 'a' 0x61),
// and a proper prefix sorts before its extensions. In "core" < "core-" < "core:app", '-' (0x2D)
// sorts before ':' (0x3A). The key whose first byte is above 0x7F lands last, which holds only
// under unsigned byte comparison.
TEST(OrderedMap, IteratesInUnsignedByteOrderWithProperPrefixFirst) {
  TextMap<int> map;
  for (const char* key :
       {"core:app", "\xC3\xA9", "core", "Core", "core-", "allow-set-icon-as-template", "allow-set-icon", "b"})
    EXPECT_FALSE(map.insert(key, 0).has_value());
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  // "allow-set-icon" precedes "allow-set-icon-as-template" because it is a proper prefix of it.
  const std::vector<std::string> expected{
      "Core", "allow-set-icon", "allow-set-icon-as-template", "b", "core", "core-", "core:app", "\xC3\xA9"};
  EXPECT_EQ(keys, expected);
}

TEST(OrderedMap, InsertingAPresentKeyReplacesAndHandsBackTheOldValue) {
  TextMap<std::string> map;
  EXPECT_EQ(ordered_map_insert(map, "opener", std::string("first")), std::nullopt);
  const auto old = ordered_map_insert(map, "opener", std::string("second"));
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(*old, "first");
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("opener"), "second");
  // Lookups are exact: a key differing only in case, or a prefix of a stored key, gives nullptr.
  EXPECT_EQ(map.find("Opener"), nullptr);
  EXPECT_EQ(map.find("opene"), nullptr);
}

// 1ull << 63 would be negative under a signed comparison, so the order 0, 2^63, UINT64_MAX shows
// the comparison is unsigned.
TEST(OrderedMap, ScopeIdsOrderAsUnsigned64BitNumbers) {
  OrderedMap<std::uint64_t, int> map;
  (void)map.insert(UINT64_MAX, 1);
  (void)map.insert(0, 2);
  (void)map.insert(1ull << 63, 3);
  std::vector<std::uint64_t> ids;
  for (const auto& [id, value] : map) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{0, 1ull << 63, UINT64_MAX}));
}

struct GlobCase {
  const char* pattern;
  const char* label;
  bool matches;
};

// gtest uses this overload to print the parameter in failure output.
void PrintTo(const GlobCase& c, std::ostream* out) { *out << c.pattern << " on " << c.label; }

class GlobMatching : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatching, MatchesTheWholeLabel) {
  const GlobCase& c = GetParam();
  auto pattern = compile_glob(c.pattern);
  ASSERT_TRUE(pattern.ok()) << pattern.error().description;
  EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
  // The compiled pattern keeps its source text unchanged.
  EXPECT_EQ(pattern->text(), c.pattern);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GlobMatching,
    ::testing::Values(
        GlobCase{"main", "main", true}, GlobCase{"main", "Main", false}, GlobCase{"main", "main2", false},
        GlobCase{"main", "mai", false}, GlobCase{"main", "settings", false}, GlobCase{"main", "", false},
        GlobCase{"", "", true}, GlobCase{"*", "", true}, GlobCase{"*", "any/thing", true},
        GlobCase{"ma*", "main", true}, GlobCase{"*in", "main", true}, GlobCase{"m*n", "mn", true},
        GlobCase{"m*n", "main2", false}, GlobCase{"*a*a*", "banana", true}, GlobCase{"*a*a*a*a", "banana", false},
        GlobCase{"m?in", "main", true}, GlobCase{"m?in", "min", false}, GlobCase{"?", "\xC3\xA9", true},
        GlobCase{"??", "\xC3\xA9", false}, GlobCase{"[mn]ain", "nain", true}, GlobCase{"[mn]ain", "pain", false},
        GlobCase{"[!mn]ain", "pain", true}, GlobCase{"[!mn]ain", "main", false}, GlobCase{"[a-z]ain", "Main", false},
        GlobCase{"[A-Za-z]ain", "Main", true}, GlobCase{"[]]", "]", true}, GlobCase{"[!]]", "a", true},
        GlobCase{"a/*", "a/b/c", true}, GlobCase{"*", ".hidden", true}, GlobCase{".*", ".hidden", true},
        GlobCase{"mailto:*", "mailto:someone@example.com", true},
        GlobCase{"https://*", "https://example.com/a/b?c", true}, GlobCase{"https://*", "http://example.com", false},
        GlobCase{"http://*", "https://example.com", false}, GlobCase{"tel:*", "TEL:123", false}),
    test::PrintedRowName());

TEST(Glob, RefusesMalformedPatterns) {
  // Unterminated brackets, and a range whose ends are reversed, must be refused.
  for (const char* text : {"[", "[abc", "ma[in", "[z-a]", "[!"}) {
    auto pattern = compile_glob(text);
    EXPECT_FALSE(pattern.ok()) << text;
  }
}

TEST(Glob, CopiesShareTheCompiledForm) {
  auto pattern = compile_glob("ma?n");
  ASSERT_TRUE(pattern.ok());
  const GlobPattern copy = *pattern;
  EXPECT_TRUE(copy.matches("main"));
  // A default-constructed pattern matches nothing, not even "". This differs from the compiled ""
  // pattern, which matches "".
  EXPECT_FALSE(GlobPattern().matches(""));
}

}  // namespace
}  // namespace mirobe::acl
