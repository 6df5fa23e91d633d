#include "wpt_data.h"

#include <array>
#include <cstring>
#include <iostream>

#include "test_data.h"

namespace mirobe::url::testing {
namespace {

struct KnownFailure {
  std::string_view file;
  std::string_view row;
  std::string_view reason;
};

// Every entry names why the row cannot pass with the libraries this program builds on.
constexpr std::string_view newer_unicode =
    "holds a CJK ideograph assigned after Unicode 15.0; ICU 72 treats it as unassigned, so disallowed";
// A row matches only if its text is exactly what the caller passes to Tally::record, so each entry
// must be written the way the caller formats the row.
constexpr std::array<KnownFailure, 3> known_failures{{
    {"IdnaTestV2.json", R"x("\ud88a\udd3120.\u97f3.\ua8661." (A4_2 (ignored)))x", newer_unicode},
    {"IdnaTestV2.json", R"x("\ud88a\udf9a9\ua369\u17d3.ss")x", newer_unicode},
    {"IdnaTestV2.json", R"x("\ud88a\udf9a9\ua369\u17d3.SS")x", newer_unicode},
}};

int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
int escaped_unit(const std::string& text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Rewrites each unpaired surrogate escape as the escape of the marker code point.
std::string mark_lone_surrogates(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    const int unit = escaped_unit(text, i);
    // A high escape directly followed by a low escape is a valid pair and is copied whole, 12
    // characters. Near the end, escaped_unit returns -1 for i + 6, so the pair test fails.
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
      out.append(text, i, 12);
      i += 12;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      // A lone high or lone low escape becomes this pair, which the JSON parser decodes to
      // U+10FFFF, the marker.
      out += "\\udbff\\udfff";
      i += 6;
    } else {
      out.append(text, i, 2);  // any other escape, "\\" included
      i += 2;
    }
  }
  return out;
}

}  // namespace

nlohmann::json load_wpt_json(std::string_view name) {
  return nlohmann::json::parse(mark_lone_surrogates(test_data::read("wpt/url/" + std::string(name))));
}

bool holds_lone_surrogate(const nlohmann::json& value) {
  // The marker's four UTF-8 bytes can only appear where mark_lone_surrogates put them, since the
  // marker is absent from the data.
  if (value.is_string()) return value.get_ref<const std::string&>().find(lone_surrogate_marker) != std::string::npos;
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      if (key.find(lone_surrogate_marker) != std::string::npos || holds_lone_surrogate(item)) return true;
    }
  }
  if (value.is_array()) {
    for (const auto& item : value) {
      if (holds_lone_surrogate(item)) return true;
    }
  }
  return false;
}

// An empty view may have a null data pointer, so memcpy is skipped for size zero.
ExactCopy::ExactCopy(std::string_view text) : data_(new char[text.size()]), size_(text.size()) {
  if (size_ != 0) std::memcpy(data_.get(), text.data(), size_);
}

// The summary is printed when the tally leaves scope, after all of the file's rows have been
// recorded.
Tally::~Tally() {
  std::cout << file_ << ": " << passed_ << " passed, " << failed_ << " failed, " << skipped_ << " skipped\n";
}

void Tally::record(const std::string& row, const std::string& failure) {
  if (failure.empty()) {
    ++passed_;
    // A listed row that now passes still counts as passed, but it is reported because its entry no
    // longer describes a failure.
    if (is_known_failure(file_, row)) std::cout << file_ << ": known failure now passes: " << row << '\n';
    return;
  }
  ++failed_;
  // A listed failure adds to failed_ but not to unexpected_, so callers that check
  // unexpected_failures() still pass.
  if (is_known_failure(file_, row)) return;
  ++unexpected_;
  std::cout << file_ << ": FAIL " << row << ": " << failure << '\n';
}

void Tally::skip(const std::string& row, std::string_view reason) {
  ++skipped_;
  std::cout << file_ << ": skipped " << row << " (" << reason << ")\n";
}

bool is_known_failure(std::string_view file, std::string_view row) {
  for (const KnownFailure& known : known_failures) {
    if (known.file == file && known.row == row) return true;
  }
  return false;
}

}  // namespace mirobe::url::testing
