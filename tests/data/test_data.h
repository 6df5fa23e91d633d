// Reading the conformance data kept in tests/data.
#pragma once

#include <string>
#include <string_view>

namespace mirobe::test_data {

// The full path of `relative` (e.g. "wpt/url/toascii.json") under the project's data folder.
std::string path_of(std::string_view relative);

// The whole file; throws std::runtime_error naming the path when it is missing or cannot be read,
// so that a test never mistakes an absent file for empty data.
std::string read(std::string_view relative);

}  // namespace mirobe::test_data
