// The constructor-string parser: splits a pattern text such as "https://*.example.com/:id" into
// its components, leaving each component's pattern syntax untouched.
#include "platform/acl/url_pattern_syntax.h"

namespace mirobe::acl::url_pattern {

namespace {

// Parser states. `init` holds until a ":" shows a protocol. `authority` is a look-ahead state: it
// scans for "@" and then rewinds to re-parse the same text as username or as hostname. `done` ends
// the loop.
enum class State { init, protocol, authority, username, password, hostname, port, pathname, search, hash, done };

// Gives the component a state's text is stored into. `init`, `authority` and `done` have none, so
// `change_state` records nothing when leaving them.
std::optional<UrlComponent> component_of(State state) {
  switch (state) {
    case State::protocol:
      return UrlComponent::protocol;
    case State::username:
      return UrlComponent::username;
    case State::password:
      return UrlComponent::password;
    case State::hostname:
      return UrlComponent::hostname;
    case State::port:
      return UrlComponent::port;
    case State::pathname:
      return UrlComponent::pathname;
    case State::search:
      return UrlComponent::search;
    case State::hash:
      return UrlComponent::hash;
    default:
      return std::nullopt;
  }
}

bool is_one_of(State state, std::initializer_list<State> states) {
  for (State s : states)
    if (s == state) return true;
  return false;
}

class ConstructorParser {
 public:
  ConstructorParser(std::u32string input, std::vector<Token> tokens,
                    const std::function<Result<bool>(std::string_view)>& protocol_is_special)
      : input_(std::move(input)), tokens_(std::move(tokens)), protocol_is_special_(protocol_is_special) {}

  Result<UrlPatternInit> run() {
    while (token_index_ < tokens_.size()) {
      // Reset on every pass. `change_state` and `rewind` set it to 0 so the index they chose is
      // not advanced again at the end of the pass.
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::end) {
        // Reaching the end still in `init` means no ":" was seen, so the whole input is relative.
        // For example, "/foo" becomes a pathname and "?q=1" a search with the "?" skipped.
        if (state_ == State::init) {
          rewind();
          if (is_hash_prefix())
            change_state(State::hash, 1);
          else if (is_search_prefix())
            change_state(State::search, 1);
          else
            change_state(State::pathname, 0);
          token_index_ += token_increment_;
          continue;
        }
        // "//host" reached the end without "@", "/", "?" or "#", so the scanned text is re-read as
        // a hostname.
        if (state_ == State::authority) {
          rewind_and_set_state(State::hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      // Tokens inside "{...}" never switch components, so a "/" or "?" inside a group stays
      // pattern text. The closing token lowers the depth and then falls through to `step`.
      if (tokens_[token_index_].type == TokenType::open) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[token_index_].type == TokenType::close) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      if (auto status = step(); !status) return status.error();
      token_index_ += token_increment_;
    }
    // A pattern that names a hostname but no port gets an explicit empty port rather than an
    // absent one.
    if (result_[UrlComponent::hostname] && !result_[UrlComponent::port]) result_[UrlComponent::port] = "";
    return std::move(result_);
  }

 private:
  Status step() {
    switch (state_) {
      case State::init:
        // Rewinding makes the next pass scan the protocol text again from its first token, now in
        // the `protocol` state.
        if (is_protocol_suffix()) rewind_and_set_state(State::protocol);
        break;
      case State::protocol:
        if (is_protocol_suffix()) return leave_protocol();
        break;
      // Only the first delimiter met decides. An "@" before any "/", "?" or "#" means user info is
      // present, and either way the text is re-scanned from the start of the authority.
      case State::authority:
        if (is_identity_terminator())
          rewind_and_set_state(State::username);
        else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
          rewind_and_set_state(State::hostname);
        break;
      case State::username:
        // ":" starts the password and "@" ends the user info. A skip of 1 steps over the delimiter
        // so it is not part of the next component.
        if (is_password_prefix())
          change_state(State::password, 1);
        else if (is_identity_terminator())
          change_state(State::hostname, 1);
        break;
      case State::password:
        if (is_identity_terminator()) change_state(State::hostname, 1);
        break;
      case State::hostname:
        hostname_step();
        break;
      case State::port:
        if (is_pathname_start())
          change_state(State::pathname, 0);
        else if (is_search_prefix())
          change_state(State::search, 1);
        else if (is_hash_prefix())
          change_state(State::hash, 1);
        break;
      case State::pathname:
        if (is_search_prefix())
          change_state(State::search, 1);
        else if (is_hash_prefix())
          change_state(State::hash, 1);
        break;
      case State::search:
        if (is_hash_prefix()) change_state(State::hash, 1);
        break;
      case State::hash:
      case State::done:
        break;
    }
    return {};
  }

  // An error from the callback ends parsing. A following "//" enters the authority with skip 3,
  // stepping over ":" and both slashes. A special scheme without slashes, such as
  // "https:example.com", also enters the authority, skipping only ":". Any other scheme goes
  // straight to an opaque-style pathname.
  Status leave_protocol() {
    auto special = protocol_is_special_(to_utf8(make_component_string()));
    if (!special) return special.error();
    protocol_matches_special_scheme_ = *special;
    State next = State::pathname;
    std::size_t skip = 1;
    if (next_is_authority_slashes()) {
      next = State::authority;
      skip = 3;
    } else if (protocol_matches_special_scheme_) {
      next = State::authority;
    }
    change_state(next, skip);
    return {};
  }

  // Brackets are counted so the colons in "[::1]" do not start a port. A ":" ends the hostname
  // only at depth zero. "/" starts the pathname with skip 0 because the slash belongs to it.
  void hostname_step() {
    if (is_non_special_pattern_char(token_index_, U'['))
      ++ipv6_bracket_depth_;
    else if (is_non_special_pattern_char(token_index_, U']'))
      --ipv6_bracket_depth_;
    else if (is_non_special_pattern_char(token_index_, U':') && ipv6_bracket_depth_ == 0)
      change_state(State::port, 1);
    else if (is_pathname_start())
      change_state(State::pathname, 0);
    else if (is_search_prefix())
      change_state(State::search, 1);
    else if (is_hash_prefix())
      change_state(State::hash, 1);
  }

  // Stores the text of the state being left, which excludes the current delimiter token. It then
  // moves the index by `skip` and starts the next component there. Setting `token_increment_` to 0
  // keeps `run` from stepping past the new start.
  void change_state(State next, std::size_t skip) {
    if (auto component = component_of(state_)) result_[*component] = to_utf8(make_component_string());
    if (state_ != State::init && next != State::done) fill_skipped_components(next);
    state_ = next;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void fill_skipped_components(State next) {
    using enum State;
    if (is_one_of(state_, {protocol, authority, username, password}) &&
        is_one_of(next, {port, pathname, search, hash}) && !result_[UrlComponent::hostname])
      result_[UrlComponent::hostname] = "";
    if (is_one_of(state_, {protocol, authority, username, password, hostname, port}) &&
        is_one_of(next, {search, hash}) && !result_[UrlComponent::pathname])
      result_[UrlComponent::pathname] = protocol_matches_special_scheme_ ? "/" : "";
    if (is_one_of(state_, {protocol, authority, username, password, hostname, port, pathname}) && next == hash &&
        !result_[UrlComponent::search])
      result_[UrlComponent::search] = "";
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // Out-of-range look-ahead, such as `token_index_ + 2` near the end, reads the last token instead
  // of indexing past the vector.
  const Token& safe_token(std::size_t index) const { return index < tokens_.size() ? tokens_[index] : tokens_.back(); }

  // Only literal, escaped or invalid character tokens act as delimiters. A ":" that starts a
  // `:name` token or a "*" wildcard never splits components.
  bool is_non_special_pattern_char(std::size_t index, char32_t value) const {
    const Token& token = safe_token(index);
    if (token.value.size() != 1 || token.value[0] != value) return false;
    return token.type == TokenType::character || token.type == TokenType::escaped_character ||
           token.type == TokenType::invalid_character;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, U':'); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, U'/') && is_non_special_pattern_char(token_index_ + 2, U'/');
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, U'@'); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, U':'); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, U'/'); }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, U'#'); }
  // A "?" tokenised as a modifier still starts the search, unless it follows a name, regexp, group
  // close or asterisk, where it is that part's modifier. So "/a?b" has a search "b", while in
  // "/:id?" the "?" makes `:id` optional.
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, U'?')) return true;
    if (tokens_[token_index_].value != U"?") return false;
    if (token_index_ == 0) return true;
    const TokenType previous = safe_token(token_index_ - 1).type;
    return !(previous == TokenType::name || previous == TokenType::regexp || previous == TokenType::close ||
             previous == TokenType::asterisk);
  }

  // Token `index` values are code-point offsets into `input_`. The slice runs from the component's
  // first token up to, but not including, the current token.
  std::u32string make_component_string() const {
    const std::size_t end = tokens_[token_index_].index;
    const std::size_t start = safe_token(component_start_).index;
    return input_.substr(start, end - start);
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  // Held by reference, so the parser must finish before the caller's callback goes away, as
  // `parse_constructor_string` ensures by running it at once.
  const std::function<Result<bool>(std::string_view)>& protocol_is_special_;
  UrlPatternInit result_;
  State state_ = State::init;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  // Signed, so a stray "]" makes the depth negative instead of wrapping; a ":" then no longer ends
  // the hostname.
  long ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
};

}  // namespace

// Lenient tokenizing keeps characters the pattern grammar rejects as `invalid_character` tokens
// instead of failing. They are copied into the component text like any other character.
Result<UrlPatternInit> parse_constructor_string(
    std::string_view input, const std::function<Result<bool>(std::string_view)>& protocol_is_special) {
  std::u32string points = to_code_points(input);
  auto tokens = tokenize(points, TokenizePolicy::lenient);
  if (!tokens) return tokens.error();
  return ConstructorParser(std::move(points), std::move(*tokens), protocol_is_special).run();
}

}  // namespace mirobe::acl::url_pattern
