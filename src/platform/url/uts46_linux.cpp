// UTS #46 ToASCII through ICU.
#include <unicode/uidna.h>

#include <cstdint>
#include <optional>

#include "platform/base/shared_library.h"
#include "platform/url/uts46.h"

namespace mirobe::url {
namespace {

// ICU's functions, from the library opened when a domain first needs them.
struct Idna {
  decltype(&uidna_openUTS46) open;
  decltype(&uidna_nameToASCII_UTF8) name_to_ascii;
};

const Idna* idna_functions() {
  static const std::optional<Idna> functions = []() -> std::optional<Idna> {
    static SharedLibrary library(MIROBE_ICU_UC_LIBRARY);
    const Idna found{MIROBE_LIBRARY_FUNCTION(library, uidna_openUTS46),
                     MIROBE_LIBRARY_FUNCTION(library, uidna_nameToASCII_UTF8)};
    if (!all_found(found.open, found.name_to_ascii)) return std::nullopt;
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

// Errors that only CheckHyphens and VerifyDnsLength raise; ICU always checks both.
constexpr std::uint32_t lenient_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

std::optional<std::string> uts46_to_ascii(std::string_view domain, bool be_strict) {
  const UIDNA* idna = uts46(be_strict);
  if (idna == nullptr || domain.size() > 0x7FFFFFF) return std::nullopt;
  std::string out(domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length =
        idna_functions()->name_to_ascii(idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                               static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    const std::uint32_t errors = info.errors & ~(be_strict ? 0U : lenient_errors);
    if (errors != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

}  // namespace mirobe::url
