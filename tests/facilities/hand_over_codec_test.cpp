#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/facilities/single_instance.h"

namespace mirobe::platform {
namespace {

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
  const std::vector<EncodeCase> cases = {
      {"link",
       "/home/u",
       {"/usr/bin/mirobe", "ravoquelm-mirobe://x?codigo=1"},
       std::string("/home/u|/usr/bin/mirobe|ravoquelm-mirobe://x?codigo=1") + '\0'},
      {"no arguments after the executable", "/", {"mirobe"}, std::string("/|mirobe") + '\0'},
      {"unreadable directory", "", {"mirobe"}, std::string("|mirobe") + '\0'},
      {"bars are not escaped", "/a|b", {"m", "c|d"}, std::string("/a|b|m|c|d") + '\0'},
      {"empty arguments kept", "/", {"m", "", ""}, std::string("/|m||") + '\0'},
      {"no arguments at all", "/w", {}, std::string("/w|") + '\0'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_hand_over(c.directory, c.arguments), c.expected) << c.name;
  }
}

struct DecodeCase {
  const char* name;
  std::string message;
  std::string directory;
  std::vector<std::string> arguments;
};

TEST(HandOverText, DecodesUpToTheFirstNulAndSplitsAtEveryBar) {
  const std::string replacement = "\xEF\xBF\xBD";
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

TEST(HandOverText, RoundTripsArgumentsWithoutBars) {
  const std::vector<std::string> arguments = {"/opt/mirobe/mirobe", "ravoquelm-mirobe://a/b?codigo=x%26y#f", ""};
  const std::string text = encode_hand_over("/tmp/w d", arguments);
  const HandOver decoded = decode_text(text);
  EXPECT_EQ(decoded.working_directory, "/tmp/w d");
  EXPECT_EQ(decoded.arguments, arguments);
}

struct RejoinCase {
  const char* name;
  std::vector<std::string> arguments;  // as split at every "|"
  std::vector<std::string> expected;
};

TEST(HandOverText, JoinsALinkThatTheBarsSplit) {
  const std::vector<std::string> schemes = {"ravoquelm-mirobe"};
  const std::vector<RejoinCase> cases = {
      {"a bar in the query", {"m", "ravoquelm-mirobe://x?codigo=a", "b"}, {"m", "ravoquelm-mirobe://x?codigo=a|b"}},
      {"several bars, empty pieces included",
       {"m", "ravoquelm-mirobe://x?codigo=", "", "b", ""},
       {"m", "ravoquelm-mirobe://x?codigo=||b|"}},
      {"one link already", {"m", "ravoquelm-mirobe://x?codigo=1"}, {"m", "ravoquelm-mirobe://x?codigo=1"}},
      {"pieces of another scheme stay apart", {"m", "https://x/?a", "b"}, {"m", "https://x/?a", "b"}},
      {"pieces that are no link stay apart", {"m", "one", "two"}, {"m", "one", "two"}},
      {"argument 0 is never part of the link",
       {"ravoquelm-mirobe://x?codigo=a", "b", "c"},
       {"ravoquelm-mirobe://x?codigo=a", "b", "c"}},
      {"no arguments", {}, {}},
  };
  for (const auto& c : cases) {
    const HandOver joined = rejoin_split_link(HandOver{"C:\\w", c.arguments}, schemes);
    EXPECT_EQ(joined.arguments, c.expected) << c.name;
    EXPECT_EQ(joined.working_directory, "C:\\w") << c.name;
  }
  const std::vector<std::string> split = {"m", "ravoquelm-mirobe://x?codigo=a", "b"};
  EXPECT_EQ(rejoin_split_link(HandOver{"", split}, {}).arguments, split) << "no configured scheme: nothing is joined";
  // What the Windows message carries for such a link arrives whole after the join.
  const std::string text = encode_hand_over("C:\\w", {"m", "ravoquelm-mirobe://x?codigo=a|b"});
  EXPECT_EQ(rejoin_split_link(decode_text(text), schemes).arguments,
            (std::vector<std::string>{"m", "ravoquelm-mirobe://x?codigo=a|b"}));
}

TEST(HandOverNames, FollowTheIdentifier) {
  EXPECT_EQ(hand_over_lock_name("com.ravoquelm.mirobe"), "com.ravoquelm.mirobe-sim");
  EXPECT_EQ(hand_over_class_name("com.ravoquelm.mirobe"), "com.ravoquelm.mirobe-sic");
  EXPECT_EQ(hand_over_window_name("com.ravoquelm.mirobe"), "com.ravoquelm.mirobe-siw");
}

}  // namespace
}  // namespace mirobe::platform
