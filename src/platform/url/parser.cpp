// The basic URL parser. Works on UTF-8 bytes: every byte of a non-ASCII code point is above 0x7E,
// so percent-encoding byte by byte equals encoding the code point, and every decision the standard
// makes on code points is about ASCII ones.
#include "platform/url/parser.h"

#include <algorithm>
#include <cstddef>

#include "platform/base/utf8.h"

namespace mirobe::url::detail {
namespace {

// At() returns this past either end of the input, and every real byte is read as unsigned char (0
// to 255), so it can never clash with a byte value.
constexpr int end_of_input = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
char to_ascii_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// Only `text` is folded, so `lower` must already be lowercase; for example "%2E" matches "%2e".
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (to_ascii_lower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
         equals_ignoring_ascii_case(s, "%2e%2e");
}

// This takes exactly two bytes, an ASCII letter and then ':' or '|', so "C|" counts; the
// normalised form below accepts only ':'.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// The drive letter must fill the string or be followed by a delimiter: "C:" and "C:/x" qualify,
// "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// Strips C0 controls and blanks at both ends (fresh parses only), drops tabs and newlines, and
// reads invalid UTF-8 as U+FFFD. `storage` holds the text only when it had to change.
std::string_view preprocess(std::string_view input, bool trim, std::string& storage) {
  // Every byte up to 0x20 goes, which covers the blank and all C0 controls.
  if (trim) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  }
  // The scan comes first so that the input is copied only when a tab, newline or carriage return
  // is actually present.
  if (std::any_of(input.begin(), input.end(), [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; })) {
    storage.reserve(input.size());
    for (const char ch : input) {
      if (ch != '\t' && ch != '\n' && ch != '\r') storage += ch;
    }
    input = storage;
  }
  // This runs on the text as it stands after tab removal, so `storage` is replaced wholesale by
  // the repaired copy.
  if (!is_valid_utf8(input)) {
    storage = replace_invalid_utf8(input);
    input = storage;
  }
  return input;
}

// The first segment of a serialised path, without its "/".
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return path;
  // With no second "/", find gives npos and npos - 1 reaches to the end: "/a/b" gives "a", "/C:"
  // gives "C:", "/" gives "".
  return path.substr(1, path.find('/', 1) - 1);
}

// "/C:" has one segment, while "/C:/" and "" do not.
bool has_one_segment(std::string_view path) { return !path.empty() && path.find('/', 1) == std::string_view::npos; }

}  // namespace

class Parser {
 public:
  Parser(std::string_view input, const BaseRecord* base, UrlRecord& url, std::optional<State> state_override)
      : input_(input),
        base_(base),
        url_(url),
        override_(state_override),
        state_(state_override.value_or(State::scheme_start)),
        special_(is_special_scheme(url.scheme)) {
    buffer_.reserve(input_.size());
  }

  // Each step sees the byte at the pointer, or end_of_input once past the end. A step may move the
  // pointer back so that a new state reads the same byte again, and the increment below then lands
  // on it. The end_of_input step normally runs once, but a state that rewinds there gets it again.
  // For "ab" the steps run at pointers 0, 1 and 2, and the last of these ends the loop.
  bool run() {
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    while (true) {
      const Flow flow = step(at(pointer_));
      if (flow != Flow::next) return flow == Flow::done;
      if (pointer_ >= size) return true;
      ++pointer_;
    }
  }

 private:
  enum class Flow { next, done, failure };

  // Bounds are checked on both sides, so a pointer that has been rewound below zero also reads as
  // end_of_input.
  int at(std::ptrdiff_t i) const {
    if (i < 0 || i >= static_cast<std::ptrdiff_t>(input_.size())) return end_of_input;
    return static_cast<unsigned char>(input_[static_cast<std::size_t>(i)]);
  }
  std::string_view from_pointer() const {
    const auto start = static_cast<std::size_t>(pointer_ < 0 ? 0 : pointer_);
    return start < input_.size() ? input_.substr(start) : std::string_view();
  }
  // A backslash counts as a slash only for special schemes.
  bool is_slash(int c) const { return c == '/' || (special_ && c == '\\'); }
  bool ends_authority(int c) const { return c == end_of_input || is_slash(c) || c == '?' || c == '#'; }

  // Every scheme change must go through here, because is_slash, ends_authority, the host parse and
  // the choice of query encoding all read `special_`.
  void set_scheme(std::string_view scheme) {
    url_.scheme = scheme;
    special_ = is_special_scheme(url_.scheme);
  }
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }
  // Emplace replaces any query already held, such as one copied from the base, with a present but
  // empty one, so a bare "?" still yields a query.
  void start_query() {
    url_.query.emplace();
    state_ = State::query;
  }
  void start_fragment() {
    url_.fragment.emplace();
    state_ = State::fragment;
  }
  // This drops the last segment: "/a/b" becomes "/a" and "/a" becomes "". A file path that is only
  // a normalised drive letter, such as "/C:", is kept as it is.
  void shorten_path() {
    std::string& path = url_.path;
    if (url_.scheme == "file" && has_one_segment(path) && is_normalized_windows_drive_letter(first_segment(path)))
      return;
    if (!path.empty()) path.resize(path.rfind('/'));
  }
  // The relative and file states once the base's path and query are taken: a query or a fragment
  // starts here, or the rest of the input is a path, relative to the base's as `trim_base_path`
  // leaves it.
  template <class TrimBasePath>
  void continue_from_base(int c, TrimBasePath trim_base_path) {
    // At end_of_input the result keeps the base's path and query unchanged.
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != end_of_input) {
      // A new path discards the base's query.
      url_.query.reset();
      trim_base_path();
      state_ = State::path;
      // This rewinds so that the path state reads `c` again as the first byte of its segment.
      --pointer_;
    }
  }

  // Appends the byte at the pointer and those after it up to the first that `stop` holds for,
  // and leaves the pointer on the last byte appended.
  template <typename Stop>
  void append_run_until(Stop stop) {
    // The byte at the pointer is already known not to stop the run, so the scan starts one byte
    // after it.
    auto end = static_cast<std::size_t>(pointer_) + 1;
    while (end < input_.size() && !stop(input_[end])) ++end;
    const auto begin = static_cast<std::size_t>(pointer_);
    buffer_.append(input_.substr(begin, end - begin));
    // The pointer stops one byte short because run() increments it next.
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  }
  void append_encoded(std::string& out, int c, EncodeSet set) const {
    const char byte = static_cast<char>(c);
    percent_encode_append(out, std::string_view(&byte, 1), set);
  }

  // Host and hostname share one handler; they differ only through `override_`, which host()
  // compares with State::hostname.
  Flow step(int c) {
    switch (state_) {
      case State::scheme_start:
        return scheme_start(c);
      case State::scheme:
        return scheme(c);
      case State::no_scheme:
        return no_scheme(c);
      case State::special_relative_or_authority:
        return special_relative_or_authority(c);
      case State::path_or_authority:
        return path_or_authority(c);
      case State::relative:
        return relative(c);
      case State::relative_slash:
        return relative_slash(c);
      case State::special_authority_slashes:
        return special_authority_slashes(c);
      case State::special_authority_ignore_slashes:
        return special_authority_ignore_slashes(c);
      case State::authority:
        return authority(c);
      case State::host:
      case State::hostname:
        return host(c);
      case State::port:
        return port(c);
      case State::file:
        return file(c);
      case State::file_slash:
        return file_slash(c);
      case State::file_host:
        return file_host(c);
      case State::path_start:
        return path_start(c);
      case State::path:
        return path(c);
      case State::opaque_path:
        return opaque_path(c);
      case State::query:
        return query(c);
      case State::fragment:
        return fragment(c);
    }
    return Flow::failure;
  }

  // A fresh parse that does not start with a letter is read again from the same byte as a
  // schemeless input; a setter call fails instead.
  Flow scheme_start(int c) {
    if (is_ascii_alpha(c)) {
      buffer_ += to_ascii_lower(c);
      state_ = State::scheme;
    } else if (!override_) {
      state_ = State::no_scheme;
      --pointer_;
    } else {
      return Flow::failure;
    }
    return Flow::next;
  }

  Flow scheme(int c) {
    if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
      buffer_ += to_ascii_lower(c);
      return Flow::next;
    }
    // This also catches end_of_input. For "ab/c", "ab" is buffered, and then "/" clears it and
    // restarts the whole input at byte 0 in no_scheme, because the pointer goes to -1 and is then
    // incremented.
    if (c != ':') {
      if (override_) return Flow::failure;
      buffer_.clear();
      state_ = State::no_scheme;
      pointer_ = -1;
      return Flow::next;
    }
    // A disallowed change is not a failure: the setter returns done and leaves the URL untouched.
    if (override_ && !scheme_change_allowed()) return Flow::done;
    set_scheme(buffer_);
    buffer_.clear();
    if (override_) {
      // The port is compared with the new scheme's default, so a port that is now the default is
      // dropped.
      if (url_.port == default_port(url_.scheme)) url_.port.reset();
      return Flow::done;
    }
    // The scheme decides the next state: file has its own states, and a special scheme that
    // matches the base may still be relative. Any other special scheme goes to its authority. A
    // non-special scheme with "/" next consumes that slash here; without one, its path is opaque.
    if (url_.scheme == "file") {
      state_ = State::file;
    } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
      state_ = State::special_relative_or_authority;
    } else if (special_) {
      state_ = State::special_authority_slashes;
    } else if (at(pointer_ + 1) == '/') {
      state_ = State::path_or_authority;
      ++pointer_;
    } else {
      url_.has_opaque_path = true;
      url_.path.clear();
      state_ = State::opaque_path;
    }
    return Flow::next;
  }

  // The protocol setter's rules for moving between schemes.
  bool scheme_change_allowed() const {
    if (special_ != is_special_scheme(buffer_)) return false;
    if ((url_.includes_credentials() || url_.port) && buffer_ == "file") return false;
    return !(url_.scheme == "file" && url_.host && url_.host->empty());
  }

  Flow no_scheme(int c) {
    // An opaque base can only take a fragment, so anything other than "#" fails.
    if (base_ == nullptr || (base_->has_opaque_path && c != '#')) return Flow::failure;
    if (base_->has_opaque_path) {
      set_scheme(base_->scheme);
      url_.has_opaque_path = true;
      url_.path = base_->path;
      url_.query = base_->query;
      // The '#' is consumed here, so the fragment starts at the next byte.
      start_fragment();
      return Flow::next;
    }
    state_ = base_->scheme == "file" ? State::file : State::relative;
    --pointer_;
    return Flow::next;
  }

  Flow special_relative_or_authority(int c) {
    // With "//" both slashes are consumed and an authority follows; otherwise the input is
    // relative to the base and the byte is read again.
    if (c == '/' && at(pointer_ + 1) == '/') {
      state_ = State::special_authority_ignore_slashes;
      ++pointer_;
    } else {
      state_ = State::relative;
      --pointer_;
    }
    return Flow::next;
  }

  // The scheme state has already consumed the first "/", so a second one means an authority.
  Flow path_or_authority(int c) {
    if (c == '/') {
      state_ = State::authority;
    } else {
      state_ = State::path;
      --pointer_;
    }
    return Flow::next;
  }

  Flow relative(int c) {
    set_scheme(base_->scheme);
    if (is_slash(c)) {
      state_ = State::relative_slash;
      return Flow::next;
    }
    copy_authority_from_base();
    // For example, base path "/a/b" and input "c" trim the path to "/a", and the path state then
    // appends "/c" to give "/a/c".
    continue_from_base(c, [this] { shorten_path(); });
    return Flow::next;
  }

  Flow relative_slash(int c) {
    if (special_ && (c == '/' || c == '\\')) {
      state_ = State::special_authority_ignore_slashes;
    } else if (c == '/') {
      state_ = State::authority;
    } else {
      // A single slash keeps the base's authority but starts an absolute path, read from this
      // byte.
      copy_authority_from_base();
      state_ = State::path;
      --pointer_;
    }
    return Flow::next;
  }

  // Special schemes accept a missing "//": "http:example.com" still reaches the authority. Both
  // slashes are consumed when present; otherwise the byte is read again.
  Flow special_authority_slashes(int c) {
    state_ = State::special_authority_ignore_slashes;
    if (c == '/' && at(pointer_ + 1) == '/') {
      ++pointer_;
    } else {
      --pointer_;
    }
    return Flow::next;
  }

  Flow special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
      state_ = State::authority;
      --pointer_;
    }
    return Flow::next;
  }

  // `buffer_` holds the text since the last '@'. At each '@' it is encoded into the userinfo.
  // `password_token_seen_` persists across every '@' section, so only the first ':' of the whole
  // userinfo separates the username from the password: "a:b@h" gives username "a" and password
  // "b".
  Flow authority(int c) {
    if (c == '@') {
      // A second '@' means the earlier one belonged to the userinfo, so it is restored in encoded
      // form ahead of the new text.
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (const char ch : buffer_) {
        if (ch == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        append_encoded(password_token_seen_ ? url_.password : url_.username, static_cast<unsigned char>(ch),
                       EncodeSet::userinfo);
      }
      buffer_.clear();
    } else if (ends_authority(c)) {
      if (at_sign_seen_ && buffer_.empty()) return Flow::failure;
      // This rewinds to one before the first buffered byte so that the host state rereads the host
      // text. For "u@h/", the '/' is at 3 and the buffer holds "h", so the pointer goes to 1 and
      // the increment lands on 'h'.
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::host;
    } else {
      append_run_until([this](char ch) { return ch == '@' || ends_authority(static_cast<unsigned char>(ch)); });
    }
    return Flow::next;
  }

  Flow host(int c) {
    // The file scheme's host is handled by file_host, which also treats "localhost" specially.
    if (override_ && url_.scheme == "file") {
      --pointer_;
      state_ = State::file_host;
    } else if (c == ':' && !inside_brackets_) {
      // The hostname setter cannot set a port, and an empty host before ':' fails.
      if (buffer_.empty() || override_ == State::hostname) return Flow::failure;
      auto parsed = parse_host(buffer_, !special_);
      if (!parsed) return Flow::failure;
      url_.host = std::move(parsed->serialized);
      buffer_.clear();
      state_ = State::port;
    } else if (ends_authority(c)) {
      // The terminator is left to be read again by path_start.
      --pointer_;
      if (special_ && buffer_.empty()) return Flow::failure;
      // A setter may not empty the host while credentials or a port remain.
      if (override_ && buffer_.empty() && (url_.includes_credentials() || url_.port)) return Flow::failure;
      auto parsed = parse_host(buffer_, !special_);
      if (!parsed) return Flow::failure;
      url_.host = std::move(parsed->serialized);
      buffer_.clear();
      state_ = State::path_start;
      if (override_) return Flow::done;
    } else if (c == '[' || c == ']') {
      // This tracks only the most recent bracket: '[' sets it and ']' clears it.
      inside_brackets_ = c == '[';
      buffer_ += static_cast<char>(c);
    } else {
      append_run_until([this](char ch) {
        return ch == ':' || ch == '[' || ch == ']' || ends_authority(static_cast<unsigned char>(ch));
      });
    }
    return Flow::next;
  }

  Flow port(int c) {
    if (is_ascii_digit(c)) {
      buffer_ += static_cast<char>(c);
      return Flow::next;
    }
    // A fresh parse fails on any other byte; a setter stops at the first non-digit.
    if (!ends_authority(c) && !override_) return Flow::failure;
    if (!buffer_.empty()) {
      unsigned long value = 0;
      for (const char digit : buffer_) {
        // The bound is checked after each digit, so the value never exceeds 655359 and cannot
        // overflow; "65536" fails on its fifth digit.
        value = value * 10 + static_cast<unsigned long>(digit - '0');
        if (value > 65535) return Flow::failure;
      }
      const auto number = static_cast<std::uint16_t>(value);
      if (number == default_port(url_.scheme))
        url_.port.reset();
      else
        url_.port = number;
      buffer_.clear();
      if (override_) return Flow::done;
    }
    // A setter given no digits fails. A fresh parse with "h:/" simply has no port.
    if (override_) return Flow::failure;
    state_ = State::path_start;
    --pointer_;
    return Flow::next;
  }

  Flow file(int c) {
    set_scheme("file");
    // The file scheme always has a host, empty unless set later.
    url_.host.emplace();
    if (c == '/' || c == '\\') {
      state_ = State::file_slash;
      return Flow::next;
    }
    if (base_ == nullptr || base_->scheme != "file") {
      state_ = State::path;
      --pointer_;
      return Flow::next;
    }
    url_.host = base_->host;
    continue_from_base(c, [this] {
      if (!starts_with_windows_drive_letter(from_pointer()))
        shorten_path();
      else
        url_.path.clear();
    });
    return Flow::next;
  }

  Flow file_slash(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::file_host;
      return Flow::next;
    }
    if (base_ != nullptr && base_->scheme == "file") {
      url_.host = base_->host;
      const std::string_view base_first = first_segment(base_->path);
      if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
          is_normalized_windows_drive_letter(base_first)) {
        url_.path += '/';
        url_.path += base_first;
      }
    }
    state_ = State::path;
    --pointer_;
    return Flow::next;
  }

  Flow file_host(int c) {
    if (c != end_of_input && c != '/' && c != '\\' && c != '?' && c != '#') {
      buffer_ += static_cast<char>(c);
      return Flow::next;
    }
    // The terminator is read again by the next state.
    --pointer_;
    if (!override_ && is_windows_drive_letter(buffer_)) {
      // The buffer is kept: it becomes the first path segment.
      state_ = State::path;
      return Flow::next;
    }
    if (buffer_.empty()) {
      url_.host.emplace();
    } else {
      auto parsed = parse_host(buffer_, !special_);
      if (!parsed) return Flow::failure;
      // "localhost" is stored as an empty host.
      if (parsed->serialized == "localhost") parsed->serialized.clear();
      url_.host = std::move(parsed->serialized);
      buffer_.clear();
    }
    if (override_) return Flow::done;
    state_ = State::path_start;
    return Flow::next;
  }

  Flow path_start(int c) {
    // Special schemes skip one leading slash or backslash; a non-special path consumes only a "/".
    if (special_) {
      state_ = State::path;
      if (c != '/' && c != '\\') --pointer_;
    } else if (!override_ && c == '?') {
      start_query();
    } else if (!override_ && c == '#') {
      start_fragment();
    } else if (c != end_of_input) {
      state_ = State::path;
      if (c != '/') --pointer_;
    } else if (override_ && !url_.host) {
      url_.path += '/';
    }
    return Flow::next;
  }

  bool ends_path_segment(char c) const {
    // Under a state override, '?' and '#' are ordinary path bytes.
    return c == '/' || (special_ && c == '\\') || (!override_ && (c == '?' || c == '#'));
  }

  Flow path(int c) {
    const bool slash = is_slash(c);
    // The byte at the pointer is not a terminator, so the scan may include it.
    if (c != end_of_input && !slash && (override_ || (c != '?' && c != '#'))) {
      // The rest of the segment in one go.
      auto end = static_cast<std::size_t>(pointer_);
      while (end < input_.size() && !ends_path_segment(input_[end])) ++end;
      const auto begin = static_cast<std::size_t>(pointer_);
      percent_encode_append(buffer_, input_.substr(begin, end - begin), EncodeSet::path);
      pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
      return Flow::next;
    }
    // A dot segment at the end of the input, or before '?' or '#', leaves a trailing slash: "/a/b"
    // with ".." gives "/a/". After a slash, the next segment adds its own "/".
    if (is_double_dot_segment(buffer_)) {
      shorten_path();
      if (!slash) url_.path += '/';
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) url_.path += '/';
    } else {
      // Only the first segment of a file path is normalised, from "C|" to "C:".
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
      // An empty segment still adds "/", so "/a/" keeps its trailing slash.
      url_.path += '/';
      url_.path += buffer_;
    }
    buffer_.clear();
    if (c == '?') start_query();
    if (c == '#') start_fragment();
    return Flow::next;
  }

  Flow opaque_path(int c) {
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c == ' ') {
      // A blank right before the query or fragment is encoded so that it survives a round trip.
      const int next = at(pointer_ + 1);
      url_.path += next == '?' || next == '#' ? "%20" : " ";
    } else if (c != end_of_input) {
      // Each byte is encoded on its own with the C0 control set.
      append_encoded(url_.path, c, EncodeSet::c0_control);
    }
    return Flow::next;
  }

  Flow query(int c) {
    // End of input, or '#' without an override, ends the query; a setter takes '#' as query text.
    if ((!override_ && c == '#') || c == end_of_input) {
      if (c == '#') start_fragment();
      return Flow::next;
    }
    const auto begin = static_cast<std::size_t>(pointer_);
    // Find gives npos when there is no '#', and min turns that into the input size.
    const std::size_t end = override_ ? input_.size() : std::min(input_.find('#', begin), input_.size());
    percent_encode_append(*url_.query, input_.substr(begin, end - begin),
                          special_ ? EncodeSet::special_query : EncodeSet::query);
    // The pointer stops one byte short so that the increment lands on '#' or end_of_input.
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
    return Flow::next;
  }

  Flow fragment(int c) {
    if (c == end_of_input) return Flow::next;
    // The whole remainder goes in at once, and the pointer moves to the last byte so that the next
    // step sees end_of_input.
    percent_encode_append(*url_.fragment, from_pointer(), EncodeSet::fragment);
    pointer_ = static_cast<std::ptrdiff_t>(input_.size()) - 1;
    return Flow::next;
  }

  // This views either the caller's input or the `storage` string of basic_parse.
  std::string_view input_;
  const BaseRecord* base_;
  UrlRecord& url_;
  // It stays empty for a fresh parse and names the setter's state otherwise.
  std::optional<State> override_;
  State state_;
  bool special_;
  // It holds the scheme, userinfo, host, port digits or the current path segment, one at a time.
  std::string buffer_;
  // These persist across authority steps and record the '@' and ':' already seen.
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // It is signed because restarts and rewinds move it below zero before run() increments it.
  std::ptrdiff_t pointer_ = 0;
};

bool basic_parse(std::string_view input, const BaseRecord* base, UrlRecord& url, std::optional<State> state_override) {
  // `storage` must outlive the parser, since preprocess may return a view into it.
  std::string storage;
  Parser parser(preprocess(input, !state_override.has_value(), storage), base, url, state_override);
  return parser.run();
}

}  // namespace mirobe::url::detail
