// The URL pattern matcher against the web-platform-tests data, read at run time.
#include <gtest/gtest.h>

#include <iostream>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/acl/url_pattern.h"
#include "platform/url/url.h"
#include "test_data.h"

namespace mirobe::acl {
namespace {

using nlohmann::json;

// This array fixes the order in which components are compared and reported. Its size must equal
// URL_COMPONENT_COUNT.
constexpr std::array<UrlComponent, URL_COMPONENT_COUNT> COMPONENTS{
    UrlComponent::protocol, UrlComponent::username, UrlComponent::password, UrlComponent::hostname,
    UrlComponent::port,     UrlComponent::pathname, UrlComponent::search,   UrlComponent::hash};

// Entries (pattern and inputs, as JSON) this matcher is known to get wrong, with the reason.
const std::map<std::string, std::string> KNOWN_FAILURES{
    {R"k([{"pathname":"/([[a-z]--a])"}] [{"pathname":"/z"}])k",
     "class set subtraction needs the \"v\" flag, not in PCRE2 10.42"},
    {R"k([{"pathname":"/([\\d&&[0-1]])"}] [{"pathname":"/0"}])k",
     "class set intersection needs the \"v\" flag, not in PCRE2 10.42"},
};

// Dumps the pattern and the inputs (an empty array when absent) compactly, joined by one space.
// The result must equal a KNOWN_FAILURES key byte for byte.
std::string entry_key(const json& entry) {
  return entry["pattern"].dump() + " " + entry.value("inputs", json::array()).dump();
}

// The data holds lone UTF-16 surrogates, which a pattern receives as U+FFFD (USVString conversion).
std::string replace_lone_surrogate_escapes(const std::string& text) {
  auto surrogate_at = [&](std::size_t i, char low, char high) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 2])));
    const char x = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 3])));
    return d == 'd' && x >= low && x <= high;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escaped backslash is copied as a pair. This stops a following 'u' from being read as the
    // start of an escape.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    if (surrogate_at(i, '8', 'b')) {
      if (surrogate_at(i + 6, 'c', 'f')) {
        out += text.substr(i, 12);
        i += 11;
      } else {
        out += "\\ufffd";
        i += 5;
      }
      continue;
    }
    // A trailing half with no leading half before it is also replaced.
    if (surrogate_at(i, 'c', 'f')) {
      out += "\\ufffd";
      i += 5;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

json load_data() {
  // The escapes are rewritten in the raw text before parsing, so the JSON parser never sees a lone
  // surrogate.
  return json::parse(replace_lone_surrogate_escapes(test_data::read("wpt/urlpattern/urlpatterntestdata.json")));
}

// Only components present in the object are set, and the others stay unset. baseURL is copied when
// given.
UrlPatternInit init_from(const json& object) {
  UrlPatternInit init;
  for (UrlComponent c : COMPONENTS)
    if (object.contains(component_name(c))) init[c] = object.at(std::string(component_name(c))).get<std::string>();
  if (object.contains("baseURL")) init.base_url = object.at("baseURL").get<std::string>();
  return init;
}

// The constructor's or exec()'s arguments as the bindings read them: (text or dictionary
// [, base text] [, options]); with three arguments the second is always the base.
std::pair<UrlPatternInput, UrlPatternOptions> arguments_from(const json& list) {
  UrlPatternInput input;
  // With no arguments, the input stays an empty dictionary with default options.
  input.value = UrlPatternInit();
  UrlPatternOptions options;
  if (list.empty()) return {input, options};
  if (list[0].is_string())
    input.value = list[0].get<std::string>();
  else
    input.value = init_from(list[0]);
  if (list.size() >= 3) {
    // A non-string base becomes "[object Object]", matching what string conversion of an object
    // gives.
    input.base_url = list[1].is_string() ? list[1].get<std::string>() : std::string("[object Object]");
    if (list[2].is_object()) options.ignore_case = list[2].value("ignoreCase", false);
  } else if (list.size() == 2) {
    // With two arguments, a string second argument is the base. Anything else is read as the
    // options dictionary.
    if (list[1].is_string())
      input.base_url = list[1].get<std::string>();
    else
      options.ignore_case = list[1].value("ignoreCase", false);
  }
  return {input, options};
}

// The pattern text the harness expects for a component that the entry does not state.
std::string expected_component(const json& entry, UrlComponent c) {
  const std::string name(component_name(c));
  if (entry.contains("expected_obj") && entry["expected_obj"].contains(name)) return entry["expected_obj"][name];
  const json& args = entry["pattern"];
  if (entry.contains("exactly_empty_components")) {
    for (const auto& empty : entry["exactly_empty_components"])
      if (empty == name) return "";
  }
  const bool dictionary = !args.empty() && args[0].is_object();
  // An empty string given in the dictionary falls through to the later rules instead of being
  // returned.
  if (dictionary && args[0].contains(name) && !args[0][name].get<std::string>().empty()) return args[0][name];
  static const std::map<std::string, std::vector<std::string>> earlier{
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}}};
  if (dictionary) {
    for (const std::string& e : earlier.at(name))
      if (args[0].contains(e)) return "*";
  }
  std::optional<url::Url> base;
  if (dictionary && args[0].contains("baseURL"))
    base = url::parse_url(args[0]["baseURL"].get<std::string>());
  else if (args.size() > 1 && args[1].is_string())
    base = url::parse_url(args[1].get<std::string>());
  if (base && name != "username" && name != "password") {
    switch (c) {
      case UrlComponent::protocol:
        return std::string(base->scheme());
      case UrlComponent::hostname:
        return base->hostname();
      case UrlComponent::port:
        return base->port();
      case UrlComponent::pathname:
        return base->pathname();
      case UrlComponent::search:
        // The base's search and hash include their leading '?' or '#', which is stripped.
        return base->search().empty() ? "" : base->search().substr(1);
      case UrlComponent::hash:
        return base->hash().empty() ? "" : base->hash().substr(1);
      default:
        break;
    }
  }
  return "*";
}

// Empty when the entry passes, else what went wrong.
std::string run_entry(const json& entry) {
  auto [pattern_input, options] = arguments_from(entry["pattern"]);
  auto pattern = UrlPattern::create(pattern_input, options);
  // When expected_obj is absent, value() gives JSON null, which never equals "error".
  if (entry.value("expected_obj", json()) == "error") return pattern.ok() ? "constructor did not fail" : "";
  if (!pattern.ok()) return "constructor failed: " + pattern.error().description;
  for (UrlComponent c : COMPONENTS) {
    const std::string expected = expected_component(entry, c);
    // Each component's pattern text is compared before any matching is tried.
    if (pattern->pattern_of(c) != expected)
      return std::string(component_name(c)) + " is '" + pattern->pattern_of(c) + "', expected '" + expected + "'";
  }
  if (!entry.contains("inputs")) return "";
  // Options given among the inputs are ignored, because matching uses the pattern's own options.
  auto [match_input, unused] = arguments_from(entry["inputs"]);
  auto result = pattern->exec(match_input);
  const json& expected = entry["expected_match"];
  if (expected == "error") return result.ok() ? "exec did not fail" : "";
  if (!result.ok()) return "exec failed: " + result.error().description;
  if (expected.is_null()) return result->has_value() ? "matched, expected no match" : "";
  if (!result->has_value()) return "did not match";
  for (UrlComponent c : COMPONENTS) {
    const std::string name(component_name(c));
    // A component missing from expected_match is expected to have empty input. Unless it is listed
    // as exactly empty, it also has group "0" = "".
    json want = expected.contains(name) ? expected[name] : json{{"input", ""}, {"groups", json::object()}};
    if (!expected.contains(name)) {
      bool empty = false;
      for (const auto& e : entry.value("exactly_empty_components", json::array())) empty = empty || e == name;
      if (!empty) want["groups"]["0"] = "";
    }
    const UrlPatternComponentResult& got = (**result)[c];
    json got_json{{"input", got.input}, {"groups", json::object()}};
    // A group without a value becomes JSON null, so it can be compared with null entries in the
    // data.
    for (const auto& [group, value] : got.groups) got_json["groups"][group] = value ? json(*value) : json();
    if (got_json != want) return name + " result " + got_json.dump() + ", expected " + want.dump();
  }
  return "";
}

// Entries without a pattern are counted as skipped. A failing entry is recorded as known if its
// key is listed, and otherwise as a test failure carrying its index. Known failures that now pass
// are only printed. The final check fails whenever a listed known failure passes or no longer
// appears in the data.
TEST(UrlPatternConformance, WebPlatformTestsData) {
  const json data = load_data();
  ASSERT_TRUE(data.is_array());
  std::size_t pass = 0, fail = 0, skip = 0, known = 0;
  std::vector<std::string> regressions;
  std::set<std::string> fixed;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (!data[i].contains("pattern")) {
      ++skip;
      continue;
    }
    const std::string problem = run_entry(data[i]);
    const bool known_failure = KNOWN_FAILURES.count(entry_key(data[i])) != 0;
    if (problem.empty()) {
      ++pass;
      if (known_failure) fixed.insert(entry_key(data[i]));
      continue;
    }
    ++fail;
    if (known_failure)
      ++known;
    else
      regressions.push_back("#" + std::to_string(i) + " " + data[i]["pattern"].dump() + ": " + problem);
  }
  // The totals are printed so that the run shows the pass, fail, known and skip counts even when
  // the test passes.
  std::cout << "URL pattern data: " << pass << " passed, " << fail << " failed (" << known << " known), " << skip
            << " skipped\n";
  for (const std::string& r : regressions) ADD_FAILURE() << r;
  for (const std::string& key : fixed) std::cout << "known failure now passes: " << key << "\n";
  EXPECT_EQ(known, KNOWN_FAILURES.size()) << "every listed known failure should still be present";
}

}  // namespace
}  // namespace mirobe::acl
