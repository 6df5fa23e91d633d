/*
 * Parses text of the form major.minor.patch, with an optional -pre-release and +build part, into a
 * SemanticVersion, and prints one back. A Parser walks the text with a single cursor:
 * parse_semantic_version calls number and dot in a fixed order for the three numbers, then
 * identifiers after a '-' and after a '+', and fails if anything is left over. The first failure
 * ends the parse with an Error that names the part being read. to_string writes the parts in the
 * same order, so a version parsed from valid text prints back as that text.
 */
#include "semver.h"

#include <limits>

namespace mirobe {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<std::uint64_t> number(const char* part) {
    if (at_end()) return make_error(std::string("unexpected end of input while parsing ") + part);
    if (!is_digit(peek())) return unexpected_character(part);
    // A zero is refused only when another digit follows it: "0" parses, "01" fails.
    if (peek() == '0' && pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1])) {
      return make_error(std::string("invalid leading zero in ") + part);
    }
    std::uint64_t value = 0;
    while (!at_end() && is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(peek() - '0');
      // Checks that value * 10 + digit fits before computing it: with the maximum
      // 18446744073709551615, a value of 1844674407370955161 accepts a final digit 5 but refuses
      // 6.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        return make_error(std::string("value of ") + part + " exceeds u64::MAX");
      }
      value = value * 10 + digit;
      ++pos_;
    }
    return value;
  }

  Status dot(const char* next_part) {
    if (at_end()) return make_error(std::string("unexpected end of input while parsing ") + next_part);
    if (peek() != '.') return unexpected_character(next_part);
    ++pos_;
    return {};
  }

  enum class LeadingZeros { refused, allowed };

  // Dot-separated identifiers; numeric ones may not have leading zeros unless allowed.
  Result<std::vector<std::string>> identifiers(const char* part, LeadingZeros leading_zeros) {
    std::vector<std::string> result;
    while (true) {
      const std::size_t start = pos_;
      while (!at_end() && is_identifier_char(peek())) ++pos_;
      const std::string_view ident = text_.substr(start, pos_ - start);
      // An empty segment comes from text such as "1.2.3-" (end of input) or "1.2.3-a..b" and
      // "1.2.3-+x" (empty identifier segment).
      if (ident.empty()) {
        if (at_end()) return make_error(std::string("unexpected end of input while parsing ") + part);
        return make_error(std::string("empty identifier segment in ") + part);
      }
      // Only identifiers made of digits alone are checked: "01" is refused, while "0" and "0a"
      // pass.
      if (leading_zeros == LeadingZeros::refused && ident.size() > 1 && ident[0] == '0' && all_digits(ident)) {
        return make_error(std::string("invalid leading zero in ") + part);
      }
      result.emplace_back(ident);
      // The loop stops at the first segment not followed by '.', which leaves the cursor on
      // whatever ended it, such as the '+' that starts build metadata.
      if (at_end() || peek() != '.') return result;
      ++pos_;
    }
  }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }

  Error unexpected_character(const char* part) const {
    return make_error(std::string("unexpected character '") + text_[pos_] + "' while parsing " + part);
  }

 private:
  static bool all_digits(std::string_view s) {
    for (char c : s) {
      if (!is_digit(c)) return false;
    }
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  Parser parser(text);
  SemanticVersion version;

  auto major = parser.number("major version number");
  if (!major) return major.error();
  version.major = *major;
  if (auto s = parser.dot("minor version number"); !s) return s.error();
  auto minor = parser.number("minor version number");
  if (!minor) return minor.error();
  version.minor = *minor;
  if (auto s = parser.dot("patch version number"); !s) return s.error();
  auto patch = parser.number("patch version number");
  if (!patch) return patch.error();
  version.patch = *patch;

  if (!parser.at_end() && parser.peek() == '-') {
    parser.advance();
    auto pre = parser.identifiers("pre-release identifier", Parser::LeadingZeros::refused);
    if (!pre) return pre.error();
    version.pre_release = std::move(*pre);
  }
  if (!parser.at_end() && parser.peek() == '+') {
    parser.advance();
    auto build = parser.identifiers("build metadata", Parser::LeadingZeros::allowed);
    if (!build) return build.error();
    version.build_metadata = std::move(*build);
  }
  // Any other leftover, such as the 'x' in "1.2.3x" or the '!' in "1.2.3-a!", is reported as
  // following the patch number.
  if (!parser.at_end()) {
    return make_error(std::string("unexpected character '") + parser.peek() + "' after patch version number");
  }
  return version;
}

std::string to_string(const SemanticVersion& version) {
  std::string text =
      std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
  // Writes `lead` before the first part and '.' between the others; an empty list adds nothing.
  auto join = [&text](char lead, const std::vector<std::string>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      text += i == 0 ? lead : '.';
      text += parts[i];
    }
  };
  join('-', version.pre_release);
  join('+', version.build_metadata);
  return text;
}

}  // namespace mirobe
