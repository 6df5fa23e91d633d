// The resource table: objects that pages hold by id (images so far), and the command that
// releases them.
#include <mutex>

#include "platform/shell/builtin_commands.h"
#include "platform/shell/page_records.h"

namespace mirobe::platform {

// Ids count up from next_id; every access to the table holds table.lock for its whole duration.
std::uint32_t add_image_resource(Application& app, std::shared_ptr<const ImageResource> image) {
  ResourceTable& table = app.page_records().resources;
  std::lock_guard guard(table.lock);
  const std::uint32_t rid = table.next_id++;
  table.images.emplace(rid, std::move(image));
  return rid;
}

// The shared pointer returned keeps the image alive for the caller even if its id is closed
// meanwhile; unknown ids give null.
std::shared_ptr<const ImageResource> find_image_resource(Application& app, std::uint32_t rid) {
  ResourceTable& table = app.page_records().resources;
  std::lock_guard guard(table.lock);
  const auto found = table.images.find(rid);
  return found == table.images.end() ? nullptr : found->second;
}

// True only when the id was present, so closing twice gives false the second time.
bool close_resource(Application& app, std::uint32_t rid) {
  ResourceTable& table = app.page_records().resources;
  std::lock_guard guard(table.lock);
  return table.images.erase(rid) > 0;
}

namespace builtin {

namespace {

// An unknown or already closed `rid` is an error; success answers JSON null.
Answer close_command(Application& app, std::string_view command, const CommandCall& call) {
  auto rid = id_argument(call.arguments, command, "rid");
  if (!rid) return rid.error();
  if (!close_resource(app, *rid)) return make_error("resource id " + std::to_string(*rid) + " is invalid");
  return nlohmann::json(nullptr);
}

}  // namespace

std::span<const BuiltinCommand> resources_commands() {
  static constexpr BuiltinCommand kCommands[] = {{"close", close_command}};
  return kCommands;
}

}  // namespace builtin
}  // namespace mirobe::platform
