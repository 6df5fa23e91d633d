/*
 * Answers requests of the own scheme from the embedded asset table. A request address loses its
 * query, its fragment and the own origin, is percent-decoded with bad UTF-8 replaced, and is then
 * tried as several asset keys that page_key normalises, ending with index.html. The type comes
 * from the content's leading bytes when they are recognised, else from the requested path's
 * extension, and HTML content is re-encoded as valid UTF-8.
 */
#include "own_scheme.h"

#include <vector>

#include "platform/base/utf8.h"
#include "platform/url/percent_encode.h"

namespace mirobe::platform {
namespace {

// "/" followed by the components; "/" and "\" separate, empty and "." vanish, ".." stays.
std::string page_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  // Running through start == size takes the piece after the last separator; e.g. "a//./b\c" gives
  // "/a/b/c", and an empty path gives "/".
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") {
      key += '/';
      key += component;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Only the content is lowercased, so the prefix must be given in lowercase; content shorter than
// skip plus the prefix never matches.
bool starts_with_ci(const std::vector<std::uint8_t>& content, std::string_view prefix, std::size_t skip = 0) {
  if (content.size() < skip + prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = static_cast<char>(content[skip + i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The content type from the content's leading signature, or empty when none is recognised.
std::string sniff_content_type(const std::vector<std::uint8_t>& content) {
  std::size_t skip = 0;
  // A UTF-8 byte order mark and leading whitespace are skipped for the HTML tags only; the image
  // and PDF signatures are tested at offset zero.
  if (content.size() >= 3 && content[0] == 0xEF && content[1] == 0xBB && content[2] == 0xBF) skip = 3;
  while (skip < content.size() && (content[skip] == ' ' || content[skip] == '\t' || content[skip] == '\r' ||
                                   content[skip] == '\n' || content[skip] == '\f')) {
    ++skip;
  }
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<script", "<iframe", "<h1", "<div",
                               "<font", "<table", "<a", "<style", "<title", "<b", "<br", "<p", "<!--"}) {
    if (starts_with_ci(content, tag, skip)) {
      const std::size_t after = skip + tag.size();
      // A tag counts only when a blank or '>' follows it, so "<a" does not match "<abbr"; "<!--"
      // needs nothing after it.
      if (tag == "<!--" || (after < content.size() && (content[after] == ' ' || content[after] == '>'))) {
        return "text/html";
      }
    }
  }
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (content.size() >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), content.begin())) {
    return "image/png";
  }
  if (starts_with_ci(content, "gif8")) return "image/gif";
  if (content.size() >= 3 && content[0] == 0xFF && content[1] == 0xD8 && content[2] == 0xFF) return "image/jpeg";
  if (starts_with_ci(content, "%pdf-")) return "application/pdf";
  return {};
}

std::string type_from_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  struct Pair {
    std::string_view extension, type;
  };
  static constexpr Pair kTypes[] = {
      {"html", "text/html"},        {"htm", "text/html"},  {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},   {"json", "application/json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},  {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},  {"ico", "image/vnd.microsoft.icon"},
      {"webp", "image/webp"},       {"woff", "font/woff"}, {"woff2", "font/woff2"},
      {"wasm", "application/wasm"}, {"txt", "text/plain"}};
  for (const Pair& pair : kTypes) {
    if (pair.extension == extension) return std::string(pair.type);
  }
  return "application/octet-stream";
}

}  // namespace

std::string own_page_address(std::string_view start_page) {
  if (start_page == "index.html") return std::string(OWN_ORIGIN) + "/";
  return std::string(OWN_ORIGIN) + "/" + std::string(start_page);
}

SchemeResponse answer_own_scheme_request(const Assets& assets, std::string_view request_address) {
  std::string_view address = request_address.substr(0, request_address.find_first_of("?#"));
  std::string_view path;
  // An address outside the own origin keeps an empty path and so is served index.html.
  if (address.substr(0, OWN_ORIGIN.size()) == OWN_ORIGIN) path = address.substr(OWN_ORIGIN.size());

  SchemeResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(OWN_ORIGIN));

  // One trailing slash is dropped, so "docs/" tries "docs", "docs.html" and "docs/index.html" in
  // turn.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = replace_invalid_utf8(url::percent_decode(path));
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }

  std::optional<std::vector<std::uint8_t>> content;
  std::string found_key;
  // Any unknown path ends at index.html, so the 500 answer comes only when index.html itself is
  // absent.
  for (const std::string& candidate :
       {decoded, decoded + ".html", decoded + "/index.html", std::string("index.html")}) {
    found_key = page_key(candidate);
    content = assets.find_asset(found_key);
    if (content) break;
  }
  if (!content) {
    response.status = 500;
    response.content_type = "text/plain";
    const std::string body = "asset not found: " + decoded;
    response.body.assign(body.begin(), body.end());
    return response;
  }
  // The key found, not the path asked for, decides the UTF-8 repair, so a fallback to index.html
  // is repaired too.
  if (ends_with(found_key, ".html")) {
    const std::string text =
        replace_invalid_utf8(std::string_view(reinterpret_cast<const char*>(content->data()), content->size()));
    content->assign(text.begin(), text.end());
  }
  std::string type;
  // SVG is never sniffed: its markup can begin like one of the HTML tags above.
  if (!ends_with(decoded, ".svg")) type = sniff_content_type(*content);
  // The extension is the requested one: "about" served from about.html gets text/html only if
  // sniffing finds a tag, else application/octet-stream.
  if (type.empty() || type == "text/plain") type = type_from_extension(decoded);
  response.status = 200;
  response.content_type = type;
  response.body = std::move(*content);
  return response;
}

}  // namespace mirobe::platform
