// The window shell's own page commands, grouped by facility name ("app", "event", "window",
// "webview", "path", "image", "resources"). The program has no menu and no tray icon, so those
// facilities do not exist here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/app.h"
#include "platform/shell/command_arguments.h"

namespace mirobe::platform {

namespace builtin {
struct BuiltinCommand;
}  // namespace builtin

bool is_builtin_facility(std::string_view facility);
// The commands of a built-in facility ("app", "event", ...); empty for any other name.
std::span<const builtin::BuiltinCommand> builtin_facility_commands(std::string_view facility);

// Refuses an event name that breaks the rule of is_valid_event_name, with the one text that
// every refusal of an event name gives.
[[nodiscard]] Status check_event_name(std::string_view name);

// The answer of a built-in command; nullopt when the facility has no command of that name.
std::optional<Result<nlohmann::json>> run_builtin_command(Application& app, std::string_view facility,
                                                          std::string_view command, const CommandCall& call);

// Event listeners registered by pages, per window and document; all of a window's are cleared
// when its top document changes, a document's own when it is found gone.
void forget_page_listeners(Application& app, std::string_view window_label);
void forget_document_listeners(Application& app, std::string_view window_label, std::string_view document_id);
// The documents of the window that listen to the event (only they receive it), in listening order.
std::vector<std::string> listening_documents(const Application& app, std::string_view window_label,
                                             std::string_view event);

// A picture held for pages in the resource table: rows top to bottom, R, G, B, A per pixel.
struct ImageResource {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Resources that the application's pages refer to by id (rid). Ids are never reused within it.
std::uint32_t add_image_resource(Application& app, std::shared_ptr<const ImageResource> image);
std::shared_ptr<const ImageResource> find_image_resource(Application& app, std::uint32_t rid);
// Drops the resource; false when no resource has the id.
bool close_resource(Application& app, std::uint32_t rid);

// Decodes a PNG stream (any colour type, bit depth and interlacing) into RGBA.
[[nodiscard]] Result<ImageResource> decode_png(std::span<const std::uint8_t> bytes);

namespace builtin {

using Answer = Result<nlohmann::json>;

// One command of a built-in facility. `run` is null for a command that pages may be granted but
// this shell does not carry out: its calls find no command.
struct BuiltinCommand {
  std::string_view name;
  Answer (*run)(Application& app, std::string_view command, const CommandCall& call);
};

// Each facility's commands in byte order of their names: what the shell runs and what the
// permission catalogue lists.
std::span<const BuiltinCommand> app_commands();
std::span<const BuiltinCommand> event_commands();
std::span<const BuiltinCommand> image_commands();
std::span<const BuiltinCommand> path_commands();
std::span<const BuiltinCommand> resources_commands();
std::span<const BuiltinCommand> webview_commands();
std::span<const BuiltinCommand> window_commands();

// The system's folder of the named kind ("AppData", "Cache", "Home", ...; see builtin_path.cpp), the
// application's own kinds named after `identifier`.
[[nodiscard]] Result<std::string> base_directory(std::string_view kind, std::string_view identifier);
// The system's folder of a kind that is not the application's own, in UTF-8. Per platform.
[[nodiscard]] Result<std::string> system_directory(std::string_view kind);
// The kind of system folder that holds the application's log folder. Per platform.
std::string_view app_log_base_kind();

// The theme that set_app_theme forces on every window ("light" or "dark"); nullopt follows the system.
std::optional<std::string> forced_app_theme(const Application& app);

}  // namespace builtin
}  // namespace mirobe::platform
