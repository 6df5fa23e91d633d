/*
 * Converts between UTF-8 and UTF-16 for Win32 calls and formats system error codes. to_wide first
 * runs the input through replace_invalid_utf8, so read_scalar only ever decodes valid sequences,
 * and then splits scalars above U+FFFF into surrogate pairs. to_utf8 and is_valid_utf16 apply the
 * same pairing rule in the other direction: an unpaired surrogate becomes U+FFFD in the first and
 * makes the second return false. system_error_text builds its message through to_utf8.
 */
#include "wide_win.h"

#include <windows.h>

#include "utf8.h"

namespace mirobe {
namespace {

bool is_high_surrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Reads one scalar value of valid UTF-8 at `at`, advancing it.
char32_t read_scalar(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The length comes from the lead byte alone, which is enough only because the input is valid: up
  // to DF gives 2 bytes, E0..EF gives 3, and F0 and above gives 4.
  const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // 0x7F >> length keeps the lead's payload bits: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for 4.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  at += static_cast<std::size_t>(length);
  return value;
}

}  // namespace

std::wstring to_wide(std::string_view utf8) {
  const std::string valid = replace_invalid_utf8(utf8);
  std::wstring wide;
  // Valid UTF-8 never has fewer bytes than the UTF-16 units it becomes (4 bytes give 2 units,
  // fewer bytes give 1), so this reserve is never too small.
  wide.reserve(valid.size());
  for (std::size_t at = 0; at < valid.size();) {
    const char32_t value = read_scalar(valid, at);
    if (value < 0x10000) {
      wide.push_back(static_cast<wchar_t>(value));
    } else {
      // U+1F600 becomes D83D DE00: 0xF600 >> 10 is 0x3D and 0xF600 & 0x3FF is 0x200.
      wide.push_back(static_cast<wchar_t>(0xD800 + ((value - 0x10000) >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
    }
  }
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const wchar_t unit = wide[i];
    if (is_high_surrogate(unit) && i + 1 < wide.size() && is_low_surrogate(wide[i + 1])) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, static_cast<char32_t>(unit));
    }
  }
  return out;
}

bool is_valid_utf16(std::wstring_view wide) {
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (is_high_surrogate(wide[i]) && i + 1 < wide.size() && is_low_surrogate(wide[i + 1])) {
      ++i;
    } else if (is_high_surrogate(wide[i]) || is_low_surrogate(wide[i])) {
      return false;
    }
  }
  return true;
}

std::string system_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // buffer; the returned length is 0 when no message is found.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  // A code with no message still yields "unknown error (os error N)".
  if (text.empty()) text = L"unknown error";
  return to_utf8(text) + " (os error " + std::to_string(code) + ")";
}

}  // namespace mirobe
