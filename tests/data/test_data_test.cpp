// The data reader: the data is in the project, and what cannot be read fails with its path.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "test_data.h"

namespace mirobe::test_data {
namespace {

// Each listed file must resolve to a path without a "/../" segment, so the data folder lies inside
// the project, and must read as non-empty.
TEST(TestData, EveryConformanceFileIsInTheProject) {
  const char* files[] = {"wpt/LICENSE.md",
                         "wpt/PROVENANCE.md",
                         "wpt/url/IdnaTestV2.json",
                         "wpt/url/percent-encoding.json",
                         "wpt/url/setters_tests.json",
                         "wpt/url/toascii.json",
                         "wpt/url/urltestdata.json",
                         "wpt/urlpattern/urlpatterntestdata.json"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(path_of(file).find("/../"), std::string::npos) << "data outside the project: " << path_of(file);
    EXPECT_FALSE(read(file).empty());
  }
}

// Each case must throw std::runtime_error whose message contains the full path from path_of.
TEST(TestData, WhatCannotBeReadFailsWithItsPath) {
  struct Case {
    const char* what;
    const char* relative;
  };
  const Case cases[] = {
      {"a missing file", "wpt/url/no-such-file.json"},
      {"a missing folder", "no-such-folder/data.json"},
      {"a folder", "wpt/url"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const std::string text = read(c.relative);
      // A read that returns is a failure, and its byte count is reported.
      ADD_FAILURE() << "read " << text.size() << " bytes";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(path_of(c.relative)), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace mirobe::test_data
