// A command's view of its scopes: the facility's global scope and its grants' command scopes,
// converted into the facility's own entry form once and cached in the table's state stores.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/acl/permission_table.h"

namespace mirobe::acl {

// The global-scope name of the application's own commands.
inline constexpr std::string_view APP_SCOPE_NAME = "__app-acl__";

template <class Entry>
struct ScopeLists {
  std::vector<Entry> allowed;
  std::vector<Entry> denied;
};

// Turns one JSON scope value into a facility's entry; the error text is the reason.
template <class Entry>
using ScopeConverter = std::function<Result<Entry>(const JsonValue&)>;

class ScopeAccess {
 public:
  // `scope_name`: the facility name of the command key, or APP_SCOPE_NAME.
  ScopeAccess(const PermissionTable& table, std::string scope_name, const std::vector<CommandGrant>& grants)
      : table_(&table), scope_name_(std::move(scope_name)), grants_(&grants) {}

  const std::string& scope_name() const { return scope_name_; }

  // The global scope under the scope name (empty lists when the table has no entry for it).
  // A value that does not convert fails with "error deserializing scope: " + reason; nothing is cached.
  template <class Entry>
  Result<std::shared_ptr<const ScopeLists<Entry>>> global_scope(const ScopeConverter<Entry>& convert) const;

  // The command scope of each grant that carries a scope id, in grant order.
  template <class Entry>
  Result<std::vector<std::shared_ptr<const ScopeLists<Entry>>>> command_scopes(
      const ScopeConverter<Entry>& convert) const;

 private:
  template <class Entry>
  static Result<ScopeLists<Entry>> convert_entry(const GlobalScopeEntry& entry, const ScopeConverter<Entry>& convert);

  const PermissionTable* table_;
  std::string scope_name_;
  const std::vector<CommandGrant>* grants_;
};

template <class Entry>
Result<ScopeLists<Entry>> ScopeAccess::convert_entry(const GlobalScopeEntry& entry,
                                                     const ScopeConverter<Entry>& convert) {
  ScopeLists<Entry> lists;
  auto convert_all = [&](const std::vector<JsonValue>& values, std::vector<Entry>& out) -> Status {
    for (const JsonValue& value : values) {
      auto converted = convert(value);
      if (!converted) return make_error("error deserializing scope: " + converted.error().description);
      out.push_back(std::move(*converted));
    }
    return {};
  };
  if (auto s = convert_all(entry.allowed_values, lists.allowed); !s) return s.error();
  if (auto s = convert_all(entry.denied_values, lists.denied); !s) return s.error();
  return lists;
}

template <class Entry>
Result<std::shared_ptr<const ScopeLists<Entry>>> ScopeAccess::global_scope(const ScopeConverter<Entry>& convert) const {
  using Cache = std::map<std::string, std::shared_ptr<const ScopeLists<Entry>>, ByteOrder>;
  return table_->global_scope_cache->with<Cache>([&](Cache& cache) -> Result<std::shared_ptr<const ScopeLists<Entry>>> {
    if (auto found = cache.find(scope_name_); found != cache.end()) return found->second;
    static const GlobalScopeEntry empty;
    const GlobalScopeEntry* entry = table_->global_scopes.find(scope_name_);
    auto converted = convert_entry(entry ? *entry : empty, convert);
    if (!converted) return converted.error();
    auto stored = std::make_shared<const ScopeLists<Entry>>(std::move(converted).value());
    cache.emplace(scope_name_, stored);
    return stored;
  });
}

template <class Entry>
Result<std::vector<std::shared_ptr<const ScopeLists<Entry>>>> ScopeAccess::command_scopes(
    const ScopeConverter<Entry>& convert) const {
  using Cached = std::shared_ptr<const ScopeLists<Entry>>;
  std::vector<Cached> scopes;
  for (const CommandGrant& grant : *grants_) {
    if (!grant.scope_ref) continue;
    const GlobalScopeEntry* entry = table_->command_scopes.find(*grant.scope_ref);
    auto store = table_->command_scope_cache.find(*grant.scope_ref);
    if (entry == nullptr || store == table_->command_scope_cache.end())
      return make_error("error deserializing scope: no command scope " + std::to_string(*grant.scope_ref));
    auto converted =
        store->second->template get_or_try_insert<ScopeLists<Entry>>([&] { return convert_entry(*entry, convert); });
    if (!converted) return converted.error();
    scopes.push_back(std::move(*converted));
  }
  return scopes;
}

}  // namespace mirobe::acl
