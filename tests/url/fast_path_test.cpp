// The one-pass parser for common addresses must give exactly the URL the full state machine
// gives (serialisation and every component offset) wherever it takes an input.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/url/parser.h"
#include "wpt_data.h"

namespace mirobe::url {
namespace {

using detail::Access;
using testing::ExactCopy;

std::optional<Url> parse_fast(std::string_view input) {
  const ExactCopy copy(input);
  Url url = Access::empty();
  if (!Access::parse_common(copy.view(), url)) return std::nullopt;
  return url;
}

std::optional<Url> parse_full(std::string_view input) {
  const ExactCopy copy(input);
  detail::UrlRecord record;
  if (!detail::basic_parse(copy.view(), nullptr, record, std::nullopt)) return std::nullopt;
  return Access::from_record(record);
}

// Whenever the fast path takes `input`, the full parser agrees; returns whether it took it.
bool check_agreement(const std::string& input) {
  const auto fast = parse_fast(input);
  if (!fast) return false;
  const auto full = parse_full(input);
  EXPECT_TRUE(full.has_value()) << input << " parsed only on the fast path, as " << fast->href();
  if (full) {
    EXPECT_EQ(fast->href(), full->href()) << input;
    EXPECT_TRUE(*fast == *full) << input << ": same text, different component offsets";
  }
  return true;
}

TEST(UrlFastPath, AgreesWithFullParserOnOwnCases) {
  const std::vector<std::string> taken = {
      "http://h/a/./b/../c",
      "http://h/..",
      "http://h/a/..",
      "http://h/.",
      "http://h/a/.",
      "http://h/a/..?q",
      "http://h/./?q#f",
      "http://h//a//",
      "http://h/a//../b",
      "http://h/a/b/../../..",
      "https://u:p@h/",
      "https://u:@h/",
      "https://:p@h/",
      "https://@h/",
      "https://a@b@c/",
      "https://a:b:c@d/",
      "http://a:b@c:d@e/",
      "http://user%40x@h/",
      "http://h:80/",
      "http://h:0080/",
      "http://h:/",
      "http://h:65535/",
      "ws://h:80",
      "wss://h:443/x",
      "ftp://h:21/",
      "http://H.EXAMPLE.COM/A",
      "HTTP://h/",
      "http://1.2.3.4/",
      "http://0x7f.1/",
      "http://h?",
      "http://h#",
      "http://h/p?q#f#g",
      "http://h/ a\"<>^`{}|",
      "http://h/?' \"<>`",
      "http://h/#' \"<>`",
      "http://h/%zz",
      "http://h/a%",
      "https://h/a%2Fb",
      "http://h/\x7f",
      "http://h/\x01?\x02#\x03x",
      "http://xn--a.com/",
      "http://a_b.com/",
      "http://a..b/",
      "http://./",
      "http://../",
      "wss://h/s?a=b&c=d",
  };
  for (const std::string& input : taken) {
    EXPECT_TRUE(check_agreement(input)) << input << " should take the fast path";
  }
  // Inputs the fast path must leave to the full parser (which may still accept them).
  const std::vector<std::string> left = {
      "http://h/%2e/", "http://h/%2E%2e", "http://h\\x",  "http://h/a\\b",     "http:/h",         "http:h",
      "http:///h",     "http://[::1]/",   "http://h/\t",  "http://h/\xC3\xA9", "http://h:65536/", "http://1.2.3.4.5/",
      "http://h.1/",   "http://h.0x/",    "http://h:8x/", "file:///c:/",       "sc://h/",         " http://h/",
      "http://h/ ",    "http://h%41/",    "http://@/",    "http://u@/",        "http://h/?\n",    "http://\xC3\xA9/",
  };
  for (const std::string& input : left) {
    EXPECT_FALSE(check_agreement(input)) << input << " should be left to the full parser";
  }
}

TEST(UrlFastPath, AgreesWithFullParserOnWptAndCorpus) {
  std::size_t taken = 0;
  std::size_t total = 0;
  for (const auto& row : testing::load_wpt_json("urltestdata.json")) {
    if (!row.is_object() || !row["base"].is_null() || testing::holds_lone_surrogate(row)) continue;
    taken += check_agreement(row["input"].get<std::string>()) ? 1 : 0;
  }
  EXPECT_GT(taken, 50U);
  std::ifstream corpus(MIROBE_URL_CORPUS);
  ASSERT_TRUE(corpus) << "cannot read " << MIROBE_URL_CORPUS;
  taken = 0;
  for (std::string line; std::getline(corpus, line); ++total) taken += check_agreement(line) ? 1 : 0;
  EXPECT_GT(taken, total * 9 / 10) << "the typical addresses should mostly take the fast path";
}

}  // namespace
}  // namespace mirobe::url
