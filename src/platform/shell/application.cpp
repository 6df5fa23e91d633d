/*
 * Runs the desktop application. run_application builds an Application from an AppBuilder's
 * facilities, setup hook and invoke key, and initialises each facility with its settings. It then
 * starts a toolkit Backend and runs its loop, in which the assets are prepared and the setup hook
 * runs once. build_web_window turns a WindowDefinition into a NativeWindowDefinition whose
 * callbacks route navigation, own-scheme requests, page calls, page commits and file drags back
 * into the Application. emit_event_to sends events both to the pages' listening documents and to
 * the native listeners in listeners_. The facilities' exit hooks run at most once: on a failed
 * start, or after the loop ends.
 */
#include <filesystem>
#include <system_error>

#include "platform/base/process.h"
#include "platform/shell/app.h"
#include "platform/shell/backend.h"
#include "platform/shell/builtin_commands.h"
#include "platform/shell/deferred_event_loop.h"
#include "platform/shell/invoke_key.h"
#include "platform/shell/own_scheme.h"
#include "platform/shell/page_bridge.h"
#include "platform/shell/page_records.h"
#include "platform/shell/web_view_runtime.h"

namespace mirobe::platform {
namespace {

// Accepts only ASCII letters, digits and the four separators '-', '/', ':' and '_'; for example
// "main/panel:1" passes, while "my window" fails on the space.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
         c == ':' || c == '_';
}

bool all_name_chars(std::string_view text) {
  // An empty name is rejected, so the validators below never accept "".
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

// Anything already at the path, even a file, counts as present; otherwise it is created with its parents.
Status ensure_data_folder(const std::string& path) {
  std::error_code error;
  // A path whose status cannot be read (error set) falls through to create_directories, which then
  // reports the failure.
  if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error) {
    return {};
  }
  std::filesystem::create_directories(path, error);
  if (error) return make_error("failed to create the web view's data folder " + path + ": " + error.message());
  return {};
}

// The bridge's scheme and the link-scheme facility's desktop schemes ("deep-link" settings:
// {"desktop": {"schemes": [...]}}): channels of the program, never a page.
std::vector<std::string> channel_schemes(const AppConfiguration& configuration) {
  // The bridge scheme is always the first entry, even when the settings list no schemes.
  std::vector<std::string> schemes{std::string(BRIDGE_SCHEME)};
  const nlohmann::json settings = facility_settings(configuration, "deep-link");
  const nlohmann::json* listed = settings.is_object() ? &settings : nullptr;
  // Walks settings["desktop"]["schemes"] one key at a time; a missing key, or a value that is
  // neither an object nor an array, leaves nothing listed.
  for (const char* key : {"desktop", "schemes"}) {
    if (listed == nullptr) break;
    const auto found = listed->find(key);
    listed = found != listed->end() && (found->is_object() || found->is_array()) ? &*found : nullptr;
  }
  // Only string entries are taken; for {"desktop": {"schemes": ["app", 3]}} the result is the
  // bridge scheme followed by "app".
  if (listed != nullptr && listed->is_array()) {
    for (const nlohmann::json& scheme : *listed) {
      if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
    }
  }
  return schemes;
}

}  // namespace

// By default a facility claims no command; nullopt lets the caller look elsewhere.
std::optional<Result<nlohmann::json>> Facility::handle_command(Application&, std::string_view, const CommandCall&) {
  return std::nullopt;
}

// The invoke key is made once per builder and moved into the Application it builds.
AppBuilder::AppBuilder() : invoke_key_(make_invoke_key()) {}
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;
AppBuilder::~AppBuilder() = default;

void AppBuilder::add_facility(std::unique_ptr<Facility> facility) {
  // A facility with the same name replaces the earlier one, and the new one goes last; that order
  // is the order of initialise and on_exit.
  std::erase_if(facilities_, [&](const auto& present) { return present->name() == facility->name(); });
  facilities_.push_back(std::move(facility));
}

void AppBuilder::set_setup_hook(SetupHook hook) { setup_hook_ = std::move(hook); }

bool is_valid_event_name(std::string_view name) { return all_name_chars(name); }
bool is_valid_label(std::string_view label) { return all_name_chars(label); }

WindowDefinition begin_window_definition(std::string label, std::string start_page) {
  WindowDefinition definition;
  definition.label = std::move(label);
  definition.start_page = std::move(start_page);
  return definition;
}

void set_window_title(WindowDefinition& definition, std::string title) { definition.title = std::move(title); }

WebWindow::WebWindow(std::string label, std::shared_ptr<NativeWindow> native)
    : label_(std::move(label)), native_(std::move(native)) {}

Application::Application(AppBuilder builder, ApplicationContext context, std::vector<std::string> arguments)
    : context_(std::move(context)),
      facilities_(std::move(builder.facilities_)),
      setup_hook_(std::move(builder.setup_hook_)),
      invoke_key_(std::move(builder.invoke_key_)),
      arguments_(std::move(arguments)),
      event_loop_(std::make_unique<DeferredEventLoop>()),
      page_records_(std::make_unique<PageRecords>()) {}

Application::~Application() = default;

Facility* Application::find_facility(std::string_view name) const {
  for (const auto& facility : facilities_) {
    if (facility->name() == name) return facility.get();
  }
  return nullptr;
}

void Application::attach_backend(std::unique_ptr<Backend> backend) {
  backend_ = std::move(backend);
  // The cast holds because the constructor always puts a DeferredEventLoop in event_loop_; a null
  // backend would be dereferenced here.
  static_cast<DeferredEventLoop&>(*event_loop_).attach(backend_->event_loop());
}

Result<std::uint32_t> Application::subscribe_event(std::string_view event, EventTarget target, EventListener listener) {
  // An invalid event name ends the program through fatal instead of returning an error.
  if (auto valid = check_event_name(event); !valid) fatal(valid.error().description);
  // Ids come from an atomic counter, so each subscription gets a distinct id until the counter
  // wraps.
  const std::uint32_t id = next_listener_id_.fetch_add(1);
  listeners_.emplace(id, Listener{std::string(event), std::move(target), std::move(listener)});
  return id;
}

Status Application::unsubscribe_event(std::uint32_t id) {
  // Erasing an unknown or already removed id is not an error.
  listeners_.erase(id);
  return {};
}

Status Application::emit_event(std::string_view event, std::string_view payload_json) {
  return emit_event_to(EventTarget{}, event, payload_json);
}

// An event for any target reaches every page and listener; one for a target reaches that window's
// page and the listeners of that target or of any.
Status Application::emit_event_to(const EventTarget& target, std::string_view event, std::string_view payload_json) {
  if (auto valid = check_event_name(event); !valid) return valid.error();
  // A target of kind any reaches every window and every listener with that event name, whatever
  // their own target.
  const bool to_any = target.kind == EventTarget::Kind::any;
  for (const auto& [window_label, window] : windows_) {
    const bool targeted = to_any || (target.kind == EventTarget::Kind::window && target.label == window_label);
    if (!targeted) continue;
    // Each document of the window that listens for this event gets the event as a script run in
    // that document.
    for (const std::string& document : listening_documents(*this, window_label, event)) {
      window.native().evaluate_script_in_document(document, page_event_script(document, event, payload_json),
                                                  [this, label = window_label, document](bool exists) {
                                                    // A document that no longer exists has its listeners
                                                    // dropped, so later events stop being sent to it.
                                                    if (!exists) forget_document_listeners(*this, label, document);
                                                  });
    }
  }
  // Copy the callbacks: a listener may subscribe or unsubscribe while the event runs.
  std::vector<EventListener> callbacks;
  for (const auto& [id, listener] : listeners_) {
    // For a window target "main", a listener on any or on window "main" is called, and a listener
    // on window "other" is not.
    const bool targeted = to_any || listener.target.kind == EventTarget::Kind::any ||
                          (listener.target.kind == target.kind && listener.target.label == target.label);
    if (listener.event == event && targeted) callbacks.push_back(listener.callback);
  }
  // Each listener gets the raw payload JSON, after the page deliveries have been started.
  for (const auto& callback : callbacks) callback(payload_json);
  return {};
}

std::optional<WebWindow> Application::find_window(std::string_view label) const {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  // Returns a copy of the handle, which shares the native window.
  return found->second;
}

std::vector<WebWindow> Application::windows() const {
  std::vector<WebWindow> list;
  for (const auto& [label, window] : windows_) list.push_back(window);
  return list;
}

Result<WebWindow> Application::build_web_window(WindowDefinition definition) {
  // Checks come in order (label, duplicate label, running backend) before anything is created.
  if (!is_valid_label(definition.label)) {
    return make_error("Window label must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  if (windows_.contains(definition.label)) {
    return make_error("a webview with label `" + definition.label + "` already exists");
  }
  if (backend_ == nullptr) return make_error("the event loop is not running");

  NativeWindowDefinition native;
  native.label = definition.label;
  native.title = definition.title;
  native.inner_size = definition.inner_size;
  native.min_inner_size = definition.min_inner_size;
  native.browser_args = definition.browser_args;
  native.start_url = own_page_address(definition.start_page);
  if (auto base = backend_->user_data_folder()) {
    // Each application gets its own subfolder, named by the configuration's identifier, under the
    // system's per-user data folder.
    const std::string folder = (std::filesystem::path(*base) / configuration().identifier).string();
    if (auto created = ensure_data_folder(folder); !created) return created.error();
    native.data_folder = folder;
  }
  if (context_.window_icon) {
    // The icon is checked before the window exists, so a bad icon fails the build without opening
    // anything.
    if (auto valid = validate_window_icon(*context_.window_icon); !valid) return valid.error();
    native.icon = context_.window_icon;
  }
  native.page_scripts = page_scripts_for(*this);
  native.own_scheme = OWN_SCHEME;
  native.bridge_scheme = BRIDGE_SCHEME;
  native.channel_schemes = channel_schemes(configuration());
  NavigationHandler handler = std::move(definition.navigation_handler);
  native.on_navigation = [handler](const std::string& uri) {
    // Without a handler every navigation is allowed.
    if (!handler) return true;
    const auto parsed = url::parse_url(uri);
    return parsed ? handler(*parsed) : true;  // an address that does not parse is not the handler's business
  };
  native.on_own_scheme_request = [this](const SchemeRequest& request) {
    return answer_own_scheme_request(*context_.asset_table, request.uri);
  };
  // The label is copied before the callbacks capture it, so they keep their own copy after
  // definition is gone.
  const std::string label = definition.label;
  native.on_page_committed = [this, label] {
    // A committed document replaces the page, so the old page's listeners and its bridge state are
    // dropped.
    forget_page_listeners(*this, label);
    end_bridge_page(*this, label);
  };
  native.on_page_call = [this, label](const SchemeRequest& request, SchemeResponder respond) {
    handle_page_call(*this, label, request, std::move(respond));
  };
  native.on_file_drag = [this, label](const FileDragEvent& drag) {
    (void)emit_event_to(EventTarget{EventTarget::Kind::window, label}, file_drag_event_name(drag.kind),
                        file_drag_payload(drag));
  };

  // The window is registered in windows_ only after the backend has created it.
  auto created = backend_->create_window(std::move(native));
  if (!created) return created.error();
  WebWindow window(label, std::move(*created));
  windows_.emplace(label, window);
  return window;
}

void Application::run_exit_hooks() {
  // The flag makes the hooks run at most once, even though run_application can reach this call on
  // more than one path.
  if (exit_hooks_ran_) return;
  exit_hooks_ran_ = true;
  for (const auto& facility : facilities_) facility->on_exit(*this);
}

// Moving the hook out leaves setup_hook_ empty, so the hook can be run only once.
SetupHook Application::take_setup_hook() { return std::move(setup_hook_); }

Result<WebWindow> build_web_window(ShellApplication& app, WindowDefinition definition) {
  return app.build_web_window(std::move(definition));
}

std::optional<WebWindow> find_window(const Application& app, std::string_view label) { return app.find_window(label); }

Result<std::uint32_t> subscribe_event(Application& app, std::string_view event, EventTarget target,
                                      EventListener listener) {
  return app.subscribe_event(event, std::move(target), std::move(listener));
}

Status load_address(const WebWindow& window, const url::Url& address) {
  return window.native().navigate(address.href());
}

Status focus_window(const WebWindow& window) { return window.native().focus(); }

void missing_state(std::string_view type_name) {
  fatal("state() called before manage() for " + std::string(type_name));
}

Status initialise_facilities(Application& app) {
  for (const auto& facility : app.facilities()) {
    const nlohmann::json settings = facility_settings(app.configuration(), std::string(facility->name()));
    // The first facility that fails stops the loop, and later facilities are not initialised.
    if (auto initialised = facility->initialise(app, settings); !initialised) {
      return make_error("failed to initialise plugin `" + std::string(facility->name()) +
                        "`: " + initialised.error().description);
    }
  }
  return {};
}

Status run_application(AppBuilder builder, ApplicationContext context, BackendFactory create_backend) {
  prepare_web_view_runtime(context.configuration.bundle_settings.windows_group.webview_runtime_install);
  // The check comes before the Application is created, so a wrong thread leaves nothing behind.
  if (!is_main_thread()) return make_error("the event loop must be created on the main thread");
  // The application lives until the process ends; nothing releases it earlier.
  auto* app = new Application(std::move(builder), std::move(context), process_arguments());

  // Facilities are initialised before any toolkit exists, so their settings errors surface before
  // a window can open.
  if (auto initialised = initialise_facilities(*app); !initialised) return initialised.error();

  // A toolkit that cannot start ends the build; the facilities first release what they hold.
  auto backend = create_backend();
  if (!backend) {
    app->run_exit_hooks();
    return backend.error();
  }
  if (auto started = (*backend)->start(); !started) {
    app->run_exit_hooks();
    return started.error();
  }
  // The reference is taken before the unique_ptr moves into the Application, which then keeps the
  // backend alive.
  Backend& loop = **backend;
  app->attach_backend(std::move(*backend));

  auto exit_code = loop.run([app]() -> Status {
    // Assets are prepared inside the running loop, before the setup hook, so the hook can already
    // build windows that load pages.
    app->context().asset_table->prepare_assets(*app);
    SetupHook hook = app->take_setup_hook();
    if (hook) {
      if (auto done = hook(*app); !done) {
        return make_error("error encountered during setup hook: " + done.error().description);
      }
    }
    return {};
  });
  // Exit hooks run after the loop returns, whether or not setup succeeded.
  app->run_exit_hooks();
  // A failed setup ends the program through fatal; otherwise the loop's exit code becomes the
  // process's.
  if (!exit_code) fatal("Failed to setup app: " + exit_code.error().description);
  exit_process(*exit_code);
}

}  // namespace mirobe::platform
