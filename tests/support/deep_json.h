// JSON texts nested as deep as a test asks, for the readers of page-supplied JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mirobe::test {

inline std::string repeat(std::string_view unit, std::size_t times) {
  std::string text;
  text.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

// `depth` arrays, each the only element of the one around it.
inline std::string deep_arrays(std::size_t depth) { return repeat("[", depth) + repeat("]", depth); }
// `depth` objects, each the value of member "a" of the one around it.
inline std::string deep_objects(std::size_t depth) { return repeat("{\"a\":", depth) + "1" + repeat("}", depth); }
// Arrays and objects by turns, `pairs` of each.
inline std::string deep_mixed(std::size_t pairs) { return repeat("[{\"a\":", pairs) + "1" + repeat("}]", pairs); }

}  // namespace mirobe::test
