// The URL pattern tokenizer: one pass over code points, with the strict and lenient policies.
#include "platform/acl/url_pattern_syntax.h"
#include "platform/base/utf8.h"

namespace mirobe::acl::url_pattern {

// Takes each sequence's length from its lead byte alone and the low six bits of every following
// byte. A lead that starts no sequence, or a sequence that would run past the end, gives U+FFFD
// and moves on by a single byte.
std::u32string to_code_points(std::string_view utf8) {
  std::u32string out;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || at + length > utf8.size()) {
      out.push_back(0xFFFD);
      ++at;
      continue;
    }
    // The lead keeps only the bits below its length marker: 0x7F >> 2 is 0x1F for two bytes. For
    // example "é" is C3 A9: C3 & 0x1F is 3, and (3 << 6) | (A9 & 0x3F) is 0xE9.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
    out.push_back(value);
    at += length;
  }
  return out;
}

std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

// "$" and "_" are valid in any position. Beyond ASCII, the zero-width non-joiner and joiner
// (U+200C, U+200D) are accepted only after the first code point.
bool is_valid_name_code_point(char32_t c, NamePosition position) {
  const bool first = position == NamePosition::first;
  if (c == U'$' || c == U'_') return true;
  // ASCII's ID_Start is the letters, its ID_Continue the letters, the digits and "_".
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (!first && c >= U'0' && c <= U'9');
  if (first) return is_identifier_start(c);
  return c == 0x200C || c == 0x200D || is_identifier_continue(c);
}

namespace {

// index_ is where the token being read starts, and next_index_ is the position just after
// code_point_. Each add_token records index_ and then moves index_ on, so every token begins where
// the previous one ended.
class Tokenizer {
 public:
  Tokenizer(const std::u32string& input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  // Each step must move index_ forward through add_token, or the loop would not end. The closing
  // end token has an empty value at the input's size and is always the last token.
  Result<std::vector<Token>> run() {
    while (index_ < input_.size()) {
      get_next_code_point_at(index_);
      if (auto status = step(); !status) return status.error();
    }
    add_token(TokenType::end, index_, index_, 0);
    return std::move(tokens_);
  }

 private:
  void get_next_code_point_at(std::size_t position) {
    next_index_ = position;
    code_point_ = input_[next_index_++];
  }

  // The stored value can be narrower than the span the token covers. For example ":foo" at index 0
  // gives a name token at index 0 whose value is "foo".
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length) {
    tokens_.push_back(Token{type, index_, input_.substr(value_position, value_length)});
    index_ = next_position;
  }
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  // The token covers only the code point just read.
  void add_token(TokenType type) { add_token(type, next_index_, index_); }

  // Under the lenient policy the offending span becomes an invalid_character token and tokenizing
  // goes on from next_position. Under the strict policy the whole tokenize call fails.
  Status tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::strict) return make_error("invalid pattern syntax");
    add_token(TokenType::invalid_character, next_position, value_position);
    return {};
  }

  Status step() {
    switch (code_point_) {
      case U'*':
        add_token(TokenType::asterisk);
        return {};
      case U'+':
      case U'?':
        add_token(TokenType::other_modifier);
        return {};
      case U'\\':
        return escaped();
      case U'{':
        add_token(TokenType::open);
        return {};
      case U'}':
        add_token(TokenType::close);
        return {};
      case U':':
        return name();
      case U'(':
        return regexp();
      default:
        add_token(TokenType::character);
        return {};
    }
  }

  Status escaped() {
    // A backslash as the last code point has nothing to escape. Otherwise the token keeps the
    // backslash's index but holds only the escaped code point as its value.
    if (index_ == input_.size() - 1) return tokenizing_error(next_index_, index_);
    const std::size_t escaped_index = next_index_;
    get_next_code_point_at(next_index_);
    add_token(TokenType::escaped_character, next_index_, escaped_index);
    return {};
  }

  // Reads valid name code points after the ":"; the first invalid one is left to start the next
  // token. A ":" followed by no valid name code point is an error whose value is just ":".
  Status name() {
    std::size_t position = next_index_;
    const std::size_t start = position;
    while (position < input_.size()) {
      get_next_code_point_at(position);
      if (!is_valid_name_code_point(code_point_, position == start ? NamePosition::first : NamePosition::later)) break;
      position = next_index_;
    }
    if (position <= start) return tokenizing_error(start, index_);
    add_token(TokenType::name, position, start);
    return {};
  }

  // Reads up to the matching ")", counting nesting depth. Any of these is an error whose span is
  // just "(": a non-ASCII code point, "?" as the first code point, a trailing backslash, an inner
  // "(" not followed by "?", an unclosed group or an empty one.
  Status regexp() {
    std::size_t depth = 1;
    std::size_t position = next_index_;
    const std::size_t start = position;
    while (position < input_.size()) {
      get_next_code_point_at(position);
      if (code_point_ > 0x7F || (position == start && code_point_ == U'?')) return tokenizing_error(start, index_);
      if (code_point_ == U'\\') {
        // The escaped code point is skipped as a pair with its backslash, so "\)" neither closes a
        // group nor counts toward the depth.
        if (position == input_.size() - 1) return tokenizing_error(start, index_);
        get_next_code_point_at(next_index_);
        if (code_point_ > 0x7F) return tokenizing_error(start, index_);
        position = next_index_;
        continue;
      }
      if (code_point_ == U')') {
        if (--depth == 0) {
          position = next_index_;
          break;
        }
      } else if (code_point_ == U'(') {
        ++depth;
        if (position == input_.size() - 1) return tokenizing_error(start, index_);
        // This only peeks at the code point after "(". Restoring next_index_ means the "?" is read
        // again as an ordinary code point on the next pass.
        const std::size_t temporary = next_index_;
        get_next_code_point_at(next_index_);
        if (code_point_ != U'?') return tokenizing_error(start, index_);
        next_index_ = temporary;
      }
      position = next_index_;
    }
    if (depth != 0) return tokenizing_error(start, index_);
    // position is just past the closing ")", so the ")" itself is left out. For "(ab)": start is 1
    // and position is 4, so the length is 4 - 1 - 1 = 2 and the value is "ab".
    const std::size_t length = position - start - 1;
    if (length == 0) return tokenizing_error(start, index_);
    add_token(TokenType::regexp, position, start, length);
    return {};
  }

  const std::u32string& input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

}  // namespace

Result<std::vector<Token>> tokenize(const std::u32string& input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace mirobe::acl::url_pattern
