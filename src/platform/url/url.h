// URL records of the WHATWG URL standard: the basic URL parser, the serialiser, the URL API's
// getters and setters, and application/x-www-form-urlencoded query pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/url/form_urlencoded.h"
#include "platform/url/host.h"
#include "platform/url/percent_encode.h"

namespace mirobe::url {

namespace detail {
struct Access;
class FastParser;
}  // namespace detail

// A URL held as its serialisation with the offsets of its components, so that href() and the
// getters cost no work and a parsed URL is one allocation.
class Url {
 public:
  // The basic URL parser; input is UTF-8 (invalid sequences read as U+FFFD). Nullopt on failure.
  [[nodiscard]] static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  // The URL serialiser, with the fragment.
  [[nodiscard]] const std::string& href() const { return href_; }
  [[nodiscard]] std::string serialize(bool exclude_fragment) const;
  // ASCII serialisation of the origin; "null" for an opaque origin (file:, non-special schemes).
  [[nodiscard]] std::string origin() const;
  [[nodiscard]] std::string_view scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
  [[nodiscard]] bool is_special() const;
  [[nodiscard]] bool has_opaque_path() const { return has_opaque_path_; }
  // Serialised host, nullopt when the host is null (an empty host is "").
  [[nodiscard]] std::optional<std::string_view> host_text() const;

  // Getters of the URL API: protocol() is "https:", search() and hash() are "" or start with "?"/"#".
  [[nodiscard]] std::string protocol() const { return std::string(href_, 0, scheme_end_ + 1); }
  [[nodiscard]] std::string username() const { return std::string(part(username_begin_, username_end_)); }
  [[nodiscard]] std::string password() const { return std::string(part(password_begin_, password_end_)); }
  [[nodiscard]] std::string host() const;
  [[nodiscard]] std::string hostname() const { return std::string(part(host_begin_, host_end_)); }
  [[nodiscard]] std::string port() const;
  [[nodiscard]] std::string pathname() const { return std::string(part(path_begin_, path_end_)); }
  [[nodiscard]] std::string search() const;
  [[nodiscard]] std::string hash() const;

  // Without "?"/"#"; nullopt when the query or fragment is null.
  [[nodiscard]] std::optional<std::string_view> query() const;
  [[nodiscard]] std::optional<std::string_view> fragment() const;
  [[nodiscard]] std::optional<std::uint16_t> port_number() const { return port_; }

  // Setters of the URL API (parsing with a state override); values the standard ignores leave the
  // URL as it is. set_href replaces the whole URL and returns false when `value` does not parse.
  [[nodiscard]] bool set_href(std::string_view value);
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_host(std::string_view value);
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  // The query read as application/x-www-form-urlencoded; empty when there is no query.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> query_pairs() const;
  // Leaves a present, empty query ("?" and nothing after it); the fragment stays.
  void clear_query_pairs();
  // Makes the query present if it was not, adds "&" only after a non-empty query, then the
  // byte-serialised name, "=" and the byte-serialised value.
  void append_query_pair(std::string_view name, std::string_view value);

  friend bool operator==(const Url& a, const Url& b) = default;

 private:
  friend struct detail::Access;
  friend class detail::FastParser;
  Url() = default;

  [[nodiscard]] std::string_view part(std::size_t begin, std::size_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }

  // href_ is scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path
  // ["?" query] ["#" fragment]; each pair of offsets bounds one component, without its marks.
  std::string href_;
  std::size_t scheme_end_ = 0;
  std::size_t username_begin_ = 0;
  std::size_t username_end_ = 0;
  std::size_t password_begin_ = 0;
  std::size_t password_end_ = 0;
  std::size_t host_begin_ = 0;
  std::size_t host_end_ = 0;
  std::size_t path_begin_ = 0;
  std::size_t path_end_ = 0;   // where "?" stands when there is a query
  std::size_t query_end_ = 0;  // where "#" stands when there is a fragment
  std::optional<std::uint16_t> port_;
  bool has_host_ = false;
  bool has_opaque_path_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
};

// Url::parse without a base URL.
[[nodiscard]] std::optional<Url> parse_url(std::string_view input);

// Default port of a special scheme; nullopt for "file" and for non-special schemes.
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);
[[nodiscard]] bool is_special_scheme(std::string_view scheme);

}  // namespace mirobe::url
