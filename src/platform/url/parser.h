// The basic URL parser's state machine; internal to the URL library.
#pragma once

#include <optional>
#include <string_view>

#include "platform/url/url.h"

namespace mirobe::url::detail {

enum class State {
  scheme_start, scheme, no_scheme, special_relative_or_authority, path_or_authority, relative,
  relative_slash, special_authority_slashes, special_authority_ignore_slashes, authority, host,
  hostname, port, file, file_slash, file_host, path_start, path, opaque_path, query, fragment,
};

// Runs the basic URL parser on `url`. Without `state_override` the input is trimmed of leading and
// trailing C0 controls and blanks first. False where the standard returns failure; `url` may then
// be partly changed, exactly as the standard leaves it.
[[nodiscard]] bool basic_parse(std::string_view input, const Url* base, Url& url,
                               std::optional<State> state_override);

}  // namespace mirobe::url::detail
