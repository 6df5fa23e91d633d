// The platform's UTS #46 ToASCII; internal to the URL library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirobe::url {

// ToASCII of UTF-8 `domain` with CheckBidi, CheckJoiners and non-transitional processing;
// `be_strict` adds CheckHyphens and UseSTD3ASCIIRules. VerifyDnsLength is the caller's (the
// system's library may check it regardless). Nullopt on any other error.
[[nodiscard]] std::optional<std::string> uts46_to_ascii(std::string_view domain, bool be_strict);

}  // namespace mirobe::url
