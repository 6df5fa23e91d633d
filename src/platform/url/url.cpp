/*
 * Answers the URL API's read questions by slicing the stored serialisation at its offsets, and
 * builds URLs by parsing. Url::parse first offers the input to a fast path that fills a Url
 * directly; only when that declines does it turn the base into a record, run the basic parser over
 * a fresh record and serialise the result back into a Url. The getters share the layout invariants
 * of href_, chiefly that path_end_ and query_end_ mark where "?" and "#" stand when present.
 */
#include "platform/url/url.h"

#include <array>

#include "platform/url/parser.h"

namespace mirobe::url {
namespace {

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> port;
};

// The special schemes and their default ports; "file" has none.
constexpr std::array<SpecialScheme, 6> special_schemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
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

// The fast path gets only the input, and the base is converted only when that path declines.
std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  {
    Url url;
    if (detail::Access::parse_common(input, url)) return url;
  }
  detail::UrlRecord record;
  std::optional<detail::BaseRecord> base_record;
  if (base != nullptr) base_record = detail::Access::base_of(*base);
  // No state override, so parsing runs from the start state.
  if (!detail::basic_parse(input, base_record ? &*base_record : nullptr, record, std::nullopt)) return std::nullopt;
  return detail::Access::from_record(record);
}

std::optional<Url> parse_url(std::string_view input) { return Url::parse(input); }

bool Url::is_special() const { return is_special_scheme(scheme()); }

std::optional<std::string_view> Url::host_text() const {
  if (!has_host_) return std::nullopt;
  return part(host_begin_, host_end_);
}

std::string Url::serialize(bool exclude_fragment) const {
  // query_end_ is where "#" stands, so cutting there drops the fragment and its mark.
  return exclude_fragment ? href_.substr(0, query_end_) : href_;
}

std::string Url::origin() const {
  const std::string_view own_scheme = scheme();
  if (own_scheme == "blob") {
    // A blob URL's origin is that of the URL in its path, and only when that URL is http or https.
    const auto inner = parse_url(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (!is_special() || own_scheme == "file") return "null";
  std::string out(own_scheme);
  out += "://";
  out += part(host_begin_, host_end_);
  if (port_) {
    out += ':';
    out += std::to_string(*port_);
  }
  return out;
}

std::string Url::host() const {
  std::string out(part(host_begin_, host_end_));
  if (has_host_ && port_) {
    out += ':';
    out += std::to_string(*port_);
  }
  return out;
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::search() const {
  // A difference of 1 is a lone "?", so an empty query gives "" as an absent one does. For "s:a?",
  // query_end_ is path_end_ + 1.
  return query_end_ - path_end_ > 1 ? href_.substr(path_end_, query_end_ - path_end_) : std::string();
}

// As with search(): a lone "#" gives "".
std::string Url::hash() const { return href_.size() - query_end_ > 1 ? href_.substr(query_end_) : std::string(); }

std::optional<std::string_view> Url::query() const {
  if (!has_query_) return std::nullopt;
  return part(path_end_ + 1, query_end_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!has_fragment_) return std::nullopt;
  return part(query_end_ + 1, href_.size());
}

}  // namespace mirobe::url
