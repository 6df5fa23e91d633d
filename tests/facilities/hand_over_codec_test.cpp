/*
 * Tests the text form of a hand-over. encode_hand_over writes the working directory and then each
 * argument, joined by bars and ended by a NUL, and escapes bars only inside arguments whose scheme
 * is configured. decode_hand_over reads up to the first NUL and splits at every bar. Because the
 * decoder cannot tell a bar inside an argument from one between arguments, escaping is what keeps
 * a link whole, while other arguments that hold bars come apart. The last test ties the lock,
 * class and window names to the identifier.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/facilities/single_instance.h"
#include "platform/url/form_urlencoded.h"
#include "platform/url/url.h"

namespace mirobe::platform {
namespace {

// Copies the bytes one for one with no terminator added, so an empty view gives an empty vector.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

HandOver decode_text(std::string_view text) {
  // Exactly the message's size, so a read past its end is caught by the sanitizers.
  const std::vector<std::uint8_t> data = bytes_of(text);
  return decode_hand_over(data);
}

struct EncodeCase {
  const char* name;
  std::string directory;
  std::vector<std::string> arguments;
  std::string expected;
};

TEST(HandOverText, EncodesDirectoryThenArgumentsJoinedWithBars) {
  const std::vector<std::string> schemes = {"ravoquelm-mirobe"};
  const std::vector<EncodeCase> cases = {
      {"link",
       "/home/u",
       {"/usr/bin/mirobe", "ravoquelm-mirobe://x?codigo=1"},
       std::string("/home/u|/usr/bin/mirobe|ravoquelm-mirobe://x?codigo=1") + '\0'},
      {"no arguments after the executable", "/", {"mirobe"}, std::string("/|mirobe") + '\0'},
      {"unreadable directory", "", {"mirobe"}, std::string("|mirobe") + '\0'},
      {"a bar in a link is escaped",
       "/",
       {"m", "ravoquelm-mirobe://x?codigo=|a||b|"},
       std::string("/|m|ravoquelm-mirobe://x?codigo=%7Ca%7C%7Cb%7C") + '\0'},
      {"a link of the scheme in capitals too",
       "/",
       {"m", "RAVOQUELM-MIROBE:a|b"},
       std::string("/|m|RAVOQUELM-MIROBE:a%7Cb") + '\0'},
      {"other bars are not escaped",
       "/a|b",
       {"m|n", "c|d", "https://x/?a|b"},
       std::string("/a|b|m|n|c|d|https://x/?a|b") + '\0'},
      {"empty arguments kept", "/", {"m", "", ""}, std::string("/|m||") + '\0'},
      {"no arguments at all", "/w", {}, std::string("/w|") + '\0'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_hand_over(c.directory, c.arguments, schemes), c.expected) << c.name;
  }
  // With an empty scheme list the same argument keeps its bar, so escaping follows the configured
  // schemes, not what the argument looks like.
  EXPECT_EQ(encode_hand_over("/", {"m", "ravoquelm-mirobe:a|b"}, {}), std::string("/|m|ravoquelm-mirobe:a|b") + '\0')
      << "no configured scheme: nothing is a link";
}

struct DecodeCase {
  const char* name;
  std::string message;
  std::string directory;
  std::vector<std::string> arguments;
};

TEST(HandOverText, DecodesUpToTheFirstNulAndSplitsAtEveryBar) {
  const std::string replacement = "\xEF\xBF\xBD";
  // The empty message, a lone NUL and a message with no bar all give no arguments, and a missing
  // NUL makes the decoder read to the end of the data. Each invalid byte, including each byte of
  // an overlong form, becomes one replacement sequence.
  const std::vector<DecodeCase> cases = {
      {"link",
       std::string("/home/u|/usr/bin/mirobe|ravoquelm-mirobe://x") + '\0',
       "/home/u",
       {"/usr/bin/mirobe", "ravoquelm-mirobe://x"}},
      {"a bar inside an argument arrives as two",
       std::string("/|m|ravoquelm-mirobe://x?a=1|2") + '\0',
       "/",
       {"m", "ravoquelm-mirobe://x?a=1", "2"}},
      {"missing NUL reads to the end", "/d|m|x", "/d", {"m", "x"}},
      {"bytes after the NUL are ignored", std::string("/d|m") + '\0' + "|extra", "/d", {"m"}},
      {"empty pieces are kept", std::string("||m||") + '\0', "", {"", "m", "", ""}},
      {"empty message", "", "", {}},
      {"only a NUL", std::string(1, '\0'), "", {}},
      {"no bar: directory only", std::string("/d") + '\0', "/d", {}},
      {"invalid UTF-8 replaced",
       std::string("/d\xFF|m\xC3|\xE2\x82") + '\0',
       "/d" + replacement,
       {"m" + replacement, replacement}},
      {"overlong encoding replaced per byte", std::string("/|\xC0\xAF") + '\0', "/", {replacement + replacement}},
      {"valid multibyte kept", std::string("/S\xC3\xA3o|m") + '\0', "/S\xC3\xA3o", {"m"}},
  };
  for (const auto& c : cases) {
    const HandOver decoded = decode_text(c.message);
    EXPECT_EQ(decoded.working_directory, c.directory) << c.name;
    EXPECT_EQ(decoded.arguments, c.arguments) << c.name;
  }
}

TEST(HandOverText, CarriesEveryArgumentApartAndALinkWhole) {
  const std::vector<std::string> schemes = {"ravoquelm-mirobe"};
  struct RoundTrip {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> received;
  };
  // The escaped link arrives with %7C in place of each bar, so it no longer equals the argument
  // given; the check below shows its query still parses to the same pairs.
  const std::vector<RoundTrip> cases = {
      {"plain",
       {"/opt/mirobe/mirobe", "ravoquelm-mirobe://a/b?codigo=x%26y#f", ""},
       {"/opt/mirobe/mirobe", "ravoquelm-mirobe://a/b?codigo=x%26y#f", ""}},
      {"a link with bars stays one argument",
       {"m", "ravoquelm-mirobe://x?codigo=|a||b|"},
       {"m", "ravoquelm-mirobe://x?codigo=%7Ca%7C%7Cb%7C"}},
      {"a second argument stays a second argument",
       {"m", "ravoquelm-mirobe://x?codigo=A", "B"},
       {"m", "ravoquelm-mirobe://x?codigo=A", "B"}},
  };
  for (const auto& c : cases) {
    const HandOver decoded = decode_text(encode_hand_over("/tmp/w d", c.arguments, schemes));
    EXPECT_EQ(decoded.working_directory, "/tmp/w d") << c.name;
    EXPECT_EQ(decoded.arguments, c.received) << c.name;
  }
  // The escaped link reads as the one given: the same code.
  const auto given = url::parse_url("ravoquelm-mirobe://x?codigo=|a||b|");
  const auto received = url::parse_url(cases[1].received[1]);
  ASSERT_TRUE(given && received);
  EXPECT_EQ(url::form_urlencoded_parse(*received->query()), url::form_urlencoded_parse(*given->query()));
}

// The guard process tests build their socket path from the -siw name and their lock path from the
// -sim name.
TEST(HandOverNames, FollowTheIdentifier) {
  EXPECT_EQ(hand_over_lock_name("com.ravoquelm.mirobe"), "com.ravoquelm.mirobe-sim");
  EXPECT_EQ(hand_over_class_name("com.ravoquelm.mirobe"), "com.ravoquelm.mirobe-sic");
  EXPECT_EQ(hand_over_window_name("com.ravoquelm.mirobe"), "com.ravoquelm.mirobe-siw");
}

}  // namespace
}  // namespace mirobe::platform
