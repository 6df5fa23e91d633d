// The external opener: hands addresses and paths to the user's default handlers.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/app.h"

namespace mirobe::platform {

// Opens the text with the user's default handler; for a web address that is the default browser.
// Every failure is discarded. Only a path that the system reads as absolute may be taken for a
// file or folder, so an address that happens to name something in the working folder is not.
void open_external(std::string_view text);

// Opens an absolute path with the user's default handler (a folder is revealed in the file
// manager); a relative path is refused, as nothing says what it is relative to. Failures of the
// handler are discarded.
[[nodiscard]] Status open_external_path(std::string_view path);

class ExternalOpener final : public Facility {
 public:
  static constexpr std::string_view type_name = "mirobe::platform::ExternalOpener";

  std::string_view name() const override { return "opener"; }
  Status initialise(Application& app, const nlohmann::json& settings) override;
  std::optional<Result<nlohmann::json>> handle_command(Application& app, std::string_view command,
                                                       const CommandCall& call) override;
  // The link-click script: cancels _blank / Ctrl- / Shift-clicks on web, mail and phone links
  // and asks the opener to open them.
  std::vector<std::string> page_scripts() const override;
};

}  // namespace mirobe::platform
