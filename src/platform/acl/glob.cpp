/*
 * Compiles glob text into a token list and matches label text against it code point by code point.
 * compile_glob decodes UTF-8, turns "[...]" into range sets and "?" into any-one, and collapses
 * runs of "*" into one any-run token. GlobPattern::matches walks tokens and text together,
 * backtracking to the last any-run when a token fails.
 */
#include "platform/acl/glob.h"

#include <vector>

namespace mirobe::acl {

namespace {

// One code point of UTF-8 at `at`; an invalid byte stands for itself so matching stays total.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The lead byte sets the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
  // four, and anything else one. A sequence running past the end is cut to the lead byte alone.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  if (at + length > text.size()) length = 1;
  // The mask 0x7F >> length keeps the payload bits of a multi-byte lead: for lead 0xC3 the mask is
  // 0x1F, giving 0x03 before the continuation bits are shifted in.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    // A byte outside 10xxxxxx ends the sequence, and only the lead byte is consumed.
    if ((byte & 0xC0) != 0x80) {
      length = 1;
      value = lead;
      break;
    }
    value = (value << 6) | (byte & 0x3F);
  }
  at += length;
  return value;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) out.push_back(next_code_point(text, at));
  return out;
}

struct Range {
  char32_t first;
  char32_t last;
};

}  // namespace

struct GlobPattern::Compiled {
  enum class Kind { literal, any_one, any_run, set };
  struct Token {
    Kind kind = Kind::literal;
    char32_t literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
  };

  std::string text;
  std::vector<Token> tokens;

  static bool token_matches(const Token& token, char32_t c) {
    switch (token.kind) {
      case Kind::literal:
        return token.literal == c;
      case Kind::any_one:
        return true;
      case Kind::set: {
        bool inside = false;
        for (const Range& r : token.ranges) inside = inside || (c >= r.first && c <= r.last);
        return inside != token.negated;
      }
      case Kind::any_run:
        break;
    }
    return false;
  }
};

namespace {

using Token = GlobPattern::Compiled::Token;
using Kind = GlobPattern::Compiled::Kind;

Token make_token(Kind kind, char32_t literal = 0) {
  Token token;
  token.kind = kind;
  token.literal = literal;
  return token;
}

// Parses "[...]" starting after the "["; `at` ends after the closing "]".
Result<Token> parse_set(const std::u32string& pattern, std::size_t& at) {
  Token token = make_token(Kind::set);
  if (at < pattern.size() && pattern[at] == U'!') {
    token.negated = true;
    ++at;
  }
  bool first = true;
  // The first member may be "]" itself, so "[]a]" holds "]" and "a".
  while (at < pattern.size() && (first || pattern[at] != U']')) {
    first = false;
    Range range{pattern[at], pattern[at]};
    // A "-" right before "]" is a literal member: "[a-]" holds "a" and "-", while "[a-z]" is one
    // range.
    if (at + 2 < pattern.size() && pattern[at + 1] == U'-' && pattern[at + 2] != U']') {
      range.last = pattern[at + 2];
      if (range.last < range.first) return make_error("invalid range in glob pattern");
      at += 2;
    }
    token.ranges.push_back(range);
    ++at;
  }
  if (at >= pattern.size()) return make_error("unclosed character set in glob pattern");
  ++at;
  return token;
}

}  // namespace

Result<GlobPattern> compile_glob(std::string_view text) {
  auto compiled = std::make_shared<GlobPattern::Compiled>();
  compiled->text = std::string(text);
  const std::u32string pattern = decode(text);
  for (std::size_t at = 0; at < pattern.size();) {
    const char32_t c = pattern[at];
    if (c == U'[') {
      ++at;
      auto set = parse_set(pattern, at);
      if (!set) return set.error();
      compiled->tokens.push_back(std::move(*set));
      continue;
    }
    if (c == U'*') {
      // Consecutive "*" collapse into one token, so "a**b" compiles like "a*b".
      if (compiled->tokens.empty() || compiled->tokens.back().kind != Kind::any_run)
        compiled->tokens.push_back(make_token(Kind::any_run));
    } else {
      // There is no escape character; every other code point, "]" included, becomes a literal.
      compiled->tokens.push_back(c == U'?' ? make_token(Kind::any_one) : make_token(Kind::literal, c));
    }
    ++at;
  }
  return GlobPattern(std::move(compiled));
}

bool GlobPattern::matches(std::string_view text) const {
  if (!compiled_) return false;
  const auto& tokens = compiled_->tokens;
  // Iterative matching with one backtrack point for the last "*": linear in practice, no recursion.
  std::size_t t = 0, at = 0;
  // A star_token equal to tokens.size() means no "*" has been seen yet.
  std::size_t star_token = tokens.size(), star_at = 0;
  while (true) {
    if (t < tokens.size() && tokens[t].kind == Kind::any_run) {
      star_token = t++;
      star_at = at;
      continue;
    }
    if (at == text.size() && t == tokens.size()) return true;
    if (at < text.size() && t < tokens.size()) {
      std::size_t next = at;
      if (Compiled::token_matches(tokens[t], next_code_point(text, next))) {
        at = next;
        ++t;
        continue;
      }
    }
    // On a failed token, matching retries one code point later from the last "*". With "a*b"
    // against "axb", "*" first takes nothing, "b" fails on "x", then "*" takes "x" and "b"
    // matches.
    if (star_token == tokens.size() || star_at >= text.size()) return false;
    next_code_point(text, star_at);
    at = star_at;
    t = star_token + 1;
  }
}

const std::string& GlobPattern::text() const {
  // A default-constructed pattern has no compiled form, so it reports empty text and never
  // matches.
  static const std::string empty;
  return compiled_ ? compiled_->text : empty;
}

}  // namespace mirobe::acl
