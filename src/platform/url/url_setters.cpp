// The URL API's setters and the form-encoded query pairs of a URL. Each edits the URL's record
// and writes the serialisation again: setters are rare next to parsing.
#include "platform/url/parser.h"
#include "platform/url/url.h"

#include "platform/base/utf8.h"

namespace mirobe::url {

using detail::Access;
using detail::basic_parse;
using detail::State;
using detail::UrlRecord;

namespace {

// Applies `change` to the record of `url` and stores the result back.
template <typename Change>
void edit(Url& url, Change change) {
  // Every edit rebuilds the whole serialisation, so all offsets are written anew and cannot go
  // stale.
  UrlRecord record = Access::to_record(url);
  change(record);
  url = Access::from_record(record);
}

}  // namespace

bool Url::set_href(std::string_view value) {
  auto parsed = parse(value);
  if (!parsed) return false;
  *this = std::move(*parsed);
  return true;
}

void Url::set_protocol(std::string_view value) {
  // The trailing ':' lets the scheme state see where the scheme ends. A failed parse is ignored,
  // so the URL may be left as it was.
  std::string input(value);
  input += ':';
  edit(*this, [&](UrlRecord& r) { (void)basic_parse(input, nullptr, r, State::scheme_start); });
}

void Url::set_username(std::string_view value) {
  // Credentials are ignored when the URL has no host, has an empty host, or is a file URL.
  if (!has_host_ || host_begin_ == host_end_ || scheme() == "file") return;
  edit(*this, [&](UrlRecord& r) { r.username = percent_encode(replace_invalid_utf8(value), EncodeSet::userinfo); });
}

void Url::set_password(std::string_view value) {
  if (!has_host_ || host_begin_ == host_end_ || scheme() == "file") return;
  edit(*this, [&](UrlRecord& r) { r.password = percent_encode(replace_invalid_utf8(value), EncodeSet::userinfo); });
}

void Url::set_host(std::string_view value) {
  if (has_opaque_path_) return;
  edit(*this, [&](UrlRecord& r) { (void)basic_parse(value, nullptr, r, State::host); });
}

void Url::set_hostname(std::string_view value) {
  if (has_opaque_path_) return;
  edit(*this, [&](UrlRecord& r) { (void)basic_parse(value, nullptr, r, State::hostname); });
}

void Url::set_port(std::string_view value) {
  if (!has_host_ || host_begin_ == host_end_ || scheme() == "file") return;
  edit(*this, [&](UrlRecord& r) {
    // An empty value removes the port; anything else goes through the port state.
    if (value.empty())
      r.port.reset();
    else
      (void)basic_parse(value, nullptr, r, State::port);
  });
}

void Url::set_pathname(std::string_view value) {
  if (has_opaque_path_) return;
  edit(*this, [&](UrlRecord& r) {
    // The old path is cleared first, so the parse writes the new path instead of extending the old
    // one.
    r.path.clear();
    (void)basic_parse(value, nullptr, r, State::path_start);
  });
}

void Url::set_search(std::string_view value) {
  edit(*this, [&](UrlRecord& r) {
    if (value.empty()) {
      r.query.reset();
      return;
    }
    // One leading '?' is dropped, and the query is made present and empty, so "?a=1" leaves
    // exactly "a=1".
    if (value.front() == '?') value.remove_prefix(1);
    r.query.emplace();
    (void)basic_parse(value, nullptr, r, State::query);
  });
}

void Url::set_hash(std::string_view value) {
  edit(*this, [&](UrlRecord& r) {
    if (value.empty()) {
      r.fragment.reset();
      return;
    }
    // The same as for search: "#x" and "x" both set the fragment to "x".
    if (value.front() == '#') value.remove_prefix(1);
    r.fragment.emplace();
    (void)basic_parse(value, nullptr, r, State::fragment);
  });
}

QueryPairs Url::query_pairs() const {
  const auto text = query();
  if (!text) return {};
  return form_urlencoded_parse(*text);
}

void Url::clear_query_pairs() {
  // The query becomes present but empty, so href keeps the "?".
  edit(*this, [](UrlRecord& r) { r.query.emplace(); });
}

void Url::append_query_pair(std::string_view name, std::string_view value) {
  edit(*this, [&](UrlRecord& r) {
    if (!r.query) r.query.emplace();
    // '&' goes only between pairs. From an empty query, append("a b", "c") gives "a+b=c".
    if (!r.query->empty()) *r.query += '&';
    percent_encode_append(*r.query, name, EncodeSet::form_urlencoded, SpaceAs::plus);
    *r.query += '=';
    percent_encode_append(*r.query, value, EncodeSet::form_urlencoded, SpaceAs::plus);
  });
}

}  // namespace mirobe::url
