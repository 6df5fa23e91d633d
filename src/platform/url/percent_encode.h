// Percent-encode sets and percent-encoding/decoding of the WHATWG URL standard.
// Byte-oriented: input is UTF-8, so "UTF-8 percent-encode a code point" is encoding each of its bytes.
#pragma once

#include <string>
#include <string_view>

namespace mirobe::url {

// The sets as the standard nests them: each names what it adds to the set it builds on.
enum class EncodeSet {
  c0_control,       // C0 controls and every byte above 0x7E
  fragment,         // + space " < > `
  query,            // C0 control + space " # < >
  special_query,    // query + '
  path,             // query + ? ^ ` { }
  userinfo,         // path + / : ; = @ [ \ ] |
  component,        // userinfo + $ % & + ,
  form_urlencoded,  // component + ! ' ( ) ~
};

// True when `byte` must be percent-encoded under `set`.
[[nodiscard]] bool in_encode_set(unsigned char byte, EncodeSet set);

// How a blank of the encode set is written: "%20", or "+" as forms write it.
enum class SpaceAs { percent, plus };

// Appends `bytes` to `out`, writing bytes of `set` as "%XX" (upper-case hex), a blank as `space` says.
void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set, SpaceAs space = SpaceAs::percent);
[[nodiscard]] std::string percent_encode(std::string_view bytes, EncodeSet set, SpaceAs space = SpaceAs::percent);

// "%" followed by two hex digits becomes that byte; everything else, including a stray "%", is kept.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace mirobe::url
