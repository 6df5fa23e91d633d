// Reading the web-platform-test data (tests/data/wpt) for the URL tests.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mirobe::url::testing {

// The data files hold JSON strings with lone UTF-16 surrogates, which have no UTF-8 form. Each is
// read as this code point (U+10FFFF, absent from the data) so the row can be found and skipped.
inline constexpr std::string_view lone_surrogate_marker = "\xF4\x8F\xBF\xBF";

// Parses tests/data/wpt/url/<name>; throws, naming the path, when the file cannot be read.
nlohmann::json load_wpt_json(std::string_view name);

// True when any string inside `value` (keys included) held a lone surrogate.
bool holds_lone_surrogate(const nlohmann::json& value);

// A copy of `text` in a heap block of exactly its size, so that reading past its end is caught.
class ExactCopy {
 public:
  explicit ExactCopy(std::string_view text);
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
};

// Tallies one data file's rows and prints them as "<file>: N passed, N failed, N skipped".
class Tally {
 public:
  explicit Tally(std::string file) : file_(std::move(file)) {}
  ~Tally();
  Tally(const Tally&) = delete;
  Tally& operator=(const Tally&) = delete;

  // `failure` empty means the row passed. Failures outside the known list are collected.
  void record(const std::string& row, const std::string& failure);
  void skip(const std::string& row, std::string_view reason);
  std::size_t unexpected_failures() const { return unexpected_; }
  std::size_t passed() const { return passed_; }
  std::size_t failed() const { return failed_; }

 private:
  std::string file_;
  std::size_t passed_ = 0;
  std::size_t failed_ = 0;
  std::size_t skipped_ = 0;
  std::size_t unexpected_ = 0;
};

// Rows known to fail, with the reason; see known_failures in wpt_data.cpp.
bool is_known_failure(std::string_view file, std::string_view row);

}  // namespace mirobe::url::testing
