// Between a Url (its serialisation with component offsets) and the record the state machine edits.
#include <string>

#include "platform/url/parser.h"

namespace mirobe::url::detail {

// Slices each component out of href_. The query starts after the "?" at path_end_, and the
// fragment after the "#" at query_end_; the has_ flags keep a null host, query or fragment apart
// from an empty one.
UrlRecord Access::to_record(const Url& url) {
  UrlRecord record;
  record.scheme = url.scheme();
  record.username = url.part(url.username_begin_, url.username_end_);
  record.password = url.part(url.password_begin_, url.password_end_);
  if (url.has_host_) record.host.emplace(url.part(url.host_begin_, url.host_end_));
  record.port = url.port_;
  record.has_opaque_path = url.has_opaque_path_;
  record.path = url.part(url.path_begin_, url.path_end_);
  if (url.has_query_) record.query.emplace(url.part(url.path_end_ + 1, url.query_end_));
  if (url.has_fragment_) record.fragment.emplace(url.part(url.query_end_ + 1, url.href_.size()));
  return record;
}

// The same slices as to_record without the fragment, in the record a base URL is given as.
BaseRecord Access::base_of(const Url& url) {
  BaseRecord base;
  base.scheme = url.scheme();
  base.username = url.part(url.username_begin_, url.username_end_);
  base.password = url.part(url.password_begin_, url.password_end_);
  if (url.has_host_) base.host = url.part(url.host_begin_, url.host_end_);
  base.port = url.port_;
  base.has_opaque_path = url.has_opaque_path_;
  base.path = url.part(url.path_begin_, url.path_end_);
  if (url.has_query_) base.query = url.part(url.path_end_ + 1, url.query_end_);
  return base;
}

// Writes the serialisation in the order of href_'s layout, storing each offset as its component is
// written, so every range excludes its marks.
Url Access::from_record(const UrlRecord& record) {
  Url url;
  std::string& out = url.href_;
  const auto here = [&out] { return out.size(); };
  // 16 bytes cover the most marks one URL can add (10) plus a port's 5 digits.
  out.reserve(record.scheme.size() + record.username.size() + record.password.size() + record.path.size() + 16 +
              (record.host ? record.host->size() : 0) + (record.query ? record.query->size() : 0) +
              (record.fragment ? record.fragment->size() : 0));
  out += record.scheme;
  url.scheme_end_ = here();
  out += ':';
  url.has_host_ = record.host.has_value();
  if (record.host) {
    out += "//";
    url.username_begin_ = here();
    if (record.includes_credentials()) {
      out += record.username;
      url.username_end_ = here();
      // The colon is written only for a non-empty password, but password_begin_ is taken after it,
      // so an empty password is an empty range.
      if (!record.password.empty()) out += ':';
      url.password_begin_ = here();
      out += record.password;
      url.password_end_ = here();
      out += '@';
    } else {
      // Without credentials, the username and password collapse to empty ranges at the host's
      // start.
      url.username_end_ = url.password_begin_ = url.password_end_ = here();
    }
    url.host_begin_ = here();
    out += *record.host;
    url.host_end_ = here();
    url.port_ = record.port;
    if (record.port) {
      out += ':';
      out += std::to_string(*record.port);
    }
  } else {
    // Without a host, every authority offset sits at the path's start, so those getters return "".
    url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ = here();
    url.host_begin_ = url.host_end_ = here();
    // Keeps "//" at the start of the path from being read back as an authority.
    if (!record.has_opaque_path && record.path.starts_with("//")) out += "/.";
  }
  url.has_opaque_path_ = record.has_opaque_path;
  url.path_begin_ = here();
  out += record.path;
  url.path_end_ = here();
  url.has_query_ = record.query.has_value();
  if (record.query) {
    out += '?';
    out += *record.query;
  }
  // query_end_ is set even without a query (it then equals path_end_), so search() and hash() can
  // subtract offsets safely.
  url.query_end_ = here();
  url.has_fragment_ = record.fragment.has_value();
  if (record.fragment) {
    out += '#';
    out += *record.fragment;
  }
  return url;
}

}  // namespace mirobe::url::detail
