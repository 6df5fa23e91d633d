// Errors as values: Result<T> holds a value or an Error that describes itself.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace mirobe {

struct Error {
  std::string description;
};

inline Error make_error(std::string description) { return Error{std::move(description)}; }

// Index 0 of the variant holds the value and index 1 the Error. The implicit constructors let a
// function return either a T or make_error(...) directly. Reading the side that is not held fails
// the assert, or makes std::get throw bad_variant_access when assertions are off.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  // Called on an rvalue, this moves the value out, as in std::move(result).value().
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, Error> state_;
};

// The form used as Status. A default-constructed one is success, and in that case error_ stays an
// empty Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    assert(failed_);
    return error_;
  }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace mirobe
