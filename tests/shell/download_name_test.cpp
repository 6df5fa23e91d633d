#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/shell/download_name.h"

namespace mirobe::platform {
namespace {

TEST(DownloadName, WhatTheServerSuggestsBecomesOnePlainName) {
  struct Case {
    std::string suggested;
    std::string expected;
  };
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
  EXPECT_EQ(safe_download_name(stem + ".pdf"), std::string(196, 'a') + ".pdf");
  EXPECT_EQ(safe_download_name(stem).size(), 200u);
  // Two-byte letters are not cut in half.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
  const std::string cut = safe_download_name(accents + ".txt");
  EXPECT_EQ(cut, accents.substr(0, 196) + ".txt");
  EXPECT_EQ(safe_download_name(accents + "." + std::string(150, 'x')).size(), 200u);
}

TEST(DownloadName, AnExistingFileIsNeverTheDestination) {
  std::set<std::string> present{"/d/a.txt", "/d/a (1).txt", "/d/notes", "/d/.profile"};
  const auto exists = [&](const std::string& path) { return present.contains(path); };
  EXPECT_EQ(unique_download_path("/d", "b.txt", exists), "/d/b.txt");
  EXPECT_EQ(unique_download_path("/d/", "a.txt", exists), "/d/a (2).txt");
  EXPECT_EQ(unique_download_path("/d", "notes", exists), "/d/notes (1)");
  EXPECT_EQ(unique_download_path("/d", ".profile", exists), "/d/.profile (1)");
  EXPECT_EQ(unique_download_path("/d", "x", [](const std::string&) { return true; }), "");
}

}  // namespace
}  // namespace mirobe::platform
