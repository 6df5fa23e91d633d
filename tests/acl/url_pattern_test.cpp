// Remote-origin patterns as a grant would carry them, matched against full page addresses.
#include <gtest/gtest.h>

#include "platform/acl/url_pattern.h"
#include "row_name.h"

namespace mirobe::acl {
namespace {

struct AddressCase {
  const char* pattern;
  const char* address;
  bool matches;
};

// Only the address is printed, for the parameter in failure output.
void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.address; }

class RemoteOriginPatterns : public ::testing::TestWithParam<AddressCase> {};

TEST_P(RemoteOriginPatterns, MatchTheFullAddress) {
  const AddressCase& c = GetParam();
  // create compiles the pattern text, and matches_address tests a complete address string.
  auto pattern = UrlPattern::create(c.pattern);
  ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error().description;
  EXPECT_EQ(pattern->matches_address(c.address), c.matches) << c.pattern << " vs " << c.address;
}

// For the https scheme the host matches regardless of case, and port 443 counts as no port while
// 8443 does not. The scheme must be the same. Extra labels after the host fail to match, and "*."
// needs at least one label before the domain. ":page" matches a single path segment. Under the
// custom scheme, a host written in a different case does not match. Text that is not an address
// gives false rather than an error.
INSTANTIATE_TEST_SUITE_P(
    Table, RemoteOriginPatterns,
    ::testing::Values(
        AddressCase{"https://app.ravoquelm.com.br/*", "https://app.ravoquelm.com.br/mirobe/", true},
        AddressCase{"https://app.ravoquelm.com.br/*", "https://APP.ravoquelm.com.br/mirobe/?a#b", true},
        AddressCase{"https://app.ravoquelm.com.br/*", "https://app.ravoquelm.com.br:443/x", true},
        AddressCase{"https://app.ravoquelm.com.br/*", "https://app.ravoquelm.com.br:8443/x", false},
        AddressCase{"https://app.ravoquelm.com.br/*", "http://app.ravoquelm.com.br/x", false},
        AddressCase{"https://app.ravoquelm.com.br/*", "https://app.ravoquelm.com.br.evil.example/x", false},
        AddressCase{"https://*.ravoquelm.com.br/*", "https://painel.ravoquelm.com.br/", true},
        AddressCase{"https://*.ravoquelm.com.br/*", "https://ravoquelm.com.br/", false},
        AddressCase{"https://app.ravoquelm.com.br/mirobe/:page", "https://app.ravoquelm.com.br/mirobe/inicio", true},
        AddressCase{"https://app.ravoquelm.com.br/mirobe/:page", "https://app.ravoquelm.com.br/mirobe/a/b", false},
        AddressCase{"https://app.ravoquelm.com.br/mirobe/:page", "https://app.ravoquelm.com.br/mirobe/../x", false},
        AddressCase{"https://app.ravoquelm.com.br/(mirobe|painel)/*", "https://app.ravoquelm.com.br/painel/x", true},
        AddressCase{"https://app.ravoquelm.com.br/*", "not an address", false},
        AddressCase{"mirobe://localhost/*", "mirobe://localhost/index.html", true},
        AddressCase{"mirobe://localhost/*", "mirobe://LOCALHOST/index.html", false}),
    test::PrintedRowName());

// These are refused: a relative pattern with no base, an unbalanced group, a repeated group name,
// two invalid regular expressions, and a host containing a space.
TEST(RemoteOriginPatterns, PatternTextsThatDoNotCompile) {
  for (const char* text : {"/relative/*", "https://(", "https://example.com/:a/:a", "https://example.com/((?R))",
                           "https://example.com/(\\H)", "https://bad host/"}) {
    EXPECT_FALSE(UrlPattern::create(text).ok()) << text;
  }
}

TEST(RemoteOriginPatterns, GroupsOfAMatch) {
  auto pattern = UrlPattern::create("https://:sub.example.com/items/:id(\\d+)");
  ASSERT_TRUE(pattern.ok());
  // exec yields a result that can fail, holding an optional match with groups per component.
  auto result = pattern->exec(UrlPatternInput{std::string("https://shop.example.com/items/42"), std::nullopt});
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((**result)[UrlComponent::hostname].groups.at("sub"), "shop");
  EXPECT_EQ((**result)[UrlComponent::pathname].groups.at("id"), "42");
  // The custom "\\d+" group is why has_regexp_groups is true. pattern_of returns the pathname
  // exactly as written.
  EXPECT_TRUE(pattern->has_regexp_groups());
  EXPECT_EQ(pattern->pattern_of(UrlComponent::pathname), "/items/:id(\\d+)");
}

}  // namespace
}  // namespace mirobe::acl
