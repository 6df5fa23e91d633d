/*
 * Tests the Windows base helpers: UTF-8 to UTF-16 conversion both ways, including how invalid
 * input becomes U+FFFD, system error text, reading the current directory as UTF-8, the random
 * filler and the process argument list. The directory test changes the process-wide current
 * directory and puts it back before checking the result.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <string>

#include "platform/base/process.h"
#include "platform/base/wide_win.h"
#include "test_support.h"

namespace mirobe {
namespace {

struct TextCase {
  const char* what;
  std::string utf8;
  std::wstring utf16;
};

class TextConversion : public testing::TestWithParam<TextCase> {};

TEST_P(TextConversion, BothWays) {
  EXPECT_EQ(to_wide(GetParam().utf8), GetParam().utf16);
  EXPECT_EQ(to_utf8(GetParam().utf16), GetParam().utf8);
  EXPECT_TRUE(is_valid_utf16(GetParam().utf16));
}

// The embedded NUL case builds both strings with explicit lengths, so it checks that conversion
// does not stop at the first NUL.
INSTANTIATE_TEST_SUITE_P(Texts, TextConversion,
                         testing::Values(TextCase{"empty", "", L""},
                                         TextCase{"ASCII", "C:\\Apps\\x.exe", L"C:\\Apps\\x.exe"},
                                         TextCase{"two bytes", "Ol\xC3\xA1", L"Ol\u00E1"},
                                         TextCase{"three bytes", "\xE2\x9C\x93", L"\u2713"},
                                         TextCase{"four bytes", "\xF0\x9F\x98\x80", L"\U0001F600"},
                                         TextCase{"embedded NUL", std::string("a\0b", 3), std::wstring(L"a\0b", 3)}),
                         [](const testing::TestParamInfo<TextCase>& case_info) {
                           return test::case_name(case_info.param.what);
                         });

TEST(TextConversion, InvalidInputBecomesReplacementCharacters) {
  EXPECT_EQ(to_wide("a\xFF"
                    "b"),
            L"a\uFFFDb");
  // A truncated three-byte sequence gives a single replacement character, not one per byte.
  EXPECT_EQ(to_wide("\xE2\x9C"), L"\uFFFD");
  EXPECT_EQ(to_utf8(std::wstring(L"a") + wchar_t(0xD800) + L"b"),
            "a\xEF\xBF\xBD"
            "b");
  // A lone low surrogate is as invalid as a lone high one and becomes the three UTF-8 bytes of
  // U+FFFD.
  EXPECT_EQ(to_utf8(std::wstring(1, wchar_t(0xDC00))), "\xEF\xBF\xBD");
  EXPECT_FALSE(is_valid_utf16(std::wstring(1, wchar_t(0xD800))));
  EXPECT_FALSE(is_valid_utf16(std::wstring(L"x") + wchar_t(0xDC00)));
}

TEST(SystemErrorText, NamesTheCode) {
  EXPECT_NE(system_error_text(ERROR_FILE_NOT_FOUND).find("(os error 2)"), std::string::npos);
}

TEST(WorkingDirectory, IsReadAsUtf8) {
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  // The folder name holds a non-ASCII letter, so a reading that is not UTF-8 would fail the
  // comparison.
  const std::wstring folder = test::make_temporary_folder(L"mirobe-cwd-\u00E1-");
  ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
  const std::string read = current_working_directory();
  // The directory is restored and the folder removed before the check, so a failing check leaves
  // neither behind.
  SetCurrentDirectoryW(saved);
  RemoveDirectoryW(folder.c_str());
  // Both sides are compared as UTF-16, ignoring case.
  EXPECT_EQ(CompareStringOrdinal(to_wide(read).c_str(), -1, folder.c_str(), -1, TRUE), CSTR_EQUAL) << read;
}

TEST(Random, FillsTheWholeBuffer) {
  std::array<std::uint8_t, 64> first{}, second{};
  ASSERT_TRUE(fill_random(first));
  ASSERT_TRUE(fill_random(second));
  EXPECT_NE(first, second);
  int zeros = 0;
  for (const std::uint8_t byte : first) zeros += byte == 0;
  // Both buffers start zeroed, and 64 random bytes average a quarter of a zero byte, so 16 or more
  // zeros would point to part of the buffer being left unfilled.
  EXPECT_LT(zeros, 16);
}

TEST(Arguments, StartWithTheExecutable) {
  const auto arguments = process_arguments();
  ASSERT_FALSE(arguments.empty());
  EXPECT_NE(arguments[0].find("win_base_tests"), std::string::npos) << arguments[0];
}

}  // namespace
}  // namespace mirobe
