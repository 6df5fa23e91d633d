// UTS #46 ToASCII approximated by the system's IdnToAscii: it always checks hyphens and label
// lengths, and some systems (Wine among them) process deviations transitionally ("ß" to "ss").
// ASCII-only domains never reach it, so ordinary addresses are unaffected.
#include <windows.h>

#include <string>

#include "platform/url/uts46.h"

namespace mirobe::url {
namespace {

std::wstring widen(std::string_view utf8) {
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

std::optional<std::string> uts46_to_ascii(std::string_view domain, bool be_strict) {
  if (domain.empty() || domain.size() > 0xFFFFFF) return std::nullopt;
  const std::wstring wide = widen(domain);
  const DWORD flags = be_strict ? IDN_USE_STD3_ASCII_RULES : 0;
  const int size = static_cast<int>(wide.size());
  const int length = IdnToAscii(flags, wide.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring ascii(static_cast<std::size_t>(length), L'\0');
  if (IdnToAscii(flags, wide.data(), size, ascii.data(), length) != length) return std::nullopt;
  std::string out;
  out.reserve(ascii.size());
  for (const wchar_t ch : ascii) {
    if (ch >= 0x80) return std::nullopt;
    out += static_cast<char>(ch);
  }
  return out;
}

}  // namespace mirobe::url
