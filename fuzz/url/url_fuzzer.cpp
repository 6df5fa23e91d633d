// libFuzzer target: parsing never crashes, a serialised URL parses back to the same
// serialisation, with and without a base and after each setter, and the one-pass parser for
// common addresses gives what the full parser gives. Form-urlencoded pairs survive serialising
// and parsing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "platform/url/parser.h"
#include "platform/url/url.h"

namespace {

using mirobe::url::Url;

void require(bool condition, const char* what, const std::string& detail) {
  if (condition) return;
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

// The getters must agree with the serialisation, and the serialisation must parse back to itself.
void check_round_trip(const Url& url) {
  const std::string href = url.href();
  require(href.starts_with(url.protocol()), "href does not start with protocol", href);
  require(href.starts_with(url.serialize(true)), "href does not start with its fragment-free form", href);
  require(href.ends_with(url.hash()) && href.find(url.pathname()) != std::string::npos, "getters disagree", href);
  (void)url.origin();
  const auto again = Url::parse(href);
  require(again.has_value(), "serialisation does not parse", href);
  require(again->href() == href, "serialisation changes on reparse", href + " -> " + again->href());
  (void)url.query_pairs();
}

const Url& base_url(unsigned choice) {
  static const Url bases[] = {
      *Url::parse("https://user:pass@example.com:8080/a/b/c?q=1#f"),
      *Url::parse("file:///C:/dir/file"),
      *Url::parse("sc://host/x/y"),
      *Url::parse("sc:opaque?x"),
  };
  return bases[choice % 4];
}

void apply_setter(Url& url, unsigned choice, std::string_view value) {
  switch (choice % 10) {
    case 0:
      (void)url.set_href(value);
      break;
    case 1:
      url.set_protocol(value);
      break;
    case 2:
      url.set_username(value);
      break;
    case 3:
      url.set_password(value);
      break;
    case 4:
      url.set_host(value);
      break;
    case 5:
      url.set_hostname(value);
      break;
    case 6:
      url.set_port(value);
      break;
    case 7:
      url.set_pathname(value);
      break;
    case 8:
      url.set_search(value);
      break;
    default:
      url.set_hash(value);
      break;
  }
}

void check_fast_path(std::string_view input) {
  using mirobe::url::detail::Access;
  Url fast = Access::empty();
  if (!Access::parse_common(input, fast)) return;
  mirobe::url::detail::UrlRecord record;
  require(mirobe::url::detail::basic_parse(input, nullptr, record, std::nullopt), "only the fast path parses",
          std::string(input));
  require(Access::from_record(record) == fast, "fast path and full parser disagree", fast.href());
}

void check_form_round_trip(std::string_view input) {
  const auto pairs = mirobe::url::form_urlencoded_parse(input);
  const std::string serialized = mirobe::url::form_urlencoded_serialize(pairs);
  require(mirobe::url::form_urlencoded_parse(serialized) == pairs, "form pairs change on reparse", serialized);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (const auto url = Url::parse(input)) check_round_trip(*url);
  if (const auto url = Url::parse(input, &base_url(mode))) check_round_trip(*url);
  if (!input.empty()) {
    Url url = base_url(mode >> 2);
    apply_setter(url, static_cast<unsigned char>(input[0]), input.substr(1));
    check_round_trip(url);
  }
  check_fast_path(input);
  check_form_round_trip(input);
  return 0;
}
