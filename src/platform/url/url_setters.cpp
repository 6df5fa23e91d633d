// The URL API's setters and the form-encoded query pairs of a URL.
#include "platform/url/parser.h"
#include "platform/url/url.h"

#include "platform/base/utf8.h"

namespace mirobe::url {

using detail::basic_parse;
using detail::State;

bool Url::set_href(std::string_view value) {
  auto parsed = parse(value);
  if (!parsed) return false;
  *this = std::move(*parsed);
  return true;
}

void Url::set_protocol(std::string_view value) {
  std::string input(value);
  input += ':';
  (void)basic_parse(input, nullptr, *this, State::scheme_start);
}

void Url::set_username(std::string_view value) {
  if (cannot_have_credentials_or_port()) return;
  username_ = percent_encode(replace_invalid_utf8(value), EncodeSet::userinfo);
}

void Url::set_password(std::string_view value) {
  if (cannot_have_credentials_or_port()) return;
  password_ = percent_encode(replace_invalid_utf8(value), EncodeSet::userinfo);
}

void Url::set_host(std::string_view value) {
  if (has_opaque_path_) return;
  (void)basic_parse(value, nullptr, *this, State::host);
}

void Url::set_hostname(std::string_view value) {
  if (has_opaque_path_) return;
  (void)basic_parse(value, nullptr, *this, State::hostname);
}

void Url::set_port(std::string_view value) {
  if (cannot_have_credentials_or_port()) return;
  if (value.empty()) {
    port_.reset();
    return;
  }
  (void)basic_parse(value, nullptr, *this, State::port);
}

void Url::set_pathname(std::string_view value) {
  if (has_opaque_path_) return;
  path_.clear();
  (void)basic_parse(value, nullptr, *this, State::path_start);
}

void Url::set_search(std::string_view value) {
  if (value.empty()) {
    query_.reset();
    return;
  }
  if (value.front() == '?') value.remove_prefix(1);
  query_.emplace();
  (void)basic_parse(value, nullptr, *this, State::query);
}

void Url::set_hash(std::string_view value) {
  if (value.empty()) {
    fragment_.reset();
    return;
  }
  if (value.front() == '#') value.remove_prefix(1);
  fragment_.emplace();
  (void)basic_parse(value, nullptr, *this, State::fragment);
}

QueryPairs Url::query_pairs() const {
  if (!query_) return {};
  return form_urlencoded_parse(*query_);
}

void Url::clear_query_pairs() { query_.emplace(); }

void Url::append_query_pair(std::string_view name, std::string_view value) {
  if (!query_) query_.emplace();
  if (!query_->empty()) *query_ += '&';
  percent_encode_append(*query_, name, EncodeSet::form_urlencoded, true);
  *query_ += '=';
  percent_encode_append(*query_, value, EncodeSet::form_urlencoded, true);
}

}  // namespace mirobe::url
