// Names for the rows of parameterised tests, so that gtest and ctest say which row failed.
// A row's type gets a PrintTo that describes the row (gtest prints the row with it when a case
// fails), and INSTANTIATE_TEST_SUITE_P gets PrintedRowName, which names the case after that
// description. With these names gtest_discover_tests takes NO_PRETTY_VALUES.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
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

// The name generator: each case is named after the row as gtest prints it.
struct PrintedRowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return row_name(info.index, ::testing::PrintToString(info.param));
  }
};

}  // namespace mirobe::test
