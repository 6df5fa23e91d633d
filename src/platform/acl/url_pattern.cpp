// URL patterns: processing the dictionary form, compiling the eight components to regular
// expressions (PCRE2 in UTF mode standing in for ECMAScript "u" expressions) and matching.
#include "platform/acl/url_pattern.h"

#include <algorithm>

#include "platform/acl/pcre2_functions.h"
#include "platform/acl/url_pattern_canonical.h"
#include "platform/acl/url_pattern_syntax.h"

namespace mirobe::acl {

using namespace url_pattern;

namespace {

// Indexed by the UrlComponent value, so this order must follow the enum's order.
constexpr std::array<std::string_view, URL_COMPONENT_COUNT> COMPONENT_NAMES{
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};
constexpr std::array<UrlComponent, URL_COMPONENT_COUNT> ALL_COMPONENTS{
    UrlComponent::protocol, UrlComponent::username, UrlComponent::password, UrlComponent::hostname,
    UrlComponent::port,     UrlComponent::pathname, UrlComponent::search,   UrlComponent::hash};
// The schemes tried against a compiled protocol pattern to decide how the pathname is
// canonicalised.
constexpr std::array<std::string_view, 6> SPECIAL_SCHEMES{"ftp", "file", "http", "https", "ws", "wss"};

// Only compiled regexes exist, so the functions are there whenever one is freed or matched.
struct RegexDeleter {
  void operator()(pcre2_code* code) const { pcre2_functions()->code_free(code); }
};

// The normalised pattern text, the shared compiled regex and the capture-group names in group
// order; group i is capture i+1.
struct CompiledComponent {
  std::string pattern_string;
  std::shared_ptr<pcre2_code> regex;
  std::vector<std::string> group_names;
  // Per group: an ECMAScript "(x)?" rejects an empty iteration, so its empty capture means "did not take part".
  std::vector<bool> empty_means_unmatched;
  bool has_regexp_groups = false;

  // The groups of a match, or nothing when the input does not match.
  std::optional<UrlPatternComponentResult> execute(const std::string& input) const {
    // Dereferenced without a check, because a CompiledComponent only gets a regex from
    // compile_regex, which needed the functions to be present.
    const Pcre2Functions& pcre = *pcre2_functions();
    // Match data sized from the pattern, so the ovector has a pair for each capture group; it is
    // freed on every return path.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre.match_data_create_from_pattern(regex.get(), nullptr), pcre.match_data_free);
    const int rc =
        pcre.match(regex.get(), reinterpret_cast<PCRE2_SPTR>(input.data()), input.size(), 0, 0, data.get(), nullptr);
    // Any negative code counts as no match, whether it means no match or a matching error.
    if (rc < 0) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre.get_ovector_pointer(data.get());
    const auto pairs = pcre.get_ovector_count(data.get());
    UrlPatternComponentResult result{input, {}};
    for (std::size_t i = 0; i < group_names.size(); ++i) {
      std::optional<std::string> value;
      // Pair 0 is the whole match, so group i reads pair i+1, and a pair past the ovector count is
      // taken as unset; with two names and three pairs, the second group reads offsets 4 and 5.
      const PCRE2_SIZE start = i + 1 < pairs ? ovector[2 * (i + 1)] : PCRE2_UNSET;
      const PCRE2_SIZE end = i + 1 < pairs ? ovector[2 * (i + 1) + 1] : PCRE2_UNSET;
      // An empty capture of a flagged group becomes nothing rather than an empty string, as in the
      // ECMAScript result.
      if (start != PCRE2_UNSET && !(start == end && empty_means_unmatched[i])) value = input.substr(start, end - start);
      result.groups[group_names[i]] = std::move(value);
    }
    return result;
  }
};

// Compiles one generated expression and returns an error, rather than throwing, when the library
// is missing or the source is rejected.
Result<std::shared_ptr<pcre2_code>> compile_regex(const std::string& source, bool ignore_case) {
  const Pcre2Functions* pcre = pcre2_functions();
  if (pcre == nullptr)
    return make_error(std::string("the regular expression library cannot be loaded: ") + pcre2_library_name);
  std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
      pcre->compile_context_create(nullptr), pcre->compile_context_free);
  pcre->set_compile_extra_options(context.get(), PCRE2_EXTRA_ALT_BSUX);
  // These options bring PCRE2 closer to ECMAScript: [] is an empty class, $ matches only at the
  // very end, a backreference to an unset group matches empty, and \C is refused.
  const uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY |
                           PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C | (ignore_case ? PCRE2_CASELESS : 0u);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre->compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options, &error, &offset,
                                   context.get());
  if (code == nullptr) {
    std::array<PCRE2_UCHAR, 256> message{};
    pcre->get_error_message(error, message.data(), message.size());
    return make_error("invalid regular expression: " + std::string(reinterpret_cast<const char*>(message.data())));
  }
  // RegexDeleter frees the code, and copies of a component share the one regex.
  return std::shared_ptr<pcre2_code>(code, RegexDeleter{});
}

// PCRE2 accepts more than an ECMAScript "u" expression; refuse what ECMAScript would refuse:
// unknown letter escapes, group forms other than (?: (?= (?! (?<= (?<! (?<name>, backtracking
// verbs and possessive quantifiers.
Status check_ecmascript_syntax(std::string_view regexp) {
  // The letter and digit escapes ECMAScript accepts; \1 to \9 are let through separately, so \q
  // fails while \d and \3 pass.
  constexpr std::string_view letter_escapes = "dDwWsSbBfnrtv0cxupPk";
  const auto fail = [] { return make_error("invalid regular expression"); };
  bool in_class = false;
  for (std::size_t i = 0; i < regexp.size(); ++i) {
    const char c = regexp[i];
    const char next = i + 1 < regexp.size() ? regexp[i + 1] : '\0';
    // A backslash always consumes the next character, so an escaped bracket, parenthesis or
    // quantifier is never read as syntax.
    if (c == '\\') {
      const bool letter_or_digit =
          (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9');
      if (letter_or_digit && letter_escapes.find(next) == std::string_view::npos && !(next >= '1' && next <= '9'))
        return fail();
      ++i;
      continue;
    }
    // Inside a class only the closing bracket matters; in [(*] the scan leaves the class at ]
    // without failing on ( or *.
    if (in_class) {
      in_class = c != ']';
      continue;
    }
    if (c == '[') in_class = true;
    if (c == '(' && next == '*') return fail();
    if (c == '(' && next == '?') {
      const std::string_view rest = regexp.substr(i + 2);
      // (?< counts as a named group only when the next character is not = or !, which form the
      // lookbehinds; inline flags such as (?i) fail.
      const bool known = rest.starts_with(":") || rest.starts_with("=") || rest.starts_with("!") ||
                         rest.starts_with("<=") || rest.starts_with("<!") ||
                         (rest.starts_with("<") && rest.size() > 1 && rest[1] != '=' && rest[1] != '!');
      if (!known) return fail();
    }
    // A + after a quantifier makes it possessive, as in a*+ or a{2}+, which ECMAScript rejects.
    if ((c == '*' || c == '+' || c == '?' || c == '}') && next == '+') return fail();
  }
  return {};
}

// Parses the pattern text into parts, checks each raw regexp part against ECMAScript syntax, then
// generates and compiles the expression; the first error from any step is returned as it is.
Result<CompiledComponent> compile_component(std::string_view input, const EncodingCallback& encode,
                                            const ComponentOptions& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return parts.error();
  for (const Part& part : *parts)
    if (part.type == PartType::regexp)
      if (auto syntax = check_ecmascript_syntax(part.value); !syntax) return syntax.error();
  RegexAndNames generated = generate_regular_expression(*parts, options);
  auto regex = compile_regex(generated.regex, options.ignore_case);
  if (!regex) return regex.error();
  CompiledComponent component;
  component.pattern_string = generate_pattern_string(*parts, options);
  component.regex = std::move(*regex);
  component.group_names = std::move(generated.names);
  // Skipping fixed text gives one flag per other part, in part order; execute reads flag i
  // together with group name i.
  for (const Part& part : *parts) {
    if (part.type == PartType::fixed_text) continue;
    component.empty_means_unmatched.push_back(part.modifier == PartModifier::optional && part.prefix.empty() &&
                                              part.suffix.empty());
  }
  component.has_regexp_groups =
      std::any_of(parts->begin(), parts->end(), [](const Part& p) { return p.type == PartType::regexp; });
  return component;
}

// A missing protocol becomes * in compile_all, which matches http, so such a pattern counts as
// special.
bool matches_special_scheme(const CompiledComponent& protocol) {
  return std::any_of(SPECIAL_SCHEMES.begin(), SPECIAL_SCHEMES.end(),
                     [&](std::string_view scheme) { return protocol.execute(std::string(scheme)).has_value(); });
}

// Serves the constructor-string parser as its special-protocol test; a protocol pattern that does
// not compile comes back as an error.
Result<bool> protocol_pattern_is_special(std::string_view protocol_pattern) {
  auto component = compile_component(protocol_pattern, canonicalize_protocol, ComponentOptions{});
  if (!component) return component.error();
  return matches_special_scheme(*component);
}

// A hostname pattern starting with [, or with { or a backslash and then [, is taken as IPv6;
// {[::1]} counts, a one-character pattern never does.
bool is_ipv6_pattern(std::string_view hostname) {
  if (hostname.size() < 2) return false;
  return hostname[0] == '[' || ((hostname[0] == '{' || hostname[0] == '\\') && hostname[1] == '[');
}

}  // namespace

std::string_view component_name(UrlComponent component) { return COMPONENT_NAMES[static_cast<std::size_t>(component)]; }

// The eight components in enum order, shared by every copy of a UrlPattern through a const
// pointer.
struct UrlPattern::Compiled {
  std::array<CompiledComponent, URL_COMPONENT_COUNT> components;
  const CompiledComponent& operator[](UrlComponent c) const { return components[static_cast<std::size_t>(c)]; }
};

namespace {

Result<std::shared_ptr<UrlPattern::Compiled>> compile_all(UrlPatternInit init, UrlPatternOptions options) {
  // Each member not given becomes the wildcard *, so all eight values are present and the later
  // dereferences hold.
  for (UrlComponent c : ALL_COMPONENTS)
    if (!init[c]) init[c] = "*";
  const std::string& protocol = *init[UrlComponent::protocol];
  // A port equal to the protocol's default is dropped: https with 443 gives "", while 8443 stays.
  if (auto port = default_port(protocol); port && *init[UrlComponent::port] == std::to_string(*port))
    init[UrlComponent::port] = "";
  auto compiled = std::make_shared<UrlPattern::Compiled>();
  auto set = [&](UrlComponent c, const EncodingCallback& encode, const ComponentOptions& component_options) -> Status {
    auto component = compile_component(*init[c], encode, component_options);
    if (!component) return component.error();
    compiled->components[static_cast<std::size_t>(c)] = std::move(*component);
    return {};
  };
  const ComponentOptions plain{};
  // An IPv6-looking hostname only gets its characters checked and lowercased; any other hostname
  // is parsed as a host with no protocol, which counts as special.
  const auto hostname_encode = is_ipv6_pattern(*init[UrlComponent::hostname])
                                   ? EncodingCallback(canonicalize_ipv6_hostname)
                                   : EncodingCallback([](std::string_view v) { return canonicalize_hostname(v); });
  if (auto s = set(UrlComponent::protocol, canonicalize_protocol, plain); !s) return s.error();
  if (auto s = set(UrlComponent::username, canonicalize_username, plain); !s) return s.error();
  if (auto s = set(UrlComponent::password, canonicalize_password, plain); !s) return s.error();
  // Protocol through port never take options.ignore_case; only pathname, search and hash do.
  if (auto s = set(UrlComponent::hostname, hostname_encode, ComponentOptions{".", "", false}); !s) return s.error();
  if (auto s = set(
          UrlComponent::port, [](std::string_view v) { return canonicalize_port(v); }, plain);
      !s)
    return s.error();
  // The protocol must be compiled first, because whether it matches a special scheme picks the
  // pathname canonicaliser and options.
  const bool special = matches_special_scheme((*compiled)[UrlComponent::protocol]);
  const ComponentOptions with_case{"", "", options.ignore_case};
  if (special) {
    if (auto s = set(UrlComponent::pathname, canonicalize_pathname, ComponentOptions{"/", "/", options.ignore_case});
        !s)
      return s.error();
  } else if (auto s = set(UrlComponent::pathname, canonicalize_opaque_pathname, with_case); !s) {
    return s.error();
  }
  if (auto s = set(UrlComponent::search, canonicalize_search, with_case); !s) return s.error();
  if (auto s = set(UrlComponent::hash, canonicalize_hash, with_case); !s) return s.error();
  return compiled;
}

}  // namespace

// Turns either input form into a processed dictionary, then compiles it; a text is parsed with
// protocol_pattern_is_special as its special-scheme test.
Result<UrlPattern> UrlPattern::create(const UrlPatternInput& input, UrlPatternOptions options) {
  UrlPatternInit init;
  if (const auto* text = std::get_if<std::string>(&input.value)) {
    auto parsed = parse_constructor_string(*text, protocol_pattern_is_special);
    if (!parsed) return parsed.error();
    init = std::move(*parsed);
    // A text that yields no protocol is accepted only with a base URL, which goes into the
    // dictionary for process_init.
    if (!input.base_url && !init[UrlComponent::protocol]) return make_error("a relative pattern needs a base URL");
    init.base_url = input.base_url;
  } else {
    if (input.base_url) return make_error("a base URL cannot be given with a pattern dictionary");
    init = std::get<UrlPatternInit>(input.value);
  }
  auto processed = process_init(init, /*for_pattern=*/true, UrlPatternInit{});
  if (!processed) return processed.error();
  auto compiled = compile_all(std::move(*processed), options);
  if (!compiled) return compiled.error();
  return UrlPattern(std::move(*compiled));
}

Result<UrlPattern> UrlPattern::create(std::string_view pattern_text, UrlPatternOptions options) {
  return create(UrlPatternInput{std::string(pattern_text), std::nullopt}, options);
}

const std::string& UrlPattern::pattern_of(UrlComponent component) const {
  return (*compiled_)[component].pattern_string;
}

bool UrlPattern::has_regexp_groups() const {
  return std::any_of(compiled_->components.begin(), compiled_->components.end(),
                     [](const CompiledComponent& c) { return c.has_regexp_groups; });
}

// Builds the eight input values, from the dictionary or by parsing the text, then runs each
// component's regex in order; the first component that does not match ends with an empty result.
Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInput& input) const {
  UrlComponents values;
  if (const auto* init = std::get_if<UrlPatternInit>(&input.value)) {
    if (input.base_url) return make_error("a base URL cannot be given with a dictionary");
    UrlPatternInit empty;
    for (UrlComponent c : ALL_COMPONENTS) empty[c] = "";
    auto applied = process_init(*init, /*for_pattern=*/false, empty);
    // A dictionary that fails processing is a non-match, not an error.
    if (!applied) return std::optional<UrlPatternResult>();
    for (UrlComponent c : ALL_COMPONENTS) values[c] = *(*applied)[c];
  } else {
    std::optional<std::string_view> base;
    if (input.base_url) base = *input.base_url;
    auto parsed = parse_url_components(std::get<std::string>(input.value), base);
    // A URL that does not parse also gives an empty result, so a base URL given with a dictionary
    // is the only error exec returns.
    if (!parsed) return std::optional<UrlPatternResult>();
    values = std::move(*parsed);
  }
  UrlPatternResult result;
  for (UrlComponent c : ALL_COMPONENTS) {
    auto matched = (*compiled_)[c].execute(values[c]);
    if (!matched) return std::optional<UrlPatternResult>();
    result.components[static_cast<std::size_t>(c)] = std::move(*matched);
  }
  return std::optional<UrlPatternResult>(std::move(result));
}

Result<bool> UrlPattern::test(const UrlPatternInput& input) const {
  auto result = exec(input);
  if (!result) return result.error();
  return result->has_value();
}

// An error from test gives false, like a non-match.
bool UrlPattern::matches_address(std::string_view address) const {
  auto result = test(UrlPatternInput{std::string(address), std::nullopt});
  return result.ok() && *result;
}

}  // namespace mirobe::acl
