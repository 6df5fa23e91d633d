// UTS #46 ToASCII through ICU.
#include <unicode/uidna.h>

#include <cstdint>
#include <memory>

#include "platform/url/uts46.h"

namespace mirobe::url {
namespace {

struct UidnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using UidnaPtr = std::unique_ptr<UIDNA, UidnaCloser>;

// ICU's UTS #46 objects are immutable after opening and safe to share between threads.
const UIDNA* uts46(bool be_strict) {
  static const auto open = [](std::uint32_t extra) {
    UErrorCode status = U_ZERO_ERROR;
    UidnaPtr idna(uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE | extra,
                                  &status));
    return U_SUCCESS(status) ? std::move(idna) : UidnaPtr{};
  };
  static const UidnaPtr lenient = open(0);
  static const UidnaPtr strict = open(UIDNA_USE_STD3_RULES);
  return be_strict ? strict.get() : lenient.get();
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
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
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
