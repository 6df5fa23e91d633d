// The application/x-www-form-urlencoded parser and serialiser of the WHATWG URL standard.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirobe::url {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Splits on "&", skips empty sequences, cuts each at its first "=" and decodes both halves
// with decode_form_component.
[[nodiscard]] QueryPairs form_urlencoded_parse(std::string_view input);
// The byte serialiser: ASCII letters, digits and "*-._" kept, blank to "+", every other byte "%XX".
[[nodiscard]] std::string form_urlencoded_serialize_component(std::string_view bytes);
// "name=value" pairs joined by "&", each half through form_urlencoded_serialize_component.
[[nodiscard]] std::string form_urlencoded_serialize(const QueryPairs& pairs);
// One name or value: "+" to blank, "%XX" to its byte, then UTF-8 with invalid sequences as U+FFFD.
[[nodiscard]] std::string decode_form_component(std::string_view text);

}  // namespace mirobe::url
