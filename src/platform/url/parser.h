// The basic URL parser: a fast path for common addresses and the full state machine, which works
// on a URL record of separate components; internal to the URL library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace mirobe::url::detail {

// A URL as the standard's state machine edits it. The path is kept serialised: each segment with
// the "/" before it ("/a/b"), or the opaque path's text.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  bool has_opaque_path = false;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  [[nodiscard]] bool includes_credentials() const { return !username.empty() || !password.empty(); }
};

// A base URL as the state machine reads it: views into the base Url's serialisation.
struct BaseRecord {
  std::string_view scheme;
  std::string_view username;
  std::string_view password;
  std::optional<std::string_view> host;
  std::optional<std::uint16_t> port;
  bool has_opaque_path = false;
  std::string_view path;
  std::optional<std::string_view> query;
};

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// Runs the basic URL parser on `url`. Without `state_override` the input is trimmed of leading and
// trailing C0 controls and blanks first. False where the standard returns failure; `url` may then
// be partly changed, exactly as the standard leaves it.
[[nodiscard]] bool basic_parse(std::string_view input, const BaseRecord* base, UrlRecord& url,
                               std::optional<State> state_override);

// Moves between a Url and its record.
struct Access {
  [[nodiscard]] static UrlRecord to_record(const Url& url);
  [[nodiscard]] static BaseRecord base_of(const Url& url);
  [[nodiscard]] static Url from_record(const UrlRecord& record);
  // Parses an ASCII special-scheme address with an authority and nothing the state machine must
  // rework (credentials, "\\", dot segments, "%2e", tabs or newlines, a numeric last label) in
  // one pass into `url`. False when the input needs the full parser; `url` is then unspecified.
  [[nodiscard]] static bool parse_common(std::string_view input, Url& url);
  [[nodiscard]] static Url empty() { return Url(); }
};

}  // namespace mirobe::url::detail
