// The external opener: hands addresses and paths to the user's default handlers.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/app.h"

namespace mirobe::platform {

// Opens the text with the user's default handler (a folder is revealed in the file manager).
// Every failure is discarded.
void open_external(std::string_view text);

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
