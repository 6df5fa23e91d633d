/*
 * Checks row_name against fixed rows. The rows cover the index prefix, punctuation and non-ASCII
 * bytes folded into single underscores, dropped leading and trailing gaps, an empty text giving
 * the bare index, and the cut at 60 characters.
 */
#include "row_name.h"

#include <gtest/gtest.h>

namespace mirobe::test {
namespace {

TEST(RowName, KeepsLettersAndDigitsAndJoinsTheRestWithOneUnderscore) {
  struct Case {
    std::size_t index;
    const char* text;
    const char* name;
  };
  // Seventy letters, of which only the first 60 survive the cut.
  const std::string long_text(70, 'a');
  const Case cases[] = {
      {0, "window Main", "0_window_Main"},
      {12, "https://app.ravoquelm.com.br/*", "12_https_app_ravoquelm_com_br"},
      {3, "  leading and trailing  ", "3_leading_and_trailing"},
      {4, "", "4"},
      {5, "Ol\xC3\xA1 m\xC3\xBA", "5_Ol_m"},
      {6, "0.2.1-rc.01", "6_0_2_1_rc_01"},
      {7, long_text.c_str(), "7_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
  };
  for (const Case& c : cases) EXPECT_EQ(row_name(c.index, c.text), c.name) << c.text;
}

}  // namespace
}  // namespace mirobe::test
