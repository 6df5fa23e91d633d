// One pass for the addresses a browser meets most: "http(s)/ws(s)/ftp://" and an ASCII host,
// an optional port, path, query and fragment. It writes the serialisation as it reads and hands
// everything the state machine would rework to the full parser, so both give the same URL.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "platform/url/parser.h"

namespace mirobe::url::detail {
namespace {

// What the byte loops do with a byte of one component.
enum Step : std::uint8_t { copy_byte, encode_byte, give_up_on_byte, stop_at_byte };
using StepTable = std::array<Step, 256>;

constexpr bool is_tab_or_newline(int c) { return c == '\t' || c == '\n' || c == '\r'; }

// Gives up on tabs and newlines, which the full parser drops, and on bytes above ASCII, which
// need UTF-8 checking; stops at `stops`; encodes C0 controls, DEL, the blank and `encoded`.
constexpr StepTable steps(std::string_view encoded, std::string_view stops) {
  StepTable table{};
  for (int c = 0; c < 256; ++c) {
    const auto in = [c](std::string_view set) { return set.find(static_cast<char>(c)) != std::string_view::npos; };
    Step step = copy_byte;
    if (is_tab_or_newline(c) || c >= 0x80)
      step = give_up_on_byte;
    else if (in(stops))
      step = stop_at_byte;
    else if (c <= 0x20 || c == 0x7F || in(encoded))
      step = encode_byte;
    table[static_cast<std::size_t>(c)] = step;
  }
  return table;
}

// "\\" is a slash in special URLs; "%" is looked at for "%2e".
constexpr StepTable path_steps = [] {
  StepTable table = steps("\"<>^`{}", "/?#%");
  table['\\'] = give_up_on_byte;
  return table;
}();
constexpr StepTable query_steps = steps("\"<>'", "#");
constexpr StepTable fragment_steps = steps("\"<>`", "");
constexpr StepTable userinfo_steps = steps("\"#<>?^`{}/:;=@[\\]|", "");

// The lower-cased byte for bytes a host may hold as it stands (no "%", no forbidden domain code
// point, ASCII); 0 for every other byte.
constexpr std::array<char, 256> host_bytes = [] {
  std::array<char, 256> table{};
  constexpr std::string_view forbidden = "#/:<>?@[\\]^|%";
  for (int c = 0x21; c < 0x7F; ++c) {
    if (forbidden.find(static_cast<char>(c)) != std::string_view::npos) continue;
    table[static_cast<std::size_t>(c)] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return table;
}();

constexpr std::array<bool, 256> ends_authority = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("/?#\\")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

constexpr std::string_view upper_hex = "0123456789ABCDEF";

// Writes into the string's own bytes through a cursor; the string is cut to what was written at
// the end. Sized for the input, it grows only when percent-encoding lengthens the text.
class Writer {
 public:
  Writer(std::string& out, std::size_t expected) : out_(out) {
    out_.resize(expected);
    cursor_ = out_.data();
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { out_.resize(size()); }

  void put(char c) {
    if (cursor_ == out_.data() + out_.size()) grow(1);
    *cursor_++ = c;
  }
  void put(std::string_view text) {
    if (room() < text.size()) grow(text.size());
    cursor_ = std::copy(text.begin(), text.end(), cursor_);
  }
  // Copies `byte`, or writes it as "%XX", as `step` says.
  void put(unsigned char byte, Step step) {
    if (step == copy_byte) {
      put(static_cast<char>(byte));
      return;
    }
    if (room() < 3) grow(3);
    cursor_[0] = '%';
    cursor_[1] = upper_hex[byte >> 4];
    cursor_[2] = upper_hex[byte & 0xF];
    cursor_ += 3;
  }
  // Writes `in` from `at` on up to a byte `table` stops at, encoding as it says. Returns where it
  // stopped, or npos at a byte the fast path gives up on. Locals keep the loop in registers.
  std::size_t put_component(std::string_view in, std::size_t at, const StepTable& table) {
    const char* from = in.data() + at;
    const char* const end = in.data() + in.size();
    char* to = claim(static_cast<std::size_t>(end - from));
    for (; from != end; ++from) {
      const auto c = static_cast<unsigned char>(*from);
      const Step step = table[c];
      if (step == copy_byte) {
        *to++ = static_cast<char>(c);
        continue;
      }
      if (step == stop_at_byte) break;
      if (step == give_up_on_byte) return std::string_view::npos;
      cursor_ = to;
      to = claim(static_cast<std::size_t>(end - from) + 2);
      to[0] = '%';
      to[1] = upper_hex[c >> 4];
      to[2] = upper_hex[c & 0xF];
      to += 3;
    }
    cursor_ = to;
    return static_cast<std::size_t>(from - in.data());
  }
  // Room for `count` bytes, to be written at the returned cursor and committed with advance().
  [[nodiscard]] char* claim(std::size_t count) {
    if (room() < count) grow(count);
    return cursor_;
  }
  void advance(char* cursor) { cursor_ = cursor; }
  [[nodiscard]] std::size_t size() const { return static_cast<std::size_t>(cursor_ - out_.data()); }
  [[nodiscard]] std::string_view from(std::size_t begin) const { return {out_.data() + begin, size() - begin}; }
  void cut(std::size_t size) { cursor_ = out_.data() + size; }

 private:
  [[nodiscard]] std::size_t room() const { return static_cast<std::size_t>(out_.data() + out_.size() - cursor_); }
  void grow(std::size_t needed) {
    const std::size_t used = size();
    out_.resize(std::max(out_.size() * 2, used + needed));
    cursor_ = out_.data() + used;
  }

  std::string& out_;
  char* cursor_;
};

// Default port of the special schemes the fast path takes ("file" is not one); 0 for others.
int fast_scheme_port(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "ftp") return 21;
  return 0;
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The last label, ignoring one trailing dot, starts with a digit: the host may be an IPv4 address.
bool may_end_in_a_number(std::string_view host) {
  if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
  const std::size_t dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  return !last.empty() && is_digit(static_cast<unsigned char>(last.front()));
}

// "%2e" anywhere may spell a dot segment; the full parser sorts those out.
bool is_encoded_dot(std::string_view in, std::size_t at) {
  return in[at] == '%' && at + 2 < in.size() && in[at + 1] == '2' && (in[at + 2] | 0x20) == 'e';
}

}  // namespace

// The parse itself; a friend of Url, so that it can set the offsets as it writes.
class FastParser {
 public:
  FastParser(std::string_view in, Url& url) : in_(in), url_(url), out_(url.href_, in.size() + 8) {}

  bool run() { return scheme() && authority() && port() && path() && query_and_fragment(); }

 private:
  bool scheme() {
    char bytes[5];
    std::size_t i = 0;
    for (; i < in_.size() && i < sizeof bytes; ++i) {
      const char lower = static_cast<char>(in_[i] | 0x20);
      if (lower < 'a' || lower > 'z') break;
      bytes[i] = lower;
    }
    const std::string_view name(bytes, i);
    default_port_ = fast_scheme_port(name);
    if (default_port_ == 0 || i + 3 > in_.size() || in_.substr(i, 3) != "://") return false;
    out_.put(name);
    url_.scheme_end_ = out_.size();
    out_.put("://");
    at_ = i + 3;
    return true;
  }

  // Most authorities are a host alone: it is read first, and credentials only when an "@" shows.
  bool authority() {
    const std::size_t begin = at_;
    const std::size_t out_begin = out_.size();
    url_.username_begin_ = url_.username_end_ = url_.password_begin_ = url_.password_end_ = out_begin;
    const bool ends_host = host_bytes_end();
    if (!has_at_sign(at_)) return ends_host && finish_host(out_begin);
    at_ = begin;
    out_.cut(out_begin);
    return authority_with_credentials();
  }

  // Lower-cases host bytes from at_ on; true when they end where a host ends (not at a byte
  // that no host holds, or that the fast path leaves to the full parser).
  bool host_bytes_end() {
    const char* from = in_.data() + at_;
    const char* const end = in_.data() + in_.size();
    char* to = out_.claim(static_cast<std::size_t>(end - from));
    for (; from != end; ++from) {
      const char lower = host_bytes[static_cast<unsigned char>(*from)];
      if (lower == 0) break;
      *to++ = lower;
    }
    out_.advance(to);
    at_ = static_cast<std::size_t>(from - in_.data());
    if (at_ == in_.size()) return true;
    const char c = in_[at_];
    return c == '/' || c == '?' || c == '#' || c == ':';
  }

  // An "@" at `stop` or later in the authority (a ":" may have ended a username).
  bool has_at_sign(std::size_t stop) const {
    for (; stop < in_.size() && !ends_authority[static_cast<unsigned char>(in_[stop])]; ++stop) {
      if (in_[stop] == '@') return true;
    }
    return false;
  }

  // Credentials up to the last "@" (earlier ones are encoded), then the host.
  bool authority_with_credentials() {
    std::size_t end = at_;
    std::size_t at_sign = std::string_view::npos;
    for (; end < in_.size() && !ends_authority[static_cast<unsigned char>(in_[end])]; ++end) {
      if (in_[end] == '@') at_sign = end;
    }
    if (end < in_.size() && in_[end] == '\\') return false;
    if (!userinfo(at_sign)) return false;
    const std::size_t begin = out_.size();
    return host_bytes_end() && finish_host(begin);
  }

  bool userinfo(std::size_t end) {
    bool in_password = false;
    for (; at_ < end; ++at_) {
      const auto c = static_cast<unsigned char>(in_[at_]);
      if (c == ':' && !in_password) {
        in_password = true;
        url_.username_end_ = out_.size();
        out_.put(':');
        url_.password_begin_ = out_.size();
        continue;
      }
      const Step step = userinfo_steps[c];
      if (step == give_up_on_byte) return false;
      out_.put(c, step);
    }
    ++at_;  // the "@"
    url_.password_end_ = out_.size();
    if (!in_password) url_.username_end_ = url_.password_begin_ = out_.size();
    if (url_.password_begin_ == url_.password_end_ && in_password) {
      out_.cut(url_.username_end_);  // no ":" before an empty password
      url_.password_begin_ = url_.password_end_ = url_.username_end_;
    }
    if (out_.size() == url_.username_begin_) return true;  // "@" alone writes nothing
    out_.put('@');
    return true;
  }

  bool finish_host(std::size_t begin) {
    if (out_.size() == begin) return false;
    if (may_end_in_a_number(out_.from(begin))) {
      const auto ipv4 = parse_ipv4(out_.from(begin));
      if (!ipv4) return false;
      out_.cut(begin);
      out_.put(serialize_ipv4(*ipv4));
    }
    url_.host_begin_ = begin;
    url_.host_end_ = out_.size();
    url_.has_host_ = true;
    return true;
  }

  bool port() {
    if (at_ == in_.size() || in_[at_] != ':') return true;
    std::size_t value = 0;
    const std::size_t digits = ++at_;
    for (; at_ < in_.size() && is_digit(static_cast<unsigned char>(in_[at_])); ++at_) {
      value = value * 10 + static_cast<std::size_t>(in_[at_] - '0');
      if (value > 65535) return false;
    }
    if (at_ < in_.size() && !ends_authority[static_cast<unsigned char>(in_[at_])]) return false;
    if (at_ > digits && value != static_cast<std::size_t>(default_port_)) {
      url_.port_ = static_cast<std::uint16_t>(value);
      out_.put(':');
      out_.put(std::to_string(value));
    }
    return true;
  }

  // Segments are written as they come, each after its "/"; "." and ".." are undone at their end.
  bool path() {
    url_.path_begin_ = out_.size();
    out_.put('/');
    if (at_ < in_.size() && in_[at_] == '/') ++at_;
    std::size_t segment = out_.size();
    while (true) {
      at_ = out_.put_component(in_, at_, path_steps);
      if (at_ == std::string_view::npos) return false;
      if (at_ < in_.size() && in_[at_] == '%') {
        if (is_encoded_dot(in_, at_)) return false;
        out_.put('%');
        ++at_;
        continue;
      }
      const bool was_dot_segment = end_segment(segment);
      if (at_ == in_.size() || in_[at_] != '/') break;
      if (!was_dot_segment) out_.put('/');
      segment = out_.size();
      ++at_;
    }
    url_.path_end_ = out_.size();
    return true;
  }

  // Undoes a "." or ".." segment that starts at `segment`, leaving the cursor right after the
  // "/" that then ends the path; true when it did.
  bool end_segment(std::size_t segment) {
    const std::string_view text = out_.from(segment);
    if (text == ".") {
      out_.cut(segment);
      return true;
    }
    if (text != "..") return false;
    out_.cut(segment - 1);
    const std::string_view path = out_.from(url_.path_begin_);
    out_.cut(path.empty() ? url_.path_begin_ : url_.path_begin_ + path.rfind('/'));
    out_.put('/');
    return true;
  }

  bool query_and_fragment() {
    if (at_ < in_.size() && in_[at_] == '?') {
      url_.has_query_ = true;
      out_.put('?');
      at_ = out_.put_component(in_, at_ + 1, query_steps);
      if (at_ == std::string_view::npos) return false;
    }
    url_.query_end_ = out_.size();
    if (at_ == in_.size()) return true;
    url_.has_fragment_ = true;
    out_.put('#');
    return out_.put_component(in_, at_ + 1, fragment_steps) != std::string_view::npos;
  }

  std::string_view in_;
  Url& url_;
  Writer out_;
  std::size_t at_ = 0;
  int default_port_ = 0;
};

bool Access::parse_common(std::string_view in, Url& url) {
  if (in.size() < 4 || static_cast<unsigned char>(in.front()) <= 0x20 ||
      static_cast<unsigned char>(in.back()) <= 0x20) {
    return false;
  }
  return FastParser(in, url).run();
}

}  // namespace mirobe::url::detail
