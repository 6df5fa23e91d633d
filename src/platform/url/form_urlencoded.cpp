/*
 * Implements the form-urlencoded parser and serialisers on the shared percent-encoding helpers.
 * Parsing decodes each half of a pair with decode_form_component, and serialising appends each
 * half encoded with blanks as "+".
 */
#include "platform/url/form_urlencoded.h"

#include "platform/base/utf8.h"
#include "platform/url/percent_encode.h"

namespace mirobe::url {

QueryPairs form_urlencoded_parse(std::string_view input) {
  QueryPairs pairs;
  while (true) {
    const std::size_t amp = input.find('&');
    const std::string_view sequence = input.substr(0, amp);
    // Empty sequences, as from "a&&b" or a trailing "&", add no pair.
    if (!sequence.empty()) {
      const std::size_t equals = sequence.find('=');
      const std::string_view name = sequence.substr(0, equals);
      const std::string_view value =
          equals == std::string_view::npos ? std::string_view() : sequence.substr(equals + 1);
      pairs.emplace_back(decode_form_component(name), decode_form_component(value));
    }
    if (amp == std::string_view::npos) break;
    input.remove_prefix(amp + 1);
  }
  return pairs;
}

std::string form_urlencoded_serialize_component(std::string_view bytes) {
  return percent_encode(bytes, EncodeSet::form_urlencoded, SpaceAs::plus);
}

std::string form_urlencoded_serialize(const QueryPairs& pairs) {
  std::string out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i != 0) out += '&';
    percent_encode_append(out, pairs[i].first, EncodeSet::form_urlencoded, SpaceAs::plus);
    out += '=';
    percent_encode_append(out, pairs[i].second, EncodeSet::form_urlencoded, SpaceAs::plus);
  }
  return out;
}

std::string decode_form_component(std::string_view text) {
  // "+" becomes a blank before percent-decoding, so "%2B" still decodes to a literal "+".
  std::string plus_free(text);
  for (char& ch : plus_free) {
    if (ch == '+') ch = ' ';
  }
  return replace_invalid_utf8(percent_decode(plus_free));
}

}  // namespace mirobe::url
