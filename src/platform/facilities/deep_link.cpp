/*
 * Reads the desktop link schemes from the "deep-link" facility settings and delivers links that
 * arrive as the single start argument. initialise stores the settings and the application, then
 * handles the current arguments through accept_link_arguments. That method records an accepted
 * link as current under current_lock_, emits the opened-link event and calls every listener. A
 * link that arrives while no listener is registered is kept, up to kMostUnheardLinks, and
 * on_opened_links replays the kept links to the next listener that registers. handle_command
 * serves get_current, register, unregister and is_registered.
 */
#include "platform/facilities/deep_link.h"

#include <algorithm>
#include <utility>

#include "platform/facilities/deep_link_platform.h"
#include "platform/shell/command_arguments.h"
#include "platform/shell/configuration.h"

namespace mirobe::platform {
namespace {

using Json = nlohmann::json;

// settings: null, or {"desktop": {"schemes": [text, ...]}} where "desktop" may be left out.
Result<std::vector<std::string>> read_desktop_schemes(const Json& settings) {
  const Error invalid = make_error("invalid deep-link settings: " + settings.dump());
  // Null settings also fail here, which is why both callers check for null first.
  if (!settings.is_object()) return invalid;
  const auto desktop = settings.find("desktop");
  // A missing "desktop" or "schemes" key means no schemes, not an error.
  if (desktop == settings.end()) return std::vector<std::string>();
  if (!desktop->is_object()) return invalid;
  const auto schemes = desktop->find("schemes");
  if (schemes == desktop->end()) return std::vector<std::string>();
  if (!schemes->is_array()) return invalid;
  std::vector<std::string> list;
  for (const Json& scheme : *schemes) {
    if (!scheme.is_string()) return invalid;
    list.push_back(scheme.get<std::string>());
  }
  return list;
}

}  // namespace

std::vector<std::string> desktop_link_schemes(const AppConfiguration& configuration) {
  const Json settings = facility_settings(configuration, "deep-link");
  if (settings.is_null()) return {};
  auto schemes = read_desktop_schemes(settings);
  // Unlike initialise, malformed settings give an empty list here rather than an error.
  return schemes ? std::move(*schemes) : std::vector<std::string>();
}

Status LinkSchemeFacility::initialise(Application& app, const nlohmann::json& settings) {
  // app_ must be set before accept_link_arguments, which does nothing while it is null.
  app_ = &app;
  has_settings_ = !settings.is_null();
  if (has_settings_) {
    auto schemes = read_desktop_schemes(settings);
    if (!schemes) return schemes.error();
    schemes_ = std::move(*schemes);
  }
  // Because keeps_unheard_links_ is still false here, a link from this first call becomes only the
  // current link and is never queued as unheard.
  accept_link_arguments(app.arguments());
  // From here on links come from later starts, which the program must not lose while it builds
  // its window.
  keeps_unheard_links_ = true;
  return {};
}

void LinkSchemeFacility::accept_link_arguments(const std::vector<std::string>& arguments) {
  // Only a single argument after the program's own is taken as a link, and its scheme must match a
  // configured scheme exactly.
  if (!has_settings_ || app_ == nullptr || arguments.size() != 2) return;
  auto link = url::parse_url(arguments[1]);
  if (!link || std::find(schemes_.begin(), schemes_.end(), link->scheme()) == schemes_.end()) return;

  const std::string payload = Json::array({link->href()}).dump();
  // Held while the listeners run: a listener must not read the current link.
  const std::lock_guard hold(current_lock_);
  current_ = {*link};
  // A failed emit does not stop the current link from being updated or the listeners from being
  // called.
  [[maybe_unused]] const Status emitted = app_->emit_event(OPENED_LINK_EVENT, payload);
  if (opened_links_listeners_.empty() && keeps_unheard_links_) {
    // When the queue is full, the oldest kept link is dropped.
    if (unheard_.size() == kMostUnheardLinks) unheard_.erase(unheard_.begin());
    unheard_.push_back(*link);
  }
  // Copied: a listener may add another while it runs.
  const std::vector<OpenedLinksListener> listeners = opened_links_listeners_;
  for (const OpenedLinksListener& listener : listeners) listener(current_);
}

void LinkSchemeFacility::on_opened_links(OpenedLinksListener listener) {
  opened_links_listeners_.push_back(listener);
  // The queue is emptied, so each kept link is replayed once, in arrival order and as a one-link
  // list.
  const std::vector<url::Url> kept = std::exchange(unheard_, {});
  const std::lock_guard hold(current_lock_);
  for (const url::Url& link : kept) listener({link});
}

std::vector<url::Url> LinkSchemeFacility::current_link() const {
  const std::lock_guard hold(current_lock_);
  return current_;
}

std::optional<Result<nlohmann::json>> LinkSchemeFacility::handle_command(Application& app, std::string_view command,
                                                                         const CommandCall& call) {
  if (command == "get_current") {
    const std::vector<url::Url> links = current_link();
    // With no link yet received, the command answers JSON null; otherwise it answers an array of
    // hrefs.
    if (links.empty()) return Result<Json>(Json());
    Json list = Json::array();
    for (const url::Url& link : links) list.push_back(link.href());
    return Result<Json>(std::move(list));
  }
  // std::nullopt tells the caller that this facility does not handle the command.
  if (command != "register" && command != "unregister" && command != "is_registered") return std::nullopt;
  // Each of the remaining three commands requires a text "protocol" argument.
  auto protocol = string_argument(call.arguments, command, "protocol");
  if (!protocol) return Result<Json>(protocol.error());
  if (command == "is_registered") {
    auto registered = link_scheme::is_registered(app.configuration(), *protocol);
    if (!registered) return Result<Json>(registered.error());
    return Result<Json>(Json(*registered));
  }
  const Status done =
      command == "register" ? register_url_scheme(*protocol) : link_scheme::unregister(app.configuration(), *protocol);
  if (!done) return Result<Json>(done.error());
  return Result<Json>(Json());
}

}  // namespace mirobe::platform
