// Names for the rows of parameterised tests, so that gtest and ctest say which row failed.
// With them, gtest_discover_tests takes NO_PRETTY_VALUES: the name alone tells the row.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace mirobe::test {

// "<index>_<text>", the text cut to 60 characters and each run of anything but ASCII letters and
// digits written as one "_". The index keeps names unique where two rows read alike.
inline std::string row_name(std::size_t index, std::string_view text) {
  std::string name = std::to_string(index);
  bool gap = true;
  for (const char ch : text.substr(0, 60)) {
    const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (plain) {
      if (gap) name += '_';
      name += ch;
    }
    gap = !plain;
  }
  return name;
}

// A name generator for INSTANTIATE_TEST_SUITE_P: `describe(row)` gives the row's text.
template <class Row, class Describe>
auto rows_named_by(Describe describe) {
  return [describe](const ::testing::TestParamInfo<Row>& info) { return row_name(info.index, describe(info.param)); };
}

}  // namespace mirobe::test
