// URL patterns as the WHATWG URL Pattern standard defines them: eight components, each compiled
// to a regular expression, matched against a URL's components.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/result.h"

namespace mirobe::acl {

enum class UrlComponent { protocol, username, password, hostname, port, pathname, search, hash };
inline constexpr std::size_t URL_COMPONENT_COUNT = 8;
std::string_view component_name(UrlComponent component);

// The dictionary form of a pattern or of an input; an absent member is not given.
struct UrlPatternInit {
  std::array<std::optional<std::string>, URL_COMPONENT_COUNT> components;
  std::optional<std::string> base_url;

  std::optional<std::string>& operator[](UrlComponent c) { return components[static_cast<std::size_t>(c)]; }
  const std::optional<std::string>& operator[](UrlComponent c) const { return components[static_cast<std::size_t>(c)]; }
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

struct UrlPatternComponentResult {
  std::string input;
  // Group name -> matched text; nothing for an optional group that did not take part.
  std::map<std::string, std::optional<std::string>> groups;
};

struct UrlPatternResult {
  std::array<UrlPatternComponentResult, URL_COMPONENT_COUNT> components;
  const UrlPatternComponentResult& operator[](UrlComponent c) const { return components[static_cast<std::size_t>(c)]; }
};

// What a pattern or a match is given: a URL text (with an optional base) or a dictionary.
struct UrlPatternInput {
  std::variant<std::string, UrlPatternInit> value;
  std::optional<std::string> base_url;  // only with a text
};

class UrlPattern {
 public:
  struct Compiled;

  // The constructor: a pattern text (with an optional base URL) or a dictionary. A base URL with
  // a dictionary, a text that does not parse, or a regular expression that does not compile fails.
  [[nodiscard]] static Result<UrlPattern> create(const UrlPatternInput& input, UrlPatternOptions options = {});
  [[nodiscard]] static Result<UrlPattern> create(std::string_view pattern_text, UrlPatternOptions options = {});

  // The normalised pattern text of one component.
  const std::string& pattern_of(UrlComponent component) const;
  bool has_regexp_groups() const;

  // Matching; an input that does not parse (or a dictionary given a base URL) fails.
  [[nodiscard]] Result<bool> test(const UrlPatternInput& input) const;
  [[nodiscard]] Result<std::optional<UrlPatternResult>> exec(const UrlPatternInput& input) const;
  // The full address of a page against the pattern; an address that does not parse does not match.
  bool matches_address(std::string_view address) const;

 private:
  explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace mirobe::acl
