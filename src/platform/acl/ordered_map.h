// Ordered maps of the permission table: text keys in unsigned byte order, a proper prefix first.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace mirobe::acl {

// Byte-by-byte comparison of unsigned bytes; a proper prefix sorts before its extensions.
struct ByteOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(a[i]);
      const auto y = static_cast<unsigned char>(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

// A map iterated in key order whose insert replaces a present value and hands the old one back.
template <class Key, class Value, class Compare = std::less<Key>>
class OrderedMap {
 public:
  using Storage = std::map<Key, Value, Compare>;
  using const_iterator = typename Storage::const_iterator;
  using iterator = typename Storage::iterator;

  // Keeps the stored key when present; returns the replaced value, or nothing for a new key.
  std::optional<Value> insert(Key key, Value value) {
    auto found = entries_.find(key);
    if (found == entries_.end()) {
      entries_.emplace(std::move(key), std::move(value));
      return std::nullopt;
    }
    std::optional<Value> old(std::move(found->second));
    found->second = std::move(value);
    return old;
  }

  // Exact lookup, byte for byte.
  template <class K>
  const Value* find(const K& key) const {
    auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
  }
  template <class K>
  Value* find(const K& key) {
    auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
  }
  // The value under a key that must be present; throws std::out_of_range otherwise.
  template <class K>
  const Value& at(const K& key) const {
    auto found = entries_.find(key);
    if (found == entries_.end()) throw std::out_of_range("no such key in ordered map");
    return found->second;
  }
  template <class K>
  bool contains(const K& key) const {
    return entries_.find(key) != entries_.end();
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }

 private:
  Storage entries_;
};

template <class Value>
using TextMap = OrderedMap<std::string, Value, ByteOrder>;

// The table's insertion step; the caller may discard what it hands back.
template <class Key, class Value, class Compare, class K, class V>
std::optional<Value> ordered_map_insert(OrderedMap<Key, Value, Compare>& map, K&& key, V&& value) {
  return map.insert(Key(std::forward<K>(key)), Value(std::forward<V>(value)));
}

}  // namespace mirobe::acl
