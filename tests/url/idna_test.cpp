// Domains where the system's IDNA library alone disagrees with the standard's reference: labels
// longer than ICU's Punycode limit of 1,000 code points, and code points whose UTS #46 mapping
// changed after ICU's Unicode 15.0 (up to 16.0). Expected values are the reference's.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/url/punycode.h"
#include "platform/url/url.h"
#include "wpt_data.h"

namespace mirobe::url {
namespace {

using testing::ExactCopy;

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

struct HrefCase {
  std::string input;
  std::optional<std::string> href;  // nullopt: the parse fails
};

void expect_hrefs(const std::vector<HrefCase>& cases) {
  for (const HrefCase& c : cases) {
    const ExactCopy input(c.input);
    const auto url = Url::parse(input.view());
    const std::string name = c.input.substr(0, 60);
    ASSERT_EQ(url.has_value(), c.href.has_value()) << name;
    if (url) {
      EXPECT_EQ(url->href(), *c.href) << name;
    }
  }
}

TEST(Punycode, EncodesAndDecodesRfc3492Samples) {
  const struct {
    std::u32string label;
    std::string encoded;
  } cases[] = {
      {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F",
       "egbpdaj6bu4bxfgehfvwxn"},
      {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
      {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
      {U"\u305D\u306E\u30B9\u30D4\u30FC\u30C9\u3067", "d9juau41awczczp"},
      {U"-> $1.00 <-", "-> $1.00 <--"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(punycode_encode(c.label), c.encoded);
    EXPECT_EQ(punycode_decode(c.encoded), c.label) << c.encoded;
  }
}

TEST(Punycode, RejectsInvalidInput) {
  for (const std::string_view text : {"zzzzzzzzzzzz", "-a", "99999999", "a-b-c", "\xC3\xA9-a"}) {
    EXPECT_EQ(punycode_decode(text), std::nullopt) << text;
  }
  EXPECT_EQ(punycode_decode("a"), std::u32string(U"\u0080"));
  EXPECT_EQ(punycode_decode("ab-"), std::u32string(U"ab"));
}

// Many distinct code points in one long label: the rescans of RFC 3492 would be quadratic here.
TEST(Punycode, LongLabelsWithManyDistinctCodePointsRoundTrip) {
  std::u32string label;
  for (char32_t i = 0; i < 150000; ++i) label += static_cast<char32_t>(0x20000 + (i * 7919) % 42000);
  label.insert(label.begin() + 1000, U'a');
  const auto encoded = punycode_encode(label);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(punycode_decode(*encoded), label);
}

TEST(DomainToAscii, LabelsOverIcusPunycodeLimit) {
  const std::string a500 = repeat("a", 500);
  const std::string b534 = repeat("b", 534);
  expect_hrefs({
      {"http://" + a500 + "\xC3\xA9" + b534 + ".com/", "http://xn--" + a500 + b534 + "-ke3g.com/"},
      {"http://www." + a500 + "\xC3\xA9" + b534 + "/x", "http://www.xn--" + a500 + b534 + "-ke3g/x"},
      {"http://" + repeat("\xC3\xA9", 1200) + ".test/", "http://xn--9ca" + repeat("a", 1199) + ".test/"},
      {"http://" + repeat("\xE4\xB8\xAD", 1001) + "/", "http://xn--fiq" + repeat("a", 1000) + "/"},
      {"http://" + repeat("\xC3\x89", 1200) + ".test/", "http://xn--9ca" + repeat("a", 1199) + ".test/"},
      // Still checked as ICU checks shorter labels: a label may not start with a combining mark.
      {"http://\xCC\x80" + repeat("\xC3\xA9", 1200) + ".test/", std::nullopt},
  });
  // VerifyDnsLength rejects such labels in strict mode, however they are encoded.
  EXPECT_EQ(domain_to_ascii(repeat("\xC3\xA9", 1200), DomainCheck::strict), std::nullopt);
}

TEST(DomainToAscii, MappingChangesUpToUnicode16) {
  expect_hrefs({
      // U+1806 became valid.
      {"http://a\xE1\xA0\x86"
       "b.test",
       "http://xn--ab-h0o.test/"},
      {"http://\xE1\xA0\x86.test/", "http://xn--c6e.test/"},
      {"http://\xC3\xA9.xn--ab-h0o.test/", "http://xn--9ca.xn--ab-h0o.test/"},
      {"http://a\xE1\xA0\x86\xC2\xA1\xC2\xA7.test/", "http://xn--a-6bas440v.test/"},  // its first stand-ins present
      {"http://\xD8\xA7\xE1\xA0\x86\xD8\xA8.test/", "http://xn--mgbc538k.test/"},
      {"http://\xE1\xA0\x86\xCC\x80.test/", "http://xn--ksa778h.test/"},
      // U+2061 to U+2063 became ignored.
      {"ftp://a\xE2\x81\xA1"
       "b.news.Example.fr",
       "ftp://ab.news.example.fr/"},
      {"http://a\xE2\x81\xA2"
       "b/",
       "http://ab/"},
      {"http://a\xE2\x81\xA3"
       "b/",
       "http://ab/"},
      {"http://x\xE1\x85\x9Fy.kr/", "http://xy.kr/"},
      {"http://a\xE1\xA0\x8E\xE1\xA0\x86.test/", "http://xn--a-f3j.test/"},
      // Capitals whose lower-case forms came after Unicode 3.2 became mapped.
      {"http://\xD3\x80.ru/", "http://xn--s5a.ru/"},
      {"http://Stra\xE1\xBA\x9E"
       "e.de/",
       "http://xn--strae-oqa.de/"},
      {"http://\xE2\x84\xB2.test/", "http://xn--73g.test/"},
      {"http://\xF0\xAF\xA1\xA8"
       "8.cn/",
       "http://xn--8-b1w.cn/"},  // a CJK compatibility ideograph
      {"http://\xF0\xAF\xA6\xBF.cn/", "http://xn--gro.cn/"},
      {"http://\xF0\x9D\x85\xB3"
       "a.cn/",
       "http://a.cn/"},
      // Mapped before Unicode 16 as well: unchanged, whatever list carries them.
      {"http://\xE1\x83\x87.ge/", "http://xn--vlj.ge/"},
      {"http://\xE1\x83\x8D.ge/", "http://xn--1lj.ge/"},
  });
  EXPECT_EQ(domain_to_ascii("a\xE1\xA0\x86"
                            "b.test",
                            DomainCheck::strict),
            "xn--ab-h0o.test");
  EXPECT_EQ(domain_to_ascii("a\xE2\x81\xA1"
                            "b.Example",
                            DomainCheck::strict),
            "ab.example");
}

}  // namespace
}  // namespace mirobe::url
