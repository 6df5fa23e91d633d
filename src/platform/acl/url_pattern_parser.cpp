// Pattern strings to part lists, part lists to regular expressions and back to pattern strings.
#include <algorithm>

#include "platform/acl/url_pattern_syntax.h"

namespace mirobe::acl::url_pattern {

namespace {

// Regexp of a full wildcard: any text, including delimiters.
constexpr std::string_view FULL_WILDCARD_REGEXP = ".*";

// Lazily matches one or more characters other than the delimiter. With delimiter "/" this gives
// "[^\/]+?".
std::string segment_wildcard_regexp(const ComponentOptions& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

std::string_view modifier_text(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::optional:
      return "?";
    case PartModifier::zero_or_more:
      return "*";
    case PartModifier::one_or_more:
      return "+";
    case PartModifier::none:
      break;
  }
  return "";
}

Part fixed_text_part(std::string value, PartModifier modifier) {
  Part part{PartType::fixed_text, std::move(value), modifier, {}, {}, {}};
  return part;
}

// Consumes the tokens from left to right. Runs of literal characters collect in `pending_` and
// become one encoded fixed-text part only when a variable part, a group or the end arrives. As a
// result, adjacent literals such as "ab" yield a single part.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const ComponentOptions& options, const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>> run() {
    while (index_ < tokens_.size()) {
      auto status = step();
      if (!status) return status.error();
      if (done_) break;
    }
    return std::move(parts_);
  }

 private:
  // Advances only on a match, so optional elements can be tried one after another, returning null
  // when absent.
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::other_modifier);
    return token ? token : try_consume(TokenType::asterisk);
  }
  // A "*" stands for a wildcard only when no name precedes it. After `:name`, a following asterisk
  // is left to be read as that name's modifier.
  const Token* try_consume_regexp_or_wildcard(const Token* name) {
    const Token* token = try_consume(TokenType::regexp);
    if (name == nullptr && token == nullptr) token = try_consume(TokenType::asterisk);
    return token;
  }
  std::u32string consume_text() {
    std::u32string result;
    while (true) {
      const Token* token = try_consume(TokenType::character);
      if (token == nullptr) token = try_consume(TokenType::escaped_character);
      if (token == nullptr) return result;
      result += token->value;
    }
  }

  // The single character before a name or regexp becomes the part's prefix only when it equals the
  // configured prefix. With prefix "/", in "/:id" the "/" is the prefix, while in "-:id" the "-"
  // joins the pending literal text.
  Status step() {
    const Token* char_token = try_consume(TokenType::character);
    const Token* name_token = try_consume(TokenType::name);
    const Token* regexp_token = try_consume_regexp_or_wildcard(name_token);
    if (name_token != nullptr || regexp_token != nullptr) {
      std::string prefix = char_token ? to_utf8(char_token->value) : "";
      if (!prefix.empty() && prefix != options_.prefix) {
        pending_ += prefix;
        prefix.clear();
      }
      if (auto s = flush_pending(); !s) return s;
      return add_part(prefix, name_token, regexp_token, "", try_consume_modifier());
    }
    const Token* fixed_token = char_token ? char_token : try_consume(TokenType::escaped_character);
    if (fixed_token != nullptr) {
      pending_ += to_utf8(fixed_token->value);
      return {};
    }
    // A group has the form "{text :name(regexp) text}modifier", where every piece inside is
    // optional. A missing close is an error.
    if (try_consume(TokenType::open) != nullptr) {
      const std::string prefix = to_utf8(consume_text());
      const Token* group_name = try_consume(TokenType::name);
      const Token* group_regexp = try_consume_regexp_or_wildcard(group_name);
      const std::string suffix = to_utf8(consume_text());
      if (try_consume(TokenType::close) == nullptr) return make_error("a pattern group is not closed");
      return add_part(prefix, group_name, group_regexp, suffix, try_consume_modifier());
    }
    // Pending text is flushed before the end token is required, so the trailing literal text
    // becomes the last part.
    if (auto s = flush_pending(); !s) return s;
    if (try_consume(TokenType::end) == nullptr) return make_error("unexpected token in pattern");
    done_ = true;
    return {};
  }

  // Pending text is cleared only after the callback succeeds. An encoding failure ends parsing
  // with that error.
  Status flush_pending() {
    if (pending_.empty()) return {};
    auto encoded = encode_(pending_);
    if (!encoded) return encoded.error();
    pending_.clear();
    parts_.push_back(fixed_text_part(std::move(*encoded), PartModifier::none));
    return {};
  }

  static PartModifier modifier_of(const Token* token) {
    if (token == nullptr) return PartModifier::none;
    if (token->value == U"?") return PartModifier::optional;
    if (token->value == U"*") return PartModifier::zero_or_more;
    // Any modifier token other than "?" and "*" is taken as "+".
    return PartModifier::one_or_more;
  }

  Status add_part(const std::string& prefix, const Token* name_token, const Token* regexp_token,
                  const std::string& suffix, const Token* modifier_token) {
    const PartModifier modifier = modifier_of(modifier_token);
    // A group with only text and no modifier is plain literal text, so "{abc}" parses the same as
    // "abc".
    if (name_token == nullptr && regexp_token == nullptr && modifier == PartModifier::none) {
      pending_ += prefix;
      return {};
    }
    if (auto s = flush_pending(); !s) return s;
    // Literal text with a modifier becomes its own fixed-text part, as in "{abc}?". An empty "{}?"
    // adds nothing.
    if (name_token == nullptr && regexp_token == nullptr) {
      if (prefix.empty()) return {};
      auto encoded = encode_(prefix);
      if (!encoded) return encoded.error();
      parts_.push_back(fixed_text_part(std::move(*encoded), modifier));
      return {};
    }
    std::string regexp_value;
    if (regexp_token == nullptr)
      regexp_value = segment_wildcard_;
    else if (regexp_token->type == TokenType::asterisk)
      regexp_value = FULL_WILDCARD_REGEXP;
    else
      regexp_value = to_utf8(regexp_token->value);
    PartType type = PartType::regexp;
    // A regexp equal to a wildcard's is stored as that wildcard with an empty value. Thus "(.*)"
    // and "*" produce the same part, as do "([^\/]+?)" and a bare ":name" when the delimiter is
    // "/".
    if (regexp_value == segment_wildcard_) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == FULL_WILDCARD_REGEXP) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    // Unnamed parts get "0", "1", "2" and so on in order. The counter moves only for them.
    std::string name;
    if (name_token != nullptr)
      name = to_utf8(name_token->value);
    else
      name = std::to_string(next_numeric_name_++);
    // The check covers every part so far, including numbered ones.
    if (std::any_of(parts_.begin(), parts_.end(), [&](const Part& p) { return p.name == name; }))
      return make_error("duplicate group name in pattern");
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return encoded_prefix.error();
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return encoded_suffix.error();
    parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name), std::move(*encoded_prefix),
                          std::move(*encoded_suffix)});
    return {};
  }

  std::vector<Token> tokens_;
  const ComponentOptions& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
  bool done_ = false;
};

// A name starting with a digit is one of the numbers given to unnamed parts.
bool starts_with_digit(std::string_view text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

// Returns 0 for empty text.
char32_t first_code_point(std::string_view text) {
  const std::u32string points = to_code_points(text);
  return points.empty() ? 0 : points.front();
}

char32_t last_code_point(std::string_view text) {
  const std::u32string points = to_code_points(text);
  return points.empty() ? 0 : points.back();
}

// Braces are needed when a part has a suffix or a prefix other than the configured one. A named
// segment wildcard without modifier also needs them when the next part would otherwise merge into
// it: ":id" before literal "x" would read as ":idx", and before an unnamed "(\d+)" the regexp
// would attach to it. A part with no prefix after literal text ending in the prefix character
// needs them too, or that character would be re-read as its prefix.
bool needs_grouping(const Part& part, const Part* previous, const Part* next, const ComponentOptions& options) {
  const bool custom_name = !starts_with_digit(part.name);
  bool grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
  if (!grouping && custom_name && part.type == PartType::segment_wildcard && part.modifier == PartModifier::none &&
      next != nullptr && next->prefix.empty() && next->suffix.empty()) {
    if (next->type == PartType::fixed_text) {
      grouping = !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), NamePosition::later);
    } else {
      grouping = starts_with_digit(next->name);
    }
  }
  if (!grouping && part.prefix.empty() && previous != nullptr && previous->type == PartType::fixed_text &&
      !options.prefix.empty() && !previous->value.empty() &&
      last_code_point(previous->value) == first_code_point(options.prefix)) {
    grouping = true;
  }
  return grouping;
}

}  // namespace

// Works byte by byte. Every escaped character is ASCII, so bytes of multi-byte UTF-8 sequences
// pass through unchanged.
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const ComponentOptions& options,
                                               const EncodingCallback& encode) {
  auto tokens = tokenize(to_code_points(input), TokenizePolicy::strict);
  if (!tokens) return tokens.error();
  return PatternParser(std::move(*tokens), options, encode).run();
}

// The regexp is anchored at both ends. Each non-fixed part adds exactly one capturing group, and
// its name is pushed in the same order, so `names[i]` labels capture `i + 1`.
RegexAndNames generate_regular_expression(const std::vector<Part>& parts, const ComponentOptions& options) {
  RegexAndNames out{"^", {}};
  std::string& result = out.regex;
  for (const Part& part : parts) {
    const std::string_view modifier = modifier_text(part.modifier);
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none)
        result += escape_regexp_string(part.value);
      else
        result += "(?:" + escape_regexp_string(part.value) + ")" + std::string(modifier);
      continue;
    }
    out.names.push_back(part.name);
    std::string value = part.value;
    if (part.type == PartType::segment_wildcard)
      value = segment_wildcard_regexp(options);
    else if (part.type == PartType::full_wildcard)
      value = FULL_WILDCARD_REGEXP;
    // With "?" or no modifier the part captures once; "*" and "+" need the repeated form below.
    const bool single = part.modifier == PartModifier::none || part.modifier == PartModifier::optional;
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single)
        result += "(" + value + ")" + std::string(modifier);
      else
        result += "((?:" + value + ")" + std::string(modifier) + ")";
      continue;
    }
    if (single) {
      result += "(?:" + prefix + "(" + value + ")" + suffix + ")" + std::string(modifier);
      continue;
    }
    // Repeats the value with suffix and prefix between items and captures all of it as one group.
    // With prefix "/", a segment wildcard and "*", this gives
    // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))?". That matches "", "/x" or "/x/y", capturing "x/y".
    result += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" + suffix + ")";
    if (part.modifier == PartModifier::zero_or_more) result += "?";
  }
  result += "$";
  return out;
}

// Rebuilds pattern text from parts so that parsing it again yields the same parts. Fixed text with
// a modifier is wrapped in braces, and the regexp value of a `regexp` part is written without
// escaping.
std::string generate_pattern_string(const std::vector<Part>& parts, const ComponentOptions& options) {
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    const std::string_view modifier = modifier_text(part.modifier);
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none)
        result += escape_pattern_string(part.value);
      else
        result += "{" + escape_pattern_string(part.value) + "}" + std::string(modifier);
      continue;
    }
    const bool custom_name = !starts_with_digit(part.name);
    const bool grouping = needs_grouping(part, previous, next, options);
    if (grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::full_wildcard) {
      // A bare "*" is written only when it cannot be read as the previous part's modifier.
      // Otherwise, and for named full wildcards, it is written as "(.*)".
      if (!custom_name && (previous == nullptr || previous->type == PartType::fixed_text ||
                           previous->modifier != PartModifier::none || grouping || !part.prefix.empty()))
        result += "*";
      else
        result += "(" + std::string(FULL_WILDCARD_REGEXP) + ")";
    }
    // A backslash keeps a suffix starting with a name character out of the name. Name "id" with
    // suffix "x" gives ":id\x".
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), NamePosition::later))
      result += "\\";
    result += escape_pattern_string(part.suffix);
    if (grouping) result += "}";
    result += modifier;
  }
  return result;
}

}  // namespace mirobe::acl::url_pattern
