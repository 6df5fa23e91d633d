// The record that tells the window shell everything fixed when the program is built.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/semver.h"
#include "platform/shell/configuration.h"

namespace mirobe::acl {
struct PermissionTable;
}

namespace mirobe::platform {

class Application;

struct CspHashEntry {
  enum class Kind { script, style } kind;
  std::string_view hash;
};

struct AssetEntry {
  std::string_view path;                 // key, with a leading "/"
  std::span<const std::uint8_t> stored;  // Brotli stream
};

// The pages carried inside the executable, behind the four operations the window shell calls.
class Assets {
 public:
  virtual ~Assets() = default;
  virtual void prepare_assets(Application& app) const = 0;
  // The decoded page, or nothing when the key is absent or its stream does not decode.
  virtual std::optional<std::vector<std::uint8_t>> find_asset(std::string_view key) const = 0;
  virtual std::span<const AssetEntry> list_assets() const = 0;
  virtual std::vector<CspHashEntry> page_csp_hashes(std::string_view key) const = 0;
};

struct PageCspHashes {
  std::string_view path;
  std::span<const CspHashEntry> hashes;
};

struct EmbeddedAssetTable final : Assets {
  std::span<const AssetEntry> entries;
  std::span<const CspHashEntry> shared_csp_hashes;
  std::span<const PageCspHashes> per_page_csp_hashes;

  void prepare_assets(Application& app) const override;
  std::optional<std::vector<std::uint8_t>> find_asset(std::string_view key) const override;
  std::span<const AssetEntry> list_assets() const override;
  std::vector<CspHashEntry> page_csp_hashes(std::string_view key) const override;
};

// Raw picture: rows top to bottom, 4 bytes per pixel (R, G, B, A). Pixels borrowed from constant data.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Refuses a zero dimension or a byte count other than 4 × width × height.
Status validate_window_icon(const WindowIcon& icon);

struct PackageDetails {
  std::string display_name;
  SemanticVersion parsed_version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

enum class PageIsolation { plain, isolated };

// The permission table, built the first time a page call consults it, at most once, on whichever
// thread asks first: a later copy, which only hands over, never pays for it.
class DeferredPermissionTable {
 public:
  using Builder = acl::PermissionTable (*)();
  DeferredPermissionTable() = default;
  explicit DeferredPermissionTable(Builder build);
  DeferredPermissionTable(DeferredPermissionTable&&) noexcept;
  DeferredPermissionTable& operator=(DeferredPermissionTable&&) noexcept;
  ~DeferredPermissionTable();

  // Builds the table if it is not built yet; only for a table that has a builder.
  const acl::PermissionTable& operator*() const;
  const acl::PermissionTable* operator->() const { return &**this; }
  bool has_builder() const { return state_ != nullptr; }

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct ApplicationContext {
  ApplicationContext();
  ApplicationContext(ApplicationContext&&) noexcept;
  ApplicationContext& operator=(ApplicationContext&&) noexcept;
  ~ApplicationContext();

  AppConfiguration configuration;
  std::unique_ptr<Assets> asset_table;
  std::optional<WindowIcon> window_icon;
  std::optional<std::vector<std::uint8_t>> app_icon;
  PackageDetails package;
  PageIsolation page_isolation = PageIsolation::plain;
  DeferredPermissionTable permissions;
  std::optional<std::vector<std::string_view>> plugin_scripts;
};

}  // namespace mirobe::platform
