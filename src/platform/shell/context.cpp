/*
 * Implements the lazily built permission table and the out-of-line special members of
 * ApplicationContext. DeferredPermissionTable keeps its builder, once_flag and built table in a
 * heap State reached through a unique_ptr. Moving the object therefore hands over the pointer, and
 * a table that was already built travels with it.
 */
#include "platform/shell/context.h"

#include <mutex>

#include "platform/acl/permission_table.h"

namespace mirobe::platform {

// std::once_flag can be neither copied nor moved, so it lives here behind a pointer rather than in
// the class itself.
struct DeferredPermissionTable::State {
  Builder build;
  std::once_flag built;
  std::unique_ptr<acl::PermissionTable> table;
};

DeferredPermissionTable::DeferredPermissionTable(Builder build) : state_(std::make_unique<State>()) {
  state_->build = build;
}
DeferredPermissionTable::DeferredPermissionTable(DeferredPermissionTable&&) noexcept = default;
DeferredPermissionTable& DeferredPermissionTable::operator=(DeferredPermissionTable&&) noexcept = default;
DeferredPermissionTable::~DeferredPermissionTable() = default;

const acl::PermissionTable& DeferredPermissionTable::operator*() const {
  // call_once runs the builder once even when threads race, and later calls return the stored
  // table; if the builder throws, the flag stays unset and the next call retries. state_ must be
  // non-null, which has_builder reports.
  std::call_once(state_->built, [this] { state_->table = std::make_unique<acl::PermissionTable>(state_->build()); });
  return *state_->table;
}

// Out of line: the permission table is only declared in the header.
ApplicationContext::ApplicationContext() = default;
ApplicationContext::ApplicationContext(ApplicationContext&&) noexcept = default;
ApplicationContext& ApplicationContext::operator=(ApplicationContext&&) noexcept = default;
ApplicationContext::~ApplicationContext() = default;

}  // namespace mirobe::platform
