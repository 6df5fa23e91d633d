// The one reader of JSON that pages supply (page-call bodies and everything in them). It bounds
// what it reads: the text's size and the nesting depth of arrays and objects, the depth while it
// parses, so no value it hands on is deep enough for a recursive walk (copy, dump, compare) to
// overflow the stack.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mirobe::platform {

inline constexpr std::size_t PAGE_JSON_MAX_BYTES = std::size_t{1} << 20;
// Levels of arrays and objects, the outermost included; far above what a page sends.
inline constexpr std::size_t PAGE_JSON_MAX_DEPTH = 512;

struct PageJson {
  enum class Fault { none, too_long, not_json, too_deep };
  Fault fault = Fault::none;
  nlohmann::json value;  // the value read; null unless `fault` is none
};

// Reads one JSON text (RFC 8259, UTF-8, nothing after the value). Parsing stops at the first
// level beyond PAGE_JSON_MAX_DEPTH; a text longer than PAGE_JSON_MAX_BYTES is not parsed at all.
[[nodiscard]] PageJson read_page_json(std::string_view text);

}  // namespace mirobe::platform
