// PCRE2's Unicode tables answer the two properties; each is one compiled class, matched against
// the code point alone.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

#include "platform/acl/url_pattern_syntax.h"

namespace mirobe::acl::url_pattern {
namespace {

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

// A compile failure yields a null code; the error code and offset are dropped. `has_property` then
// answers false for every code point. `PCRE2_UCP` makes `\p{...}` use the Unicode tables.
Code compile_class(const char* pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  return Code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP, &error,
                            &offset, nullptr));
}

bool has_property(const pcre2_code* property, char32_t c) {
  // Code points above U+10FFFF and surrogates cannot be encoded as UTF-8. They are rejected before
  // encoding, which is what lets the match skip UTF validation.
  if (property == nullptr || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  const std::u32string one(1, c);
  const std::string utf8 = to_utf8(one);
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(property, nullptr), pcre2_match_data_free);
  // The pattern is anchored with "^" and "\z", so a match means the single encoded code point has
  // the property.
  return pcre2_match(property, reinterpret_cast<PCRE2_SPTR>(utf8.data()), utf8.size(), 0, PCRE2_NO_UTF_CHECK,
                     data.get(), nullptr) >= 0;
}

}  // namespace

bool is_identifier_start(char32_t c) {
  // Compiled once, on the first call, and kept for the life of the process.
  static const Code property = compile_class("^\\p{ID_Start}\\z");
  return has_property(property.get(), c);
}

bool is_identifier_continue(char32_t c) {
  static const Code property = compile_class("^\\p{ID_Continue}\\z");
  return has_property(property.get(), c);
}

}  // namespace mirobe::acl::url_pattern
