// The link-scheme facility: registers the program's scheme for the user and turns links of the
// configured schemes into OPENED_LINK_EVENT.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app.h"
#include "platform/url/url.h"

namespace mirobe::platform {

// At most this many links wait for the program's first listener; beyond it the oldest goes.
inline constexpr std::size_t kMostUnheardLinks = 64;

// Payload: a JSON array of URL texts (always one element).
inline constexpr std::string_view OPENED_LINK_EVENT = "deep-link:opened-links";

// The program's own listener for opened links: the links as parsed, in order.
using OpenedLinksListener = std::function<void(const std::vector<url::Url>& links)>;

// The desktop schemes of the facility's settings in the configuration; none when they do not read.
std::vector<std::string> desktop_link_schemes(const AppConfiguration& configuration);

class LinkSchemeFacility final : public Facility {
 public:
  static constexpr std::string_view type_name = "mirobe::platform::LinkSchemeFacility";

  std::string_view name() const override { return "deep-link"; }
  // Keeps the settings ("desktop" → "schemes") and accepts the process's own arguments.
  Status initialise(Application& app, const nlohmann::json& settings) override;
  std::optional<Result<nlohmann::json>> handle_command(Application& app, std::string_view command,
                                                       const CommandCall& call) override;

  // Registers the scheme for the current user, pointing at the running executable.
  [[nodiscard]] Status register_url_scheme(std::string_view scheme);

  // Exactly one argument after argument 0, a URL of a configured desktop scheme: it becomes the
  // current link and is emitted, with the current link's lock held during the emission: to pages
  // and event listeners as OPENED_LINK_EVENT, then to the on_opened_links listeners as parsed.
  // A link a later start hands over before the program has a listener (its window is still being
  // built) is kept for the first listener; the process's own link is not.
  void accept_link_arguments(const std::vector<std::string>& arguments);

  // Adds a listener that receives each accepted link without its being written out and read again;
  // the first one receives the links kept for it at once, in the order they came.
  void on_opened_links(OpenedLinksListener listener);

  std::vector<url::Url> current_link() const;
  const std::vector<std::string>& desktop_schemes() const { return schemes_; }

 private:
  Application* app_ = nullptr;
  bool has_settings_ = false;
  std::vector<std::string> schemes_;
  bool keeps_unheard_links_ = false;
  std::vector<url::Url> unheard_;
  mutable std::mutex current_lock_;
  std::vector<url::Url> current_;
  std::vector<OpenedLinksListener> opened_links_listeners_;
};

}  // namespace mirobe::platform
