// The window shell as the program's own code and the facilities see it: the builder, the
// facilities, the running application, its events and its windows. Nothing here names a toolkit.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/shell/context.h"
#include "platform/url/url.h"

namespace mirobe::acl {
struct CommandGrant;
}

namespace mirobe::platform {

class Application;
using ShellApplication = Application;
class NativeWindow;
class EventLoop;
class Backend;
struct PageRecords;

// A cloneable handle to the running application, which lives until the process ends.
class ApplicationHandle {
 public:
  explicit ApplicationHandle(Application& app) : app_(&app) {}
  Application& application() const { return *app_; }

 private:
  Application* app_;
};

// What a page command receives besides its arguments.
struct CommandCall {
  nlohmann::json arguments;
  std::string window_label;
  std::string webview_label;
  std::string page_url;
  // The calling document's name for itself (the bridge script makes one per document); may be empty.
  std::string document_id;
  // Converted scopes of the call (the facility's global scope and the grants' command scopes).
  std::vector<nlohmann::json> allowed_scope;
  std::vector<nlohmann::json> denied_scope;
};

// A platform facility added by the program; its object is also its state (see lookup_state).
class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string_view name() const = 0;
  // Runs in list order while the application is built, before the event loop; an error is fatal.
  [[nodiscard]] virtual Status initialise(Application& app, const nlohmann::json& settings) = 0;
  // A page command of this facility; nullopt when the facility has no command of that name.
  virtual std::optional<Result<nlohmann::json>> handle_command(Application& app, std::string_view command,
                                                               const CommandCall& call);
  // Scripts the facility adds at the start of every page.
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // Runs once when the event loop ends.
  virtual void on_exit(Application&) {}
};

using SetupHook = std::function<Status(ShellApplication&)>;

class AppBuilder {
 public:
  AppBuilder();  // the window shell's defaults, the invoke key among them
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;
  ~AppBuilder();

  // Replaces a facility of the same name, if any, and appends this one at the end.
  void add_facility(std::unique_ptr<Facility> facility);
  void set_setup_hook(SetupHook hook);

  const std::vector<std::unique_ptr<Facility>>& facilities() const { return facilities_; }
  const std::string& invoke_key() const { return invoke_key_; }

 private:
  friend class Application;
  std::vector<std::unique_ptr<Facility>> facilities_;
  SetupHook setup_hook_;
  std::string invoke_key_;
};

// Makes the engine's backend; the program hands the shell the one of the engine it links.
using BackendFactory = Result<std::unique_ptr<Backend>> (*)();

// Builds the application and runs its event loop, of the backend `create_backend` makes, on the
// calling (main) thread. Returns only an error of the build; once running, the process ends when
// the loop does.
[[nodiscard]] Status run_application(AppBuilder builder, ApplicationContext context, BackendFactory create_backend);

// Initialises the facilities in list order, each with its settings or JSON null; stops at the first error.
[[nodiscard]] Status initialise_facilities(Application& app);

// ---- events ---------------------------------------------------------------------------------

struct EventTarget {
  enum class Kind { any, app, window } kind = Kind::any;
  std::string label;
  static EventTarget app() { return {Kind::app, {}}; }
};

using EventListener = std::function<void(std::string_view payload)>;

// Letters, digits and - / : _ only.
bool is_valid_event_name(std::string_view name);

// The events of a file drag from outside over a window, emitted to that window's pages and
// listeners. Payloads: {"paths": [...], "position": {"x", "y"}} for enter and drop, {"position"}
// for over, null for leave; positions in physical pixels from the web view's top left.
inline constexpr std::string_view FILE_DRAG_ENTER_EVENT = "window:drag-enter";
inline constexpr std::string_view FILE_DRAG_OVER_EVENT = "window:drag-over";
inline constexpr std::string_view FILE_DRAG_DROP_EVENT = "window:drag-drop";
inline constexpr std::string_view FILE_DRAG_LEAVE_EVENT = "window:drag-leave";

// ---- windows --------------------------------------------------------------------------------

struct LogicalSize {
  double width = 0;
  double height = 0;
};

using NavigationHandler = std::function<bool(const url::Url&)>;

struct WindowDefinition {
  std::string label;
  std::string start_page;  // a page of the own scheme, relative
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  NavigationHandler navigation_handler;
  std::optional<std::string> browser_args;
};

WindowDefinition begin_window_definition(std::string label, std::string start_page);
void set_window_title(WindowDefinition& definition, std::string title);

class WebWindow {
 public:
  WebWindow(std::string label, std::shared_ptr<NativeWindow> native);
  const std::string& label() const { return label_; }
  NativeWindow& native() const { return *native_; }

 private:
  std::string label_;
  std::shared_ptr<NativeWindow> native_;
};

// Letters, digits and - / : _ only.
bool is_valid_label(std::string_view label);

// ---- the running application ------------------------------------------------------------------

class Application {
 public:
  Application(AppBuilder builder, ApplicationContext context, std::vector<std::string> arguments);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  const ApplicationContext& context() const { return context_; }
  const AppConfiguration& configuration() const { return context_.configuration; }
  ApplicationHandle handle() { return ApplicationHandle(*this); }
  const std::vector<std::string>& arguments() const { return arguments_; }
  const std::string& invoke_key() const { return invoke_key_; }

  Facility* find_facility(std::string_view name) const;
  const std::vector<std::unique_ptr<Facility>>& facilities() const { return facilities_; }

  // The main thread's event loop; before the toolkit starts it queues what it is asked.
  EventLoop& event_loop() { return *event_loop_; }
  void attach_backend(std::unique_ptr<Backend> backend);
  Backend* backend() const { return backend_.get(); }

  // What this application's pages asked the window shell to keep.
  PageRecords& page_records() { return *page_records_; }
  const PageRecords& page_records() const { return *page_records_; }

  // Events: emitted to the pages, then to the listeners, synchronously on the calling thread.
  Result<std::uint32_t> subscribe_event(std::string_view event, EventTarget target, EventListener listener);
  Status unsubscribe_event(std::uint32_t id);
  Status emit_event(std::string_view event, std::string_view payload_json);
  // To the page of the target's window and to the listeners subscribed for that target (or for any).
  Status emit_event_to(const EventTarget& target, std::string_view event, std::string_view payload_json);

  std::optional<WebWindow> find_window(std::string_view label) const;
  std::vector<WebWindow> windows() const;
  Result<WebWindow> build_web_window(WindowDefinition definition);

  // Runs the facilities' exit hooks once.
  void run_exit_hooks();
  SetupHook take_setup_hook();

 private:
  struct Listener {
    std::string event;
    EventTarget target;
    EventListener callback;
  };

  ApplicationContext context_;
  std::vector<std::unique_ptr<Facility>> facilities_;
  SetupHook setup_hook_;
  std::string invoke_key_;
  std::vector<std::string> arguments_;
  std::unique_ptr<EventLoop> event_loop_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<PageRecords> page_records_;
  std::map<std::uint32_t, Listener> listeners_;
  std::atomic<std::uint32_t> next_listener_id_{0};
  std::map<std::string, WebWindow, std::less<>> windows_;
  bool exit_hooks_ran_ = false;
};

Result<WebWindow> build_web_window(ShellApplication& app, WindowDefinition definition);
std::optional<WebWindow> find_window(const Application& app, std::string_view label);
Result<std::uint32_t> subscribe_event(Application& app, std::string_view event, EventTarget target,
                                      EventListener listener);

// Makes the window's web view navigate to the URL.
Status load_address(const WebWindow& window, const url::Url& address);
// Brings a visible, non-minimised window to the foreground; a minimised or hidden window stays so.
Status focus_window(const WebWindow& window);

// The facility of type T, or nullptr.
template <class T>
T* lookup_state(const Application& app) {
  for (const auto& facility : app.facilities()) {
    if (auto* state = dynamic_cast<T*>(facility.get())) return state;
  }
  return nullptr;
}

[[noreturn]] void missing_state(std::string_view type_name);

// The facility of type T, as add_facility added it; a missing one is fatal, the message naming T.
template <class T>
T& state(const Application& app) {
  if (T* found = lookup_state<T>(app)) return *found;
  missing_state(T::type_name);
}

}  // namespace mirobe::platform
