/*
 * Decides whether a drive-letter verbatim path names the same thing without its "\\?\" prefix, and
 * renders executable paths as UTF-8. Each path component is checked by is_plain_name_safe, which
 * rejects names that the normal path parser would read differently: forbidden characters, trailing
 * blanks or dots, over-long names and reserved device stems. for_each_code_point drives the
 * validity check, the UTF-8 length count and the encoding, so an unpaired surrogate is handled the
 * same way in each. executable_text strips the prefix only when that check passes and the whole
 * path is valid Unicode.
 */
#include "platform/win/verbatim_path.h"

#include <array>
#include <optional>

#include "platform/base/utf8.h"

namespace mirobe::platform::win {
namespace {

constexpr std::u16string_view kVerbatimPrefix = u"\\\\?\\";
constexpr std::size_t kMaxNameUnits = 255;
constexpr std::size_t kMaxPathUnits = 260;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Calls `visit` with each code point; an unpaired surrogate is passed as itself.
template <class Visit>
void for_each_code_point(std::u16string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      // Combines a surrogate pair. For D83D DE00: (0x3D << 10) + 0x200 + 0x10000 gives 0x1F600.
      visit(0x10000 + ((static_cast<char32_t>(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      visit(static_cast<char32_t>(text[i]));
    }
  }
}

bool is_valid_unicode(std::u16string_view text) {
  bool valid = true;
  // Pairs are already combined, so a code point in the surrogate range can only come from an
  // unpaired surrogate.
  for_each_code_point(text, [&](char32_t c) { valid = valid && !(c >= 0xD800 && c <= 0xDFFF); });
  return valid;
}

// Bytes in UTF-8, an unpaired surrogate taking three as in the generalised form.
std::size_t utf8_length(std::u16string_view text) {
  std::size_t length = 0;
  // For example, "é" counts 2, "€" counts 3, and a surrogate pair counts 4 rather than 3 + 3.
  for_each_code_point(text, [&](char32_t c) { length += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; });
  return length;
}

bool is_ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Only a-z in the text are folded, so the names must be given in upper case; a non-ASCII unit
// never matches, because the names are ASCII.
bool equals_ignoring_ascii_case(std::u16string_view text, std::string_view name) {
  if (text.size() != name.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != static_cast<char16_t>(name[i])) return false;
  }
  return true;
}

bool is_reserved_stem(std::u16string_view name) {
  std::u16string_view stem = name;
  const std::size_t dot = name.rfind(u'.');
  // The stem is what comes before the last dot, except when that dot is first (".con" stays whole)
  // or the name is ".."; "con.txt" gives "con".
  if (dot != std::u16string_view::npos && dot != 0 && name != u"..") stem = name.substr(0, dot);
  while (!stem.empty() && (stem.back() == u' ' || stem.back() == u'.')) stem.remove_suffix(1);
  // Every device name is at most four ASCII bytes, so a longer or invalid stem is dismissed before
  // any comparison.
  if (!is_valid_unicode(stem) || utf8_length(stem) > 4) return false;
  static constexpr std::array<std::string_view, 22> kDevices = {
      "AUX",  "NUL",  "PRN",  "CON",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  for (const std::string_view device : kDevices) {
    if (equals_ignoring_ascii_case(stem, device)) return true;
  }
  return false;
}

bool is_plain_name_safe(std::u16string_view name) {
  // Rejects a name only when its UTF-8 length and its UTF-16 length both exceed 255. For example,
  // 300 ASCII letters fail, while 100 CJK characters (300 UTF-8 bytes but 100 units) pass.
  if (utf8_length(name) >= kMaxNameUnits + 1 && name.size() > kMaxNameUnits) return false;
  if (name.empty() || !is_valid_unicode(name)) return false;
  for (const char16_t c : name) {
    // Control characters below 0x20 and the characters forbidden in names are rejected.
    if (c < 0x20 || std::u16string_view(u"<>:\"/\\|?*").find(c) != std::u16string_view::npos) return false;
  }
  // The normal parser would strip a trailing blank or dot, which would change the name.
  if (name.back() == u' ' || name.back() == u'.') return false;
  return !is_reserved_stem(name);
}

// After "\\?\", only "<letter>:" followed by a backslash or the end is a verbatim disk.
std::optional<std::u16string_view> components_after_disk_prefix(std::u16string_view path) {
  if (!path.starts_with(kVerbatimPrefix)) return std::nullopt;
  const std::u16string_view rest = path.substr(kVerbatimPrefix.size());
  // "\\?\C:" and "\\?\C:\x" pass; "\\?\C:x", "\\?\UNC\..." and "\\?\1:\" do not.
  if (rest.size() < 2 || !is_ascii_letter(rest[0]) || rest[1] != u':') return std::nullopt;
  if (rest.size() > 2 && rest[2] != u'\\') return std::nullopt;
  return rest.substr(2);
}

}  // namespace

bool can_drop_verbatim_prefix(std::u16string_view path) {
  const auto components = components_after_disk_prefix(path);
  if (!components) return false;
  // In a verbatim path only the backslash separates; empty pieces between separators are skipped.
  std::u16string_view rest = *components;
  while (!rest.empty()) {
    const std::size_t end = rest.find(u'\\');
    const std::u16string_view name = rest.substr(0, end);
    // Takes one piece up to the next backslash per loop. For example, "\a\\b" yields "", "a", ""
    // and "b", and the empty pieces are skipped.
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
    if (name.empty()) continue;
    // The normal parser would resolve these, but under the verbatim prefix they are literal names.
    if (name == u"." || name == u"..") return false;
    if (!is_plain_name_safe(name)) return false;
  }
  // The same double length test as for a name, applied to the whole path including the prefix.
  return !(utf8_length(path) >= kMaxPathUnits + 1 && path.size() > kMaxPathUnits);
}

std::string executable_text(std::u16string_view path) {
  // Both conditions must hold before the four prefix units are removed; otherwise the path is kept
  // whole.
  if (can_drop_verbatim_prefix(path) && is_valid_unicode(path)) path.remove_prefix(kVerbatimPrefix.size());
  std::string text;
  for_each_code_point(path, [&](char32_t c) {
    // An unpaired surrogate cannot be written as UTF-8, so each one becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    append_utf8(text, c);
  });
  return text;
}

}  // namespace mirobe::platform::win
