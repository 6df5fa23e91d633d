#include "platform/url/url.h"

#include <array>

#include "platform/url/parser.h"

namespace mirobe::url {
namespace {

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> port;
};

constexpr std::array<SpecialScheme, 6> special_schemes{{
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
}};

const SpecialScheme* find_special(std::string_view scheme) {
  for (const SpecialScheme& special : special_schemes) {
    if (special.name == scheme) return &special;
  }
  return nullptr;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) { return find_special(scheme) != nullptr; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const SpecialScheme* special = find_special(scheme);
  return special != nullptr ? special->port : std::nullopt;
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  Url url;
  if (!detail::basic_parse(input, base, url, std::nullopt)) return std::nullopt;
  return url;
}

std::optional<Url> parse_url(std::string_view input) { return Url::parse(input); }

bool Url::is_special() const { return is_special_scheme(scheme_); }

bool Url::cannot_have_credentials_or_port() const { return !host_ || host_->empty() || scheme_ == "file"; }

void Url::append_path(std::string& out) const {
  if (has_opaque_path_) {
    out += opaque_path_;
    return;
  }
  for (const std::string& segment : path_) {
    out += '/';
    out += segment;
  }
}

std::string Url::serialize(bool exclude_fragment) const {
  std::string out = scheme_;
  out += ':';
  if (host_) {
    out += "//";
    if (includes_credentials()) {
      out += username_;
      if (!password_.empty()) out += ':' + password_;
      out += '@';
    }
    out += *host_;
    if (port_) out += ':' + std::to_string(*port_);
  } else if (!has_opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps "//" at the start of the path from being read back as an authority.
    out += "/.";
  }
  append_path(out);
  if (query_) out += '?' + *query_;
  if (!exclude_fragment && fragment_) out += '#' + *fragment_;
  return out;
}

std::string Url::href() const { return serialize(false); }

std::string Url::origin() const {
  if (scheme_ == "blob") {
    const auto inner = parse_url(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (!is_special() || scheme_ == "file") return "null";
  std::string out = scheme_ + "://" + host_.value_or(std::string());
  if (port_) out += ':' + std::to_string(*port_);
  return out;
}

std::string Url::protocol() const { return scheme_ + ':'; }

std::string Url::host() const {
  if (!host_) return {};
  if (!port_) return *host_;
  return *host_ + ':' + std::to_string(*port_);
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const {
  std::string out;
  append_path(out);
  return out;
}

std::string Url::search() const { return query_ && !query_->empty() ? '?' + *query_ : std::string(); }

std::string Url::hash() const { return fragment_ && !fragment_->empty() ? '#' + *fragment_ : std::string(); }

std::optional<std::string_view> Url::query() const {
  if (!query_) return std::nullopt;
  return std::string_view(*query_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!fragment_) return std::nullopt;
  return std::string_view(*fragment_);
}

}  // namespace mirobe::url
