// RFC 3492 with Fenwick trees in place of its rescans and insertions, so that labels of any
// length cost O(n log n): ICU's own encoder stops at 1,000 code points.
#include "platform/url/punycode.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "platform/base/utf8.h"

namespace mirobe::url {
namespace {

constexpr std::uint32_t base = 36;
constexpr std::uint32_t t_min = 1;
constexpr std::uint32_t t_max = 26;
constexpr std::uint32_t skew = 38;
constexpr std::uint32_t damp = 700;
constexpr std::uint32_t initial_bias = 72;
constexpr std::uint32_t initial_n = 0x80;
// Deltas and decoded indices must stay at or under 2^31 - 1; every addition and multiplication
// below is checked against this before it is made.
constexpr std::uint64_t max_int = 0x7FFFFFFF;

// Scales delta down (by damp on the first point, else by half), adds a share for the longer
// output, then counts the base steps needed to bring it to 455 or less. E.g. delta 1000, 2 points,
// not first: 500, +250 = 750, one step gives 21 and k = 36, so the bias is 36 + 36*21/59 = 48.
std::uint32_t adapt(std::uint64_t delta, std::uint64_t points, bool first_time) {
  delta = first_time ? delta / damp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((base - t_min) * t_max) / 2) {
    delta /= base - t_min;
    k += base;
  }
  return static_cast<std::uint32_t>(k + (base - t_min + 1) * delta / (delta + skew));
}

// Clamps k - bias into [t_min, t_max]: with bias 72, k = 36 gives 1, k = 80 gives 8, k = 108 gives
// 26.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return t_min;
  if (k >= bias + t_max) return t_max;
  return k - bias;
}

// Values 0 to 25 map to 'a' to 'z' and 26 to 35 to '0' to '9'; for example, 27 becomes '1'.
char digit(std::uint32_t value) { return static_cast<char>(value < 26 ? 'a' + value : '0' + value - 26); }

// Accepts either case for letters; -1 marks any other character, which the decoder rejects.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0' + 26;
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

// Counts over positions 0..size-1, each 0 or 1.
class Fenwick {
 public:
  // One-based tree, so slot 0 is unused and the vector has size + 1 entries.
  explicit Fenwick(std::size_t size) : tree_(size + 1, 0) {}
  // i & (~i + 1) isolates the lowest set bit of i, which steps to the next node covering this
  // position.
  void add(std::size_t position, int value) {
    for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += value;
  }
  // Sum over positions [0, end).
  [[nodiscard]] std::uint64_t prefix(std::size_t end) const {
    // Signed, because the decoder adds -1 to clear slots.
    std::int64_t sum = 0;
    for (std::size_t i = end; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return static_cast<std::uint64_t>(sum);
  }
  // The position of the (k+1)-th 1.
  [[nodiscard]] std::size_t find(std::int64_t k) const {
    // Descends by powers of two, taking each block whose count is at most k. Example: ones at
    // positions 0 and 2, find(1) takes tree_[2] (count 1, k becomes 0), refuses tree_[3], and
    // returns 2.
    std::size_t position = 0;
    std::size_t step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    for (; step > 0; step /= 2) {
      if (position + step < tree_.size() && tree_[position + step] <= k) {
        position += step;
        k -= tree_[position];
      }
    }
    return position;
  }

 private:
  std::vector<std::int64_t> tree_;
};

// Writes q as a variable-length number: while q >= t, each digit carries t + (q - t) mod (base -
// t), and a digit below t ends it. With bias 72, q = 5 writes 'f', leaving 4/35 = 0, then 'a'.
void append_number(std::string& out, std::uint64_t q, std::uint32_t bias) {
  for (std::uint32_t k = base;; k += base) {
    const std::uint32_t t = threshold(k, bias);
    if (q < t) break;
    out += digit(static_cast<std::uint32_t>(t + (q - t) % (base - t)));
    q = (q - t) / (base - t);
  }
  out += digit(static_cast<std::uint32_t>(q));
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::u32string code_points_of(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Continuation bytes, C0, C1 and anything from F5 up get length 0, so they are never leads.
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    bool well_formed = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; well_formed && k < length; ++k)
      well_formed = is_continuation(static_cast<unsigned char>(text[i + k]));
    if (!well_formed) {
      // A broken sequence costs one byte, so the bytes after a bad lead are read again as possible
      // leads.
      out += U'\uFFFD';
      ++i;
      continue;
    }
    // 0x7F >> length keeps the payload bits of the lead. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6)
    // | 0x29 gives U+00E9.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += cp;
    i += length;
  }
  return out;
}

std::string utf8_of(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (const char32_t cp : code_points) append_utf8(out, cp);
  return out;
}

std::optional<std::string> punycode_encode(std::u32string_view label) {
  std::string out;
  // Positions already handled (basic ones first), so each delta counts smaller code points at once.
  Fenwick handled(label.size());
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < label.size(); ++i) {
    // Basic code points are copied in label order and marked handled; the others wait, sorted by
    // value.
    if (label[i] < initial_n) {
      out += static_cast<char>(label[i]);
      handled.add(i, 1);
    } else {
      order.push_back(i);
    }
  }
  const std::size_t basic = out.size();
  if (basic > 0) out += '-';
  // A stable sort keeps equal code points in left-to-right order, which is the order their deltas
  // must be emitted in.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return label[a] < label[b]; });
  std::uint64_t n = initial_n;
  std::uint64_t delta = 0;
  std::uint32_t bias = initial_bias;
  std::uint64_t h = basic;
  for (std::size_t group = 0; group < order.size();) {
    const char32_t m = label[order[group]];
    // Checked before multiplying, so (m - n) * (h + 1) cannot pass max_int.
    if ((m - n) > (max_int - delta) / (h + 1)) return std::nullopt;
    delta += (m - n) * (h + 1);
    n = m;
    std::size_t from = 0;
    std::size_t end = group;
    for (; end < order.size() && label[order[end]] == m; ++end) {
      // Handled positions between the previous occurrence of m and this one are exactly the
      // smaller code points the standard would count one by one. For "aü": delta (0xFC - 0x80) * 2
      // = 248, plus 1 for 'a', gives 249.
      delta += handled.prefix(order[end]) - handled.prefix(from);
      if (delta > max_int) return std::nullopt;
      append_number(out, delta, bias);
      bias = adapt(delta, h + 1, h == basic);
      delta = 0;
      ++h;
      from = order[end] + 1;
    }
    // Smaller code points after the last occurrence carry into the next group's delta.
    delta += handled.prefix(label.size()) - handled.prefix(from);
    if (delta > max_int) return std::nullopt;
    // A group is marked handled only after its pass, so equal code points never count as smaller
    // than each other.
    for (; group < end; ++group) handled.add(order[group], 1);
    ++delta;
    ++n;
  }
  return out;
}

std::optional<std::u32string> punycode_decode(std::string_view text) {
  // The last '-' separates basic code points from the digits; with none, everything is digits.
  const std::size_t dash = text.rfind('-');
  const std::size_t basic = dash == std::string_view::npos ? 0 : dash;
  // Each inserted code point with the index it was inserted at, in order of insertion.
  std::vector<std::pair<char32_t, std::size_t>> inserts;
  std::uint64_t n = initial_n;
  std::uint64_t i = 0;
  std::uint32_t bias = initial_bias;
  for (std::size_t in = basic > 0 ? basic + 1 : 0; in < text.size();) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint32_t k = base;; k += base) {
      if (in >= text.size()) return std::nullopt;
      const int value = digit_value(text[in++]);
      // Rejects any non-digit, and any digit whose weighted value would push i past max_int.
      if (value < 0 || static_cast<std::uint64_t>(value) > (max_int - i) / w) return std::nullopt;
      i += static_cast<std::uint64_t>(value) * w;
      const std::uint32_t t = threshold(k, bias);
      if (static_cast<std::uint64_t>(value) < t) break;
      if (w > max_int / (base - t)) return std::nullopt;
      w *= base - t;
    }
    // The output's length once this code point is in, which is what i is reduced by.
    const std::uint64_t length = basic + inserts.size() + 1;
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > max_int - n) return std::nullopt;
    // Each full round of i through length advances the code point by one; the remainder is its
    // index.
    n += i / length;
    i %= length;
    // Rejects values past U+10FFFF and surrogates.
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    inserts.emplace_back(static_cast<char32_t>(n), static_cast<std::size_t>(i));
    ++i;
  }
  // Each later insertion at or before a code point's index moves it right. Read backwards, an
  // insertion at index i takes the (i+1)-th slot still free.
  const std::size_t size = basic + inserts.size();
  std::u32string out(size, U'\0');
  Fenwick free_slots(size);
  for (std::size_t slot = 0; slot < size; ++slot) free_slots.add(slot, 1);
  // Example: inserts (X at 0) then (Y at 0) build "YX". Backwards, Y takes free slot 0 and X takes
  // find(0), which is now slot 1.
  for (std::size_t k = inserts.size(); k-- > 0;) {
    const std::size_t slot = free_slots.find(static_cast<std::int64_t>(inserts[k].second));
    out[slot] = inserts[k].first;
    free_slots.add(slot, -1);
  }
  std::size_t next = 0;
  // Basic code points fill the slots still free, from left to right; a non-ASCII byte before the
  // delimiter fails.
  for (std::size_t b = 0; b < basic; ++b) {
    if (static_cast<unsigned char>(text[b]) >= 0x80) return std::nullopt;
    next = free_slots.find(0);
    out[next] = static_cast<char32_t>(static_cast<unsigned char>(text[b]));
    free_slots.add(next, -1);
  }
  return out;
}

}  // namespace mirobe::url
