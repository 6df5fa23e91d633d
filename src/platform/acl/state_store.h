// A lock around a map from a value type to one stored value of that type.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

#include "platform/base/result.h"

namespace mirobe::acl {

class StateStore {
 public:
  StateStore() = default;
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  // Runs `use` on the stored value of type T under the store's lock, making a default T first
  // when the store holds none. Returns what `use` returns.
  template <class T, class Use>
  decltype(auto) with(Use&& use) {
    std::lock_guard lock(mutex_);
    auto& slot = values_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return use(*static_cast<T*>(slot.get()));
  }

  // The stored T, or the one `make` gives (a Result<T>), stored only when it succeeds.
  template <class T, class Make>
  auto get_or_try_insert(Make&& make) -> Result<std::shared_ptr<const T>> {
    std::lock_guard lock(mutex_);
    auto& slot = values_[std::type_index(typeid(T))];
    if (slot) return std::static_pointer_cast<const T>(slot);
    Result<T> made = make();
    if (!made) {
      values_.erase(std::type_index(typeid(T)));
      return made.error();
    }
    auto stored = std::make_shared<T>(std::move(made).value());
    slot = stored;
    return std::shared_ptr<const T>(std::move(stored));
  }

  // Whether a value of type T has been stored.
  template <class T>
  bool holds() const {
    std::lock_guard lock(mutex_);
    return values_.count(std::type_index(typeid(T))) != 0;
  }

  bool empty() const {
    std::lock_guard lock(mutex_);
    return values_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace mirobe::acl
