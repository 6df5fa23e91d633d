// UTS #46 ToASCII through ICU.
#include <unicode/uidna.h>

#include <cstdint>
#include <optional>

#include "platform/base/shared_library.h"
#include "platform/url/punycode.h"
#include "platform/url/uts46.h"

namespace mirobe::url {
namespace {

// ICU's functions, from the library opened when a domain first needs them.
struct Idna {
  decltype(&uidna_openUTS46) open;
  decltype(&uidna_nameToASCII_UTF8) name_to_ascii;
  decltype(&uidna_nameToUnicodeUTF8) name_to_unicode;
};

const Idna* idna_functions() {
  static const std::optional<Idna> functions = []() -> std::optional<Idna> {
    static SharedLibrary library(MIROBE_ICU_UC_LIBRARY);
    const Idna found{MIROBE_LIBRARY_FUNCTION(library, uidna_openUTS46),
                     MIROBE_LIBRARY_FUNCTION(library, uidna_nameToASCII_UTF8),
                     MIROBE_LIBRARY_FUNCTION(library, uidna_nameToUnicodeUTF8)};
    if (!all_found(found.open, found.name_to_ascii, found.name_to_unicode)) return std::nullopt;
    return found;
  }();
  return functions ? &*functions : nullptr;
}

// Kept for the life of the process: ICU's UTS #46 objects are immutable after opening and safe to
// share between threads.
const UIDNA* uts46(bool be_strict) {
  static const auto open = [](std::uint32_t extra) -> const UIDNA* {
    const Idna* icu = idna_functions();
    if (icu == nullptr) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* idna = icu->open(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE | extra,
                                  &status);
    return U_SUCCESS(status) ? idna : nullptr;
  };
  static const UIDNA* const lenient = open(0);
  static const UIDNA* const strict = open(UIDNA_USE_STD3_RULES);
  return be_strict ? strict : lenient;
}

// Errors of VerifyDnsLength, which ICU always checks and the caller checks when it asks for it.
constexpr std::uint32_t length_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
// Errors of CheckHyphens, which ICU always checks.
constexpr std::uint32_t hyphen_errors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

enum class Direction { to_ascii, to_unicode };

// One ICU call; `status` tells why it failed.
std::optional<std::string> run_icu(const UIDNA* idna, std::string_view domain, bool be_strict, Direction direction,
                                   UErrorCode& status) {
  const Idna* icu = idna_functions();
  const auto call = direction == Direction::to_ascii ? icu->name_to_ascii : icu->name_to_unicode;
  std::string out(domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length = call(idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                                     static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    if ((info.errors & ~(length_errors | (be_strict ? 0U : hyphen_errors))) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// ToASCII's last step for ICU's ToUnicode result: each label that is not ASCII as "xn--" and
// its Punycode.
std::optional<std::string> encode_labels(std::string_view unicode) {
  std::string out;
  while (true) {
    const std::size_t dot = unicode.find('.');
    const std::string_view label = unicode.substr(0, dot);
    const std::u32string code_points = code_points_of(label);
    if (code_points.size() == label.size()) {
      out += label;
    } else {
      const auto encoded = punycode_encode(code_points);
      if (!encoded) return std::nullopt;
      out += "xn--";
      out += *encoded;
    }
    if (dot == std::string_view::npos) return out;
    out += '.';
    unicode.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<std::string> uts46_to_ascii(std::string_view domain, bool be_strict) {
  const UIDNA* idna = uts46(be_strict);
  if (idna == nullptr || domain.size() > 0x7FFFFFF) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  auto ascii = run_icu(idna, domain, be_strict, Direction::to_ascii, status);
  if (ascii || status != U_INPUT_TOO_LONG_ERROR) return ascii;
  // ICU's Punycode encoder refuses labels over 1,000 code points; its ToUnicode runs the same
  // mapping and checks without that step, and the encoding is done here.
  const auto unicode = run_icu(idna, domain, be_strict, Direction::to_unicode, status);
  if (!unicode) return std::nullopt;
  return encode_labels(*unicode);
}

}  // namespace mirobe::url
