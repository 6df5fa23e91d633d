/*
 * Tests can_drop_verbatim_prefix on a table of paths, and executable_text on a few. The cases
 * cover drive forms, reserved device names, trailing dots and blanks, forbidden and control
 * characters, dot components, surrogates, other verbatim forms, and length limits built by
 * with_name and path_of_length. executable_text must answer UTF-8 text, dropping the prefix only
 * where the first test says it may; an unpaired surrogate comes out as U+FFFD.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "platform/win/verbatim_path.h"

namespace mirobe::platform::win {
namespace {

struct PathCase {
  const char* what;
  std::u16string path;
  bool droppable;
};

std::u16string repeated(char16_t unit, std::size_t count) { return std::u16string(count, unit); }

// "\\?\C:\" + a name of `units` copies of `unit`.
std::u16string with_name(char16_t unit, std::size_t units) { return u"\\\\?\\C:\\" + repeated(unit, units); }

// "\\?\C:\" then 49 folders "abcd" and the file name padded to make `total` units.
std::u16string path_of_length(std::size_t total) {
  // "\\?\C:" is 6 units and 49 × "\abcd" is 245, giving 252 units with the final separator. total
  // 260 therefore adds 8 'x' and 261 adds 9. total must be at least 252.
  std::u16string path = u"\\\\?\\C:";
  for (int i = 0; i < 49; ++i) path += u"\\abcd";
  path += u"\\";
  return path + repeated(u'x', total - path.size());
}

class VerbatimPrefix : public testing::TestWithParam<PathCase> {};

TEST_P(VerbatimPrefix, Decides) {
  const PathCase& c = GetParam();
  // A buffer of exactly the path's size, so a sanitizer sees any read past it.
  std::unique_ptr<char16_t[]> exact(new char16_t[c.path.size()]);
  std::copy(c.path.begin(), c.path.end(), exact.get());
  // The view has no terminating null, so the length alone bounds the check.
  EXPECT_EQ(can_drop_verbatim_prefix(std::u16string_view(exact.get(), c.path.size())), c.droppable) << c.what;
}

// with_name(u'a', 253) is 7 + 253 = 260 units, and 254 makes 261. 'é' is still one UTF-16 unit, so
// the limit counts units, not UTF-8 bytes.
const PathCase kCases[] = {
    {"installed program", u"\\\\?\\C:\\Program Files\\X\\app.exe", true},
    {"lower-case drive", u"\\\\?\\d:\\Apps\\X\\x.exe", true},
    {"root only", u"\\\\?\\C:\\", true},
    {"doubled separator", u"\\\\?\\C:\\Apps\\\\x.exe", true},
    {"trailing separator", u"\\\\?\\C:\\Apps\\", true},
    {"COM0 is no device", u"\\\\?\\C:\\COM0\\x.exe", true},
    {"CONSOLE is no device", u"\\\\?\\C:\\CONSOLE\\x.exe", true},
    {"device name inside a longer stem", u"\\\\?\\C:\\con.tar.gz", true},
    {"leading dot is part of the stem", u"\\\\?\\C:\\.con", true},
    {"non-ASCII name", u"\\\\?\\C:\\Programas\\Olá\\x.exe", true},
    {"supplementary character", u"\\\\?\\C:\\\U0001F600\\x.exe", true},
    {"con.txt", u"\\\\?\\C:\\Apps\\con.txt", false},
    {"LPT1", u"\\\\?\\C:\\LPT1\\x.exe", false},
    {"Lpt3 in mixed case", u"\\\\?\\C:\\Apps\\Lpt3", false},
    {"aux with a blank before the dot", u"\\\\?\\C:\\aux .log", false},
    {"nul with trailing dots in the stem", u"\\\\?\\C:\\nul...x", false},
    {"name ends with a dot", u"\\\\?\\C:\\Apps.\\x.exe", false},
    {"name ends with a blank", u"\\\\?\\C:\\Apps \\x.exe", false},
    {"control character", u"\\\\?\\C:\\Ap\u0001ps\\x.exe", false},
    {"forbidden character", u"\\\\?\\C:\\a<b\\x.exe", false},
    {"slash is no separator here", u"\\\\?\\C:\\Apps/X\\x.exe", false},
    {"colon in a name", u"\\\\?\\C:\\a:b", false},
    {"dot component", u"\\\\?\\C:\\Apps\\.\\x.exe", false},
    {"dot-dot component", u"\\\\?\\C:\\Apps\\..\\x.exe", false},
    {"unpaired surrogate", u"\\\\?\\C:\\a\xD800\\x.exe", false},
    {"network share", u"\\\\?\\UNC\\server\\share\\x.exe", false},
    {"other verbatim form", u"\\\\?\\Volume{1234}\\x.exe", false},
    {"drive without separator", u"\\\\?\\C:x.exe", false},
    {"digit as drive", u"\\\\?\\1:\\x.exe", false},
    {"device path", u"\\\\.\\C:\\x.exe", false},
    {"plain absolute path", u"C:\\Apps\\x.exe", false},
    {"drive-relative path", u"C:x.exe", false},
    {"relative path", u"Apps\\x.exe", false},
    {"empty path", u"", false},
    {"prefix only", u"\\\\?\\", false},
    // With the seven units of "\\?\C:\" the 260-unit path limit binds before the name limit.
    {"longest name", with_name(u'a', 253), true},
    {"name one unit too long", with_name(u'a', 254), false},
    {"longest name in two-byte characters", with_name(u'\u00e9', 253), true},
    {"name of 256 units", with_name(u'a', 256), false},
    {"path of 260 units", path_of_length(260), true},
    {"path of 261 units", path_of_length(261), false},
};

std::string case_name(const testing::TestParamInfo<PathCase>& case_info) {
  std::string name;
  for (const char c : std::string_view(case_info.param.what)) {
    // Example: "con.txt" gives con_txt.
    name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Paths, VerbatimPrefix, testing::ValuesIn(kCases), case_name);

struct TextCase {
  std::u16string path;
  std::string text;
};

class ExecutableText : public testing::TestWithParam<TextCase> {};

TEST_P(ExecutableText, DropsThePrefixOnlyWhereSafe) { EXPECT_EQ(executable_text(GetParam().path), GetParam().text); }

// Cases are named by index, since the paths hold characters that test names cannot. The UTF-8
// bytes C3 A1 are 'á'. In the last case the lone low surrogate becomes EF BF BD, and the prefix
// stays because that path is not droppable.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExecutableText,
    testing::Values(TextCase{u"\\\\?\\C:\\Apps\\X\\x.exe", "C:\\Apps\\X\\x.exe"},
                    TextCase{u"\\\\?\\C:\\Program Files\\X\\app.exe", "C:\\Program Files\\X\\app.exe"},
                    TextCase{u"\\\\?\\C:\\Apps\\con.txt", "\\\\?\\C:\\Apps\\con.txt"},
                    TextCase{u"\\\\?\\UNC\\server\\share\\x.exe", "\\\\?\\UNC\\server\\share\\x.exe"},
                    TextCase{u"\\\\?\\C:\\Olá\\x.exe", "C:\\Ol\xC3\xA1\\x.exe"},
                    TextCase{u"\\\\?\\C:\\a\xDC00\\x.exe", "\\\\?\\C:\\a\xEF\xBF\xBD\\x.exe"}),
    [](const testing::TestParamInfo<TextCase>& case_info) { return "path_" + std::to_string(case_info.index); });

}  // namespace
}  // namespace mirobe::platform::win
