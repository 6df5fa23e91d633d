// This library's own cases: form-urlencoded, query pairs on a URL, hosts, invalid UTF-8 and
// inputs long enough to expose quadratic work.
#include <gtest/gtest.h>

#include <functional>

#include "platform/url/url.h"
#include "wpt_data.h"

namespace mirobe::url {
namespace {

using testing::ExactCopy;

// The UTF-8 encoding of U+FFFD, which is what invalid byte sequences decode to in these tests.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Builds the long inputs of LongInputsStayLinear. Reserving the size first keeps the build itself
// linear.
std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// The component serializer keeps ASCII letters, digits and *-._ as they are and writes a space as
// +. Every other byte is percent-encoded in uppercase hex, including NUL, 0xFF and each byte of a
// multibyte UTF-8 character.
TEST(FormUrlencoded, SerializesComponentBytes) {
  const struct {
    std::string_view bytes, expected;
  } cases[] = {
      {"azAZ09*-._", "azAZ09*-._"},
      {" ", "+"},
      {"a b&c=d", "a+b%26c%3Dd"},
      {"+%", "%2B%25"},
      {"~!'()", "%7E%21%27%28%29"},
      {"/?#[]@", "%2F%3F%23%5B%5D%40"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string_view("\0\xFF", 2), "%00%FF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const ExactCopy input(c.bytes);
    EXPECT_EQ(form_urlencoded_serialize_component(input.view()), c.expected) << c.bytes;
  }
}

TEST(FormUrlencoded, SerializesPairs) {
  EXPECT_EQ(form_urlencoded_serialize({}), "");
  // A pair with an empty name and an empty value still writes its "=", and pairs are joined by
  // "&".
  EXPECT_EQ(form_urlencoded_serialize({{"", ""}}), "=");
  EXPECT_EQ(form_urlencoded_serialize({{"a", "1"}, {"b c", "d&e"}, {"", "x"}}), "a=1&b+c=d%26e&=x");
}

// The parser splits on "&", drops empty pieces and splits each piece at its first "=". A piece
// without "=" gets an empty value. Names and values then have "+" turned into a space and percent
// escapes decoded.
TEST(FormUrlencoded, ParsesSequences) {
  const std::string ff(replacement);
  const struct {
    std::string_view input;
    QueryPairs expected;
  } cases[] = {
      {"", {}},
      {"&&", {}},
      {"a=b&c=d", {{"a", "b"}, {"c", "d"}}},
      {"a&&b=", {{"a", ""}, {"b", ""}}},
      {"=x&y", {{"", "x"}, {"y", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a+b=c%20d+", {{"a b", "c d "}}},
      {"%2B=%26", {{"+", "&"}}},
      {"%zz=%4&%=%%41", {{"%zz", "%4"}, {"%", "%A"}}},
      {"k=%FF&%C3=%C3%A9", {{"k", ff}, {ff, "\xC3\xA9"}}},
  };
  for (const auto& c : cases) {
    const ExactCopy input(c.input);
    // In "%zz=%4&%=%%41" each malformed escape stays as written, and in "%%41" only the second "%"
    // starts a valid escape, giving "%A". The lone %FF and %C3 are invalid UTF-8 and each becomes
    // one replacement character.
    EXPECT_EQ(form_urlencoded_parse(input.view()), c.expected) << c.input;
  }
}

// The decoder turns "+" into a space and escapes into bytes, then replaces invalid UTF-8. A
// truncated sequence counts as one error, as in %E2%82. Each byte that can neither start nor
// continue a sequence counts separately, which is why the encoded surrogate %ED%A0%80 gives three
// replacements.
TEST(FormUrlencoded, DecodesComponentWithReplacement) {
  const std::string ff(replacement);
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"a+b", "a b"},
      {"%2B+%2b", "+ +"},
      {"%C3%A9", "\xC3\xA9"},
      {"%C3", ff},
      {"%E2%82", ff},  // one truncated sequence, one replacement
      {"%E2%82%41", ff + "A"},
      {"%FF%FE", ff + ff},
      {"%ED%A0%80", ff + ff + ff},  // an encoded surrogate is not UTF-8
      {"%F4%90%80%80", ff + ff + ff + ff},
      {"\xC3(", ff + "("},  // raw invalid bytes too
      {"%", "%"},
      {"%4", "%4"},
      {"%G1", "%G1"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const ExactCopy input(c.text);
    EXPECT_EQ(decode_form_component(input.view()), c.expected) << c.text;
  }
}

// percent_decode works on bytes alone. "+" stays "+", and %FF yields the raw byte with no UTF-8
// check.
TEST(PercentEncoding, DecodesBytesOnly) {
  EXPECT_EQ(percent_decode("%41%2b+"), "A++");
  EXPECT_EQ(percent_decode("%%41%"), "%A%");
  EXPECT_EQ(percent_decode("%FF"), "\xFF");
  // The encode sets differ. The path set encodes ? ^ # and backtick. The fragment set leaves # and
  // the apostrophe as they are. The query set encodes # but not the apostrophe, and the
  // special-query set encodes both.
  EXPECT_EQ(percent_encode("a b\"#<>`{}?^", EncodeSet::path), "a%20b%22%23%3C%3E%60%7B%7D%3F%5E");
  EXPECT_EQ(percent_encode("a b\"#<>`'", EncodeSet::fragment), "a%20b%22#%3C%3E%60'");
  EXPECT_EQ(percent_encode("'#", EncodeSet::special_query), "%27%23");
  EXPECT_EQ(percent_encode("'#", EncodeSet::query), "'%23");
}

// A query-pair operation applied to a parsed URL, with the href and pairs it must leave.
struct QueryCase {
  std::string_view href;
  std::function<void(Url&)> change;
  std::string_view expected_href;
  QueryPairs expected_pairs;
};

// Each row parses href, applies change, and then checks the href and the pairs. The result is
// parsed again, so the pairs must survive a round trip through the serialised text.
TEST(UrlQueryPairs, ReadClearAppend) {
  const auto none = [](Url&) {};
  const auto clear = [](Url& u) { u.clear_query_pairs(); };
  const auto sign_in = [](Url& u) {
    u.clear_query_pairs();
    u.append_query_pair("volta", "mirobe-desktop");
  };
  const auto append = [](Url& u) { u.append_query_pair("codigo", "a b&c=d/\xC3\xA9"); };
  // Clearing leaves an empty query, so "?" appears even on a URL that had none. Appending to "?x"
  // keeps "x" as a pair with an empty value while its text stays "x".
  const QueryCase cases[] = {
      {"https://h/p?a=1&b=%20+#f", none, "https://h/p?a=1&b=%20+#f", {{"a", "1"}, {"b", "  "}}},
      {"https://h/p", none, "https://h/p", {}},
      {"https://h/p?", none, "https://h/p?", {}},
      {"https://h/p?a=1&b=2#f", clear, "https://h/p?#f", {}},
      {"https://h/p", clear, "https://h/p?", {}},
      {"https://h/p?a=1&b=2#frag", sign_in, "https://h/p?volta=mirobe-desktop#frag", {{"volta", "mirobe-desktop"}}},
      {"https://h/p#", sign_in, "https://h/p?volta=mirobe-desktop#", {{"volta", "mirobe-desktop"}}},
      {"https://h/p", append, "https://h/p?codigo=a+b%26c%3Dd%2F%C3%A9", {{"codigo", "a b&c=d/\xC3\xA9"}}},
      {"https://h/p?", append, "https://h/p?codigo=a+b%26c%3Dd%2F%C3%A9", {{"codigo", "a b&c=d/\xC3\xA9"}}},
      {"https://h/p?x#y",
       append,
       "https://h/p?x&codigo=a+b%26c%3Dd%2F%C3%A9#y",
       {{"x", ""}, {"codigo", "a b&c=d/\xC3\xA9"}}},
      {"mailto:a@b?subject=hi%20there", none, "mailto:a@b?subject=hi%20there", {{"subject", "hi there"}}},
  };
  for (const QueryCase& c : cases) {
    auto url = parse_url(c.href);
    ASSERT_TRUE(url) << c.href;
    // change mutates the parsed URL in place through its reference.
    c.change(*url);
    EXPECT_EQ(url->href(), c.expected_href) << c.href;
    EXPECT_EQ(url->query_pairs(), c.expected_pairs) << c.href;
    const auto again = parse_url(url->href());
    ASSERT_TRUE(again) << c.href;
    EXPECT_EQ(again->query_pairs(), c.expected_pairs) << c.href;
  }
}

TEST(UrlParse, OwnCases) {
  const struct {
    std::string_view input;
    std::optional<std::string_view> href;  // nullopt: the parse fails
  } cases[] = {
      {"HTTPS://EXAMPLE.com:443/a/./b/../c?x#y", "https://example.com/a/c?x#y"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0300.0250.1.1/", "http://192.168.1.1/"},
      {"http://4294967295/", "http://255.255.255.255/"},
      {"http://4294967296/", std::nullopt},
      {"http://1.2.3.09/", std::nullopt},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/"},
      {"http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/"},
      {"http://[1::2::3]/", std::nullopt},
      {"https://h/\xFF?\xC3#\xE2\x82", "https://h/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD"},
      {"https://\xFF/", std::nullopt},
      {"ravoquelm-mirobe://callback?codigo=abc", "ravoquelm-mirobe://callback?codigo=abc"},
      {"file:///C|/x/../../y", "file:///C:/y"},
      {"\x01 https://h/ \x1F", "https://h/"},
      {"", std::nullopt},
  };
  // For IPv6, [1:0:0:2::3:0] expands to 1,0,0,2,0,0,3,0 and only the first of the two equal zero
  // runs is compressed. Invalid bytes become %EF%BF%BD in the path, query and fragment, but make
  // the host fail. "C|" becomes "C:", and ".." never climbs above the drive.
  for (const auto& c : cases) {
    const ExactCopy input(c.input);
    const auto url = Url::parse(input.view());
    ASSERT_EQ(url.has_value(), c.href.has_value()) << c.input;
    if (url) {
      EXPECT_EQ(url->href(), *c.href) << c.input;
    }
  }
}

TEST(UrlParse, ComponentAccessors) {
  const auto url = parse_url("https://u:p@Example.COM:8443/a%20b?q=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->origin(), "https://example.com:8443");
  EXPECT_EQ(url->port_number(), std::optional<std::uint16_t>(8443));
  EXPECT_EQ(url->query(), std::optional<std::string_view>("q=1"));
  EXPECT_EQ(url->fragment(), std::optional<std::string_view>("frag"));
  // serialize(true) leaves out the fragment but keeps the credentials, which origin() never shows.
  EXPECT_EQ(url->serialize(true), "https://u:p@example.com:8443/a%20b?q=1");
  // A non-special URL with an opaque path has no query, fragment or port, and its origin
  // serialises as "null".
  const auto bare = parse_url("sc:opaque");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->is_special());
  EXPECT_EQ(bare->query(), std::nullopt);
  EXPECT_EQ(bare->fragment(), std::nullopt);
  EXPECT_EQ(bare->port_number(), std::nullopt);
  EXPECT_EQ(bare->origin(), "null");
}

// Strict checking rejects a leading hyphen, an underscore and a 64-letter label, while lenient
// checking accepts them and only lowercases. Both modes convert the non-ASCII label to punycode. A
// "%" and the empty string fail even in lenient mode.
TEST(DomainToAscii, StrictAndLenient) {
  const struct {
    std::string domain;
    bool strict;
    std::optional<std::string> expected;
  } cases[] = {
      {"-x.Example", false, "-x.example"},
      {"-x.example", true, std::nullopt},
      {"a_b", false, "a_b"},
      {"a_b", true, std::nullopt},
      {"B\xC3\xBC"
       "cher.de",
       true, "xn--bcher-kva.de"},
      {"B\xC3\xBC"
       "cher.de",
       false, "xn--bcher-kva.de"},
      {"a%b", false, std::nullopt},
      {"", false, std::nullopt},
      {repeat("a", 64), true, std::nullopt},
      {repeat("a", 64), false, repeat("a", 64)},
  };
  for (const auto& c : cases) {
    const auto result = domain_to_ascii(c.domain, c.strict ? DomainCheck::strict : DomainCheck::lenient);
    ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.domain << " strict=" << c.strict;
    if (result) {
      EXPECT_EQ(*result, *c.expected);
    }
  }
}

// Each input is around a megabyte; quadratic work on any of them would take minutes, which the
// test run's per-test timeout stops (speed itself is measured by bench/url, not here).
TEST(UrlParse, LongInputsStayLinear) {
  const struct {
    std::string input;
    std::string href;
  } cases[] = {
      {"http://h/" + repeat("a/../", 200000) + "x", "http://h/x"},
      {"http://h/" + repeat("../", 300000), "http://h/"},
      {"http://h/" + repeat("%2e%2E/", 150000) + "y", "http://h/y"},
      {"http://h/" + repeat("./", 400000), "http://h/"},
      {"file:///C:/" + repeat("../", 300000) + "z", "file:///C:/z"},
      {"http://" + repeat("a@", 200000) + "h/", "http://" + repeat("a%40", 199999) + "a@h/"},
      {"http://h/?" + repeat("a=b&", 250000), "http://h/?" + repeat("a=b&", 250000)},
      {"sc:" + repeat(" x", 400000) + " ?", "sc:" + repeat(" x", 400000) + "%20?"},
  };
  for (const auto& c : cases) {
    const ExactCopy input(c.input);
    const auto url = Url::parse(input.view());
    ASSERT_TRUE(url) << c.input.substr(0, 40);
    EXPECT_EQ(url->href(), c.href) << c.input.substr(0, 40);
  }
  // 100000 "k=v&" pieces give exactly 100000 pairs, because the empty piece after the last "&" is
  // dropped.
  const auto many = parse_url("http://h/?" + repeat("k=v&", 100000));
  ASSERT_TRUE(many);
  EXPECT_EQ(many->query_pairs().size(), 100000U);
}

}  // namespace
}  // namespace mirobe::url
