/*
 * Makes a safe file name from a server's suggestion and claims a path for it. safe_download_name
 * strips control bytes, turns separators into underscores, trims dots and blanks and shortens long
 * names; reserve_download_path then tries that name and numbered variants through create_new,
 * which alone decides what is free.
 */
#include "platform/rules/download_name.h"

#include "platform/base/utf8.h"

namespace mirobe::platform {
namespace {

constexpr std::size_t kMaxName = 200;
constexpr int kMaxTries = 9999;

bool is_trimmed(char c) { return c == '.' || c == ' '; }

// The length of the longest prefix of `text` of at most `bound` bytes that ends on a character.
std::size_t utf8_prefix(std::string_view text, std::size_t bound) {
  if (text.size() <= bound) return text.size();
  std::size_t cut = bound;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// The extension with its dot, when the name has one after its first character.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  std::string name;
  for (char c : replace_invalid_utf8(suggested)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    name += c == '/' || c == '\\' ? '_' : c;
  }
  const std::size_t first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && is_trimmed(name.back())) name.pop_back();
  if (name.size() > kMaxName) {
    const std::size_t dot = extension_start(name);
    std::string extension = name.substr(dot);
    // An extension over 100 bytes is dropped, so such a name keeps 200 bytes of stem; with ".pdf"
    // the stem keeps at most 196.
    if (extension.size() > kMaxName / 2) extension.clear();
    const std::string_view stem(name.data(), dot);
    name = std::string(stem.substr(0, utf8_prefix(stem, kMaxName - extension.size()))) + extension;
  }
  return name.empty() ? "download" : name;
}

Result<std::string> reserve_download_path(const std::string& folder, const std::string& name,
                                          const std::function<Result<NameClaim>(const std::string&)>& create_new) {
  const std::string base = folder.ends_with('/') ? folder : folder + "/";
  const std::size_t dot = extension_start(name);
  for (int n = 0; n <= kMaxTries; ++n) {
    const std::string candidate =
        n == 0 ? base + name : base + name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
    auto claim = create_new(candidate);
    if (!claim) return claim.error();
    if (*claim == NameClaim::created) return candidate;
  }
  return make_error("every free name for " + name + " is taken");
}

}  // namespace mirobe::platform
