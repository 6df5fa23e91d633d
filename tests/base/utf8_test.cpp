/*
 * Checks that append_utf8 writes the expected bytes for code points at the edges of each encoded
 * length, and that is_valid_utf8 accepts what it wrote.
 */
#include "platform/base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace mirobe {
namespace {

struct EncodingCase {
  char32_t code_point;
  std::string bytes;
};

// The first and last code point of each encoded length, and one in between.
TEST(AppendUtf8, WritesEachLengthAtItsBounds) {
  const EncodingCase cases[] = {
      {U'\0', std::string(1, '\0')},
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const EncodingCase& c : cases) {
    // The leading "x" shows that bytes are appended rather than replacing the string, and
    // substr(1) then checks only the appended bytes.
    std::string out = "x";
    append_utf8(out, c.code_point);
    // On failure the code point is printed in hex.
    EXPECT_EQ(out, "x" + c.bytes) << "U+" << std::hex << static_cast<unsigned>(c.code_point);
    EXPECT_TRUE(is_valid_utf8(out.substr(1)));
  }
}

}  // namespace
}  // namespace mirobe
