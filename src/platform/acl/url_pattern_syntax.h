// Internal to the URL pattern matcher: the tokenizer, the pattern-string parser and the two
// generators (regular expression, normalised pattern string), and the constructor-string parser.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/acl/url_pattern.h"
#include "platform/base/result.h"

namespace mirobe::acl::url_pattern {

std::u32string to_code_points(std::string_view utf8);
std::string to_utf8(std::u32string_view code_points);

enum class TokenType {
  open,
  close,
  regexp,
  name,
  character,
  escaped_character,
  other_modifier,
  asterisk,
  end,
  invalid_character
};
enum class TokenizePolicy { strict, lenient };

struct Token {
  TokenType type;
  std::size_t index;  // in code points
  std::u32string value;
};

[[nodiscard]] Result<std::vector<Token>> tokenize(const std::u32string& input, TokenizePolicy policy);
// Where a code point stands in a name: its first, or any after.
enum class NamePosition { first, later };
bool is_valid_name_code_point(char32_t c, NamePosition position);
// The Unicode properties ID_Start and ID_Continue.
bool is_identifier_start(char32_t c);
bool is_identifier_continue(char32_t c);

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class PartModifier { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type;
  std::string value;  // UTF-8
  PartModifier modifier = PartModifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct ComponentOptions {
  std::string delimiter;  // one code point or empty
  std::string prefix;     // one code point or empty
  bool ignore_case = false;
};

using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

[[nodiscard]] Result<std::vector<Part>> parse_pattern_string(std::string_view input, const ComponentOptions& options,
                                                             const EncodingCallback& encode);

struct RegexAndNames {
  std::string regex;
  std::vector<std::string> names;
};
RegexAndNames generate_regular_expression(const std::vector<Part>& parts, const ComponentOptions& options);
std::string generate_pattern_string(const std::vector<Part>& parts, const ComponentOptions& options);
std::string escape_pattern_string(std::string_view input);
std::string escape_regexp_string(std::string_view input);

// The constructor string split into the dictionary form (members present as the string gives them).
[[nodiscard]] Result<UrlPatternInit> parse_constructor_string(
    std::string_view input, const std::function<Result<bool>(std::string_view)>& protocol_is_special);

}  // namespace mirobe::acl::url_pattern
