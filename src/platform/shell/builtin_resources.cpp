// The resource table: objects that pages hold by id (images so far), and the command that
// releases them.
#include <map>
#include <mutex>

#include "platform/shell/builtin_commands.h"

namespace mirobe::platform {
namespace {

struct ResourceTable {
  std::mutex lock;
  std::uint32_t next_id = 1;
  std::map<std::uint32_t, std::shared_ptr<const ImageResource>> images;
};

ResourceTable& resources() {
  static ResourceTable table;
  return table;
}

}  // namespace

std::uint32_t add_image_resource(std::shared_ptr<const ImageResource> image) {
  ResourceTable& table = resources();
  std::lock_guard guard(table.lock);
  const std::uint32_t rid = table.next_id++;
  table.images.emplace(rid, std::move(image));
  return rid;
}

std::shared_ptr<const ImageResource> find_image_resource(std::uint32_t rid) {
  ResourceTable& table = resources();
  std::lock_guard guard(table.lock);
  const auto found = table.images.find(rid);
  return found == table.images.end() ? nullptr : found->second;
}

bool close_resource(std::uint32_t rid) {
  ResourceTable& table = resources();
  std::lock_guard guard(table.lock);
  return table.images.erase(rid) > 0;
}

namespace builtin {

namespace {

Answer close_command(Application&, std::string_view command, const CommandCall& call) {
  auto rid = id_argument(call.arguments, command, "rid");
  if (!rid) return rid.error();
  if (!close_resource(*rid)) return make_error("resource id " + std::to_string(*rid) + " is invalid");
  return nlohmann::json(nullptr);
}

}  // namespace

std::span<const BuiltinCommand> resources_commands() {
  static constexpr BuiltinCommand kCommands[] = {{"close", close_command}};
  return kCommands;
}

}  // namespace builtin
}  // namespace mirobe::platform
