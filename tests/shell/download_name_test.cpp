/*
 * Tests the download naming rules. safe_download_name turns a server's suggestion into one plain
 * file name that is cut to 200 bytes and keeps its extension. reserve_download_path then claims
 * the first free name in a folder through a create-only callback. The callback adds " (n)" before
 * the extension until a create succeeds, tries at most 10000 names, and passes the callback's own
 * error on.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/rules/download_name.h"

namespace mirobe::platform {
namespace {

TEST(DownloadName, WhatTheServerSuggestsBecomesOnePlainName) {
  struct Case {
    std::string suggested;
    std::string expected;
  };
  // Slashes and backslashes become underscores before leading dots and blanks are removed. So
  // "../../.bashrc" becomes ".._.._.bashrc" and then "_.._.bashrc", and "/" keeps its underscore
  // instead of falling back. Control bytes and DEL are dropped, and a bad byte becomes U+FFFD. A
  // name left empty becomes "download".
  const Case cases[] = {
      {"relatorio.pdf", "relatorio.pdf"},
      {"Relatório de março.xlsx", "Relatório de março.xlsx"},
      {"../../.bashrc", "_.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"a\\b\\c.exe", "a_b_c.exe"},
      {".desktop", "desktop"},
      {"...hidden", "hidden"},
      {" . leading blanks and dots", "leading blanks and dots"},
      {"trailing.  . ", "trailing"},
      {"line\nbreak\tand\x7F"
       "del",
       "linebreakanddel"},
      {"bad\xFF"
       "byte.txt",
       "bad\xEF\xBF\xBD"
       "byte.txt"},
      {"", "download"},
      {"..", "download"},
      {"/", "_"},
      {"\x01\x02", "download"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.expected) << c.suggested;
}

TEST(DownloadName, LongNamesKeepTheirExtensionAndWholeCharacters) {
  const std::string stem(300, 'a');
  // Trace: 300 letters plus ".pdf" is over the limit, so the stem is cut to 196 bytes and the
  // 4-byte extension is kept, 200 bytes in all.
  EXPECT_EQ(safe_download_name(stem + ".pdf"), std::string(196, 'a') + ".pdf");
  EXPECT_EQ(safe_download_name(stem).size(), 200u);
  // Two-byte letters are not cut in half.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
  const std::string cut = safe_download_name(accents + ".txt");
  // 150 two-byte letters are 300 bytes; cutting the stem to 196 bytes keeps 98 whole letters.
  EXPECT_EQ(cut, accents.substr(0, 196) + ".txt");
  EXPECT_EQ(safe_download_name(accents + "." + std::string(150, 'x')).size(), 200u);
}

TEST(DownloadName, ThePathIsReservedUnderTheFirstNameNothingHas) {
  std::set<std::string> present{"/d/a.txt", "/d/a (1).txt", "/d/notes", "/d/.profile"};
  // Creates like O_EXCL: only where nothing is, and what it creates is there for the next download.
  const auto create_new = [&](const std::string& path) -> Result<NameClaim> {
    // The set stands in for the folder: insert fails when the path is already there, which reports
    // taken, and a successful insert makes the name taken for later rows.
    return present.insert(path).second ? NameClaim::created : NameClaim::taken;
  };
  struct Case {
    std::string folder, name, reserved;
  };
  // The rows run in order against the same set. a.txt and a (1).txt exist, so the first a.txt gets
  // a (2).txt and the next gets a (3).txt. The trailing slash in "/d/" is not doubled. A name with
  // no dot, or only a leading one, gets the number at its end. b.txt is free once, then b (1).txt.
  const Case cases[] = {
      {"/d", "b.txt", "/d/b.txt"},     {"/d/", "a.txt", "/d/a (2).txt"},      {"/d", "a.txt", "/d/a (3).txt"},
      {"/d", "notes", "/d/notes (1)"}, {"/d", ".profile", "/d/.profile (1)"}, {"/d", "b.txt", "/d/b (1).txt"},
  };
  for (const Case& c : cases) {
    const Result<std::string> reserved = reserve_download_path(c.folder, c.name, create_new);
    ASSERT_TRUE(reserved.ok()) << c.name << ": " << reserved.error().description;
    EXPECT_EQ(*reserved, c.reserved) << c.name;
  }
}

TEST(DownloadName, NoPathWhenEveryNameIsTakenOrTheFolderRefuses) {
  int asked = 0;
  const Result<std::string> full = reserve_download_path("/d", "x.txt", [&](const std::string&) -> Result<NameClaim> {
    ++asked;
    return NameClaim::taken;
  });
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().description, "every free name for x.txt is taken");
  // The callback is asked once per candidate, so the count proves where the search stops.
  EXPECT_EQ(asked, 10000) << "the name itself and 9999 numbered ones";

  const Result<std::string> refused = reserve_download_path("/d", "x.txt", [](const std::string&) -> Result<NameClaim> {
    return make_error("cannot create it: No space left on device");
  });
  ASSERT_FALSE(refused.ok());
  // The callback's error comes back word for word as the result's error.
  EXPECT_EQ(refused.error().description, "cannot create it: No space left on device");
}

}  // namespace
}  // namespace mirobe::platform
