#include "main/shell.h"

namespace mirobe {
namespace generated {
extern const std::uint8_t start_page[];
extern const std::size_t start_page_size;
}  // namespace generated

namespace {

const platform::AssetEntry kEntries[] = {
    {"/index.html", std::span<const std::uint8_t>(generated::start_page, generated::start_page_size)},
};

}  // namespace

platform::EmbeddedAssetTable make_embedded_asset_table() {
  platform::EmbeddedAssetTable table;
  table.entries = kEntries;
  return table;
}

}  // namespace mirobe
