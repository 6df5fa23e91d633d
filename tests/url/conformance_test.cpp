// Walks the web-platform-test URL data: every row is parsed from an exact-size heap copy and its
// getters compared with the expected values.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/url/url.h"
#include "wpt_data.h"

namespace mirobe::url {
namespace {

using nlohmann::json;
using testing::ExactCopy;
using testing::Tally;

std::string row_name(const std::string& text) {
  std::string name = json(text).dump(-1, ' ', true);
  const std::string marker = "\\udbff\\udfff";
  for (std::size_t at = name.find(marker); at != std::string::npos; at = name.find(marker, at)) {
    name.replace(at, marker.size(), "<lone surrogate>");
  }
  return name;
}

// Without a base, the input must be an absolute URL on its own.
std::optional<Url> parse_exact(std::string_view text, const Url* base = nullptr) {
  const ExactCopy copy(text);
  return Url::parse(copy.view(), base);
}

using Getter = std::function<std::string(const Url&)>;

// Maps each getter key used by the data to a Url accessor, with searchParams compared as the
// serialised query pairs. The table is built once on first use.
const std::map<std::string, Getter>& getters() {
  static const std::map<std::string, Getter> table{
      {"href", [](const Url& u) { return u.href(); }},
      {"origin", [](const Url& u) { return u.origin(); }},
      {"protocol", [](const Url& u) { return u.protocol(); }},
      {"username", [](const Url& u) { return u.username(); }},
      {"password", [](const Url& u) { return u.password(); }},
      {"host", [](const Url& u) { return u.host(); }},
      {"hostname", [](const Url& u) { return u.hostname(); }},
      {"port", [](const Url& u) { return u.port(); }},
      {"pathname", [](const Url& u) { return u.pathname(); }},
      {"search", [](const Url& u) { return u.search(); }},
      {"hash", [](const Url& u) { return u.hash(); }},
      {"searchParams", [](const Url& u) { return form_urlencoded_serialize(u.query_pairs()); }},
  };
  return table;
}

// Compares every getter named in `expected`; returns the mismatches, empty when all agree.
std::string compare_getters(const Url& url, const json& expected) {
  std::string mismatches;
  for (const auto& [key, value] : expected.items()) {
    const auto getter = getters().find(key);
    // Keys without a getter, and values that are not strings, are skipped. This lets a whole parse
    // row, with its input and base keys, serve as the expectation.
    if (getter == getters().end() || !value.is_string()) continue;
    const std::string actual = getter->second(url);
    if (actual != value.get<std::string>()) {
      mismatches += key + " is " + row_name(actual) + ", expected " + row_name(value.get<std::string>()) + "; ";
    }
  }
  return mismatches;
}

// Returns an empty string when the row passes, otherwise the reasons. If the row gives a base and
// the base fails to parse, the input is never parsed, so a failure row still passes.
std::string check_parse_row(const json& row) {
  std::optional<Url> base;
  if (!row["base"].is_null()) base = parse_exact(row["base"].get<std::string>());
  const bool base_failed = !row["base"].is_null() && !base;
  const auto url = base_failed ? std::nullopt : parse_exact(row["input"].get<std::string>(), base ? &*base : nullptr);
  // For a row that expects failure, any successful parse is the mismatch, and no getters are
  // compared.
  if (row.value("failure", false)) return url ? "parsed as " + row_name(url->href()) + ", expected failure" : "";
  if (!url) return base_failed ? "base did not parse" : "did not parse";
  std::string mismatches = compare_getters(*url, row);
  // A serialisation must parse back to itself.
  const auto again = parse_exact(url->href());
  if (!again || again->href() != url->href()) mismatches += "href does not parse back to itself; ";
  return mismatches;
}

TEST(UrlConformance, UrlTestData) {
  Tally tally("urltestdata.json");
  for (const json& row : testing::load_wpt_json("urltestdata.json")) {
    // Rows that are not objects are skipped.
    if (!row.is_object()) continue;
    const std::string name = row_name(row["input"].get<std::string>()) +
                             (row["base"].is_null() ? "" : " against " + row_name(row["base"].get<std::string>()));
    if (testing::holds_lone_surrogate(row)) {
      tally.skip(name, "not valid UTF-8");
      continue;
    }
    tally.record(name, check_parse_row(row));
  }
  // Requiring more than 800 passes makes a data file that loads nearly empty fail the test.
  EXPECT_GT(tally.passed(), 800U);
  EXPECT_EQ(tally.failed(), 0U) << "every row of urltestdata.json must pass";
}

// A host is checked through the constructor and through the host and hostname setters.
std::string check_host_row(const std::string& input, const json& output) {
  std::string mismatches;
  // The input becomes the host of an https URL. A valid host must then show up unchanged in host,
  // hostname and href, with the path /x.
  const auto url = parse_exact("https://" + input + "/x");
  if (output.is_null()) {
    if (url) mismatches += "parsed as " + row_name(url->href()) + ", expected failure; ";
  } else if (!url) {
    mismatches += "did not parse; ";
  } else {
    const std::string host = output.get<std::string>();
    mismatches += compare_getters(
        *url, json{{"host", host}, {"hostname", host}, {"pathname", "/x"}, {"href", "https://" + host + "/x"}});
  }
  // A rejected host leaves the setter target's host as "x", which is therefore the expectation
  // when output is null.
  const std::string expected_host = output.is_null() ? "x" : output.get<std::string>();
  for (const bool via_hostname : {false, true}) {
    // A fresh target on each pass keeps the host setter and the hostname setter from affecting
    // each other.
    auto target = parse_url("https://x/x");
    const ExactCopy copy(input);
    if (via_hostname)
      target->set_hostname(copy.view());
    else
      target->set_host(copy.view());
    if (target->host() != expected_host) {
      mismatches += std::string(via_hostname ? "hostname" : "host") + " setter gave " + row_name(target->host()) + "; ";
    }
  }
  return mismatches;
}

void run_host_file(const std::string& file, bool skip_like_wpt) {
  Tally tally(file);
  for (const json& row : testing::load_wpt_json(file)) {
    if (!row.is_object()) continue;
    const std::string input = row["input"].get<std::string>();
    const std::string name =
        row_name(input) + (row.contains("comment") ? " (" + row["comment"].get<std::string>() + ")" : "");
    if (testing::holds_lone_surrogate(row)) {
      tally.skip(name, "not valid UTF-8");
    } else if (skip_like_wpt && (input.empty() || input.find('%') != std::string::npos)) {
      tally.skip(name, "not expressible as a URL's host");
    } else {
      tally.record(name, check_host_row(input, row["output"]));
    }
  }
  EXPECT_GT(tally.passed(), 0U);
  EXPECT_EQ(tally.unexpected_failures(), 0U);
}

TEST(UrlConformance, ToAscii) { run_host_file("toascii.json", false); }

TEST(UrlConformance, IdnaTestV2) { run_host_file("IdnaTestV2.json", true); }

TEST(UrlConformance, PercentEncodingUtf8) {
  Tally tally("percent-encoding.json");
  for (const json& row : testing::load_wpt_json("percent-encoding.json")) {
    // Rows without a utf-8 expectation are skipped.
    if (!row.is_object() || !row["output"].contains("utf-8")) continue;
    const std::string input = row["input"].get<std::string>();
    const std::string expected = row["output"]["utf-8"].get<std::string>();
    // The input goes into both the query and the fragment, so a single parse checks both
    // encodings.
    const auto url = parse_exact("https://doesnotmatter.invalid/?" + input + "#" + input);
    tally.record(
        row_name(input),
        url ? compare_getters(*url, json{{"search", "?" + expected}, {"hash", "#" + expected}}) : "did not parse");
  }
  EXPECT_GT(tally.passed(), 0U);
  EXPECT_EQ(tally.unexpected_failures(), 0U);
}

using Setter = std::function<void(Url&, std::string_view)>;

const std::map<std::string, Setter>& setters() {
  static const std::map<std::string, Setter> table{
      {"href", [](Url& u, std::string_view v) { (void)u.set_href(v); }},
      {"protocol", [](Url& u, std::string_view v) { u.set_protocol(v); }},
      {"username", [](Url& u, std::string_view v) { u.set_username(v); }},
      {"password", [](Url& u, std::string_view v) { u.set_password(v); }},
      {"host", [](Url& u, std::string_view v) { u.set_host(v); }},
      {"hostname", [](Url& u, std::string_view v) { u.set_hostname(v); }},
      {"port", [](Url& u, std::string_view v) { u.set_port(v); }},
      {"pathname", [](Url& u, std::string_view v) { u.set_pathname(v); }},
      {"search", [](Url& u, std::string_view v) { u.set_search(v); }},
      {"hash", [](Url& u, std::string_view v) { u.set_hash(v); }},
  };
  return table;
}

TEST(UrlConformance, Setters) {
  Tally tally("setters_tests.json");
  const json data = testing::load_wpt_json("setters_tests.json");
  // The data is an object keyed by attribute, each key holding a list of rows. The "comment" key
  // is skipped, and any other attribute without a setter stops the test.
  for (const auto& [attribute, rows] : data.items()) {
    if (attribute == "comment") continue;
    const auto setter = setters().find(attribute);
    ASSERT_NE(setter, setters().end()) << "no setter for " << attribute;
    for (const json& row : rows) {
      const std::string name = attribute + " = " + row_name(row["new_value"].get<std::string>()) + " on " +
                               row_name(row["href"].get<std::string>());
      if (testing::holds_lone_surrogate(row)) {
        tally.skip(name, "not valid UTF-8");
        continue;
      }
      auto url = parse_exact(row["href"].get<std::string>());
      // A row whose starting href does not parse counts as a failure rather than a skip.
      if (!url) {
        tally.record(name, "href did not parse");
        continue;
      }
      const ExactCopy value(row["new_value"].get<std::string>());
      setter->second(*url, value.view());
      tally.record(name, compare_getters(*url, row["expected"]));
    }
  }
  // More than 200 passes are required across all attributes together.
  EXPECT_GT(tally.passed(), 200U);
  EXPECT_EQ(tally.unexpected_failures(), 0U);
}

}  // namespace
}  // namespace mirobe::url
