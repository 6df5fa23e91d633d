/*
 * Checks that parse_semantic_version splits a version text into its numbers, pre-release and build
 * parts, and that to_string writes an accepted text back byte for byte. One test reads the
 * program's own version. A parameterised table sends each text either to a round trip or to a
 * failure whose description must begin with the expected words.
 */
#include "platform/base/semver.h"

#include <gtest/gtest.h>

#include "row_name.h"

namespace mirobe {
namespace {

// The program's version has a zero major number and no pre-release or build parts, so both lists
// must come back empty.
TEST(SemanticVersion, ParsesAndWritesBackTheProgramVersion) {
  auto version = parse_semantic_version("0.2.1");
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(version->major, 0u);
  EXPECT_EQ(version->minor, 2u);
  EXPECT_EQ(version->patch, 1u);
  EXPECT_TRUE(version->pre_release.empty());
  EXPECT_TRUE(version->build_metadata.empty());
  EXPECT_EQ(to_string(*version), "0.2.1");
}

struct Case {
  const char* text;
  // A non-null value only has to start the error description; the full text may go on with more
  // detail.
  const char* error;  // nullptr: parses and writes back unchanged
};

// Prints only the input text, so a failing row is shown by its version string rather than by raw
// bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.text; }

class SemanticVersionCases : public ::testing::TestWithParam<Case> {};

TEST_P(SemanticVersionCases, ParseOrFail) {
  const Case& c = GetParam();
  auto version = parse_semantic_version(c.text);
  if (c.error == nullptr) {
    ASSERT_TRUE(version.ok()) << version.error().description;
    EXPECT_EQ(to_string(*version), c.text);
  } else {
    ASSERT_FALSE(version.ok()) << c.text;
    // rfind at position 0 can only match at the very start, so a result of 0 means the description
    // begins with c.error.
    EXPECT_EQ(version.error().description.rfind(c.error, 0), 0u) << version.error().description;
  }
}

// Leading zeros are refused in numbers and numeric pre-release identifiers, but allowed in build
// metadata and alphanumeric identifiers ("0a", "00a"). 18446744073709551615 is the largest 64-bit
// unsigned value and parses; one more overflows the major number.
INSTANTIATE_TEST_SUITE_P(
    Table, SemanticVersionCases,
    ::testing::Values(Case{"0.02.1", "invalid leading zero in minor version number"},
                      Case{"0.2", "unexpected end of input while parsing patch version number"},
                      Case{"0.2.1-rc.01", "invalid leading zero in pre-release identifier"},
                      Case{"0.2.1+build.01", nullptr}, Case{"01.2.1", "invalid leading zero in major version number"},
                      Case{"0.2.1-rc.1+b.2", nullptr}, Case{"0.2.1-0a.00a", nullptr},
                      Case{"18446744073709551615.0.0", nullptr},
                      Case{"18446744073709551616.0.0", "value of major version number exceeds"},
                      Case{"", "unexpected end of input while parsing major version number"},
                      Case{"0.2.1-", "unexpected end of input while parsing pre-release identifier"},
                      Case{"0.2.1-a..b", "empty identifier segment in pre-release identifier"},
                      Case{"0.2.1 ", "unexpected character ' '"},
                      Case{"0.2.x", "unexpected character 'x' while parsing patch version number"}),
    test::PrintedRowName());

}  // namespace
}  // namespace mirobe
