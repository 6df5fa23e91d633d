// The toolkit layer: event loop, native windows with their web views. The core (Application)
// drives it and hears from it only through the callbacks of NativeWindowDefinition.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/shell/app.h"
#include "platform/shell/event_loop.h"

namespace mirobe::platform {

struct SchemeRequest {
  std::string uri;
  std::string method;
  std::map<std::string, std::string> headers;  // names in lower case
  // Reads the body from the engine, at most `limit` bytes and a few more (so that a longer body
  // shows as such); only while the request is being handled. Absent for a request without one.
  // What the head of a request decides is decided without it.
  std::function<std::string(std::size_t limit)> read_body;
};

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
  // No response at all: the request is finished as failed and the page sees a network error.
  bool network_error = false;
};

using SchemeResponder = std::function<void(SchemeResponse)>;

// A drag of files from outside the program over a web view. The window shell takes such drags
// itself: the page never receives the files, and a drop never loads them in the web view.
struct FileDragEvent {
  enum class Kind { enter, over, drop, leave } kind = Kind::enter;
  std::vector<std::string> paths;  // enter and drop: the files' paths, in the order dragged
  int x = 0, y = 0;                // enter, over and drop: physical pixels from the web view's top left
};

struct NativeWindowDefinition {
  std::string label;
  std::string title;
  LogicalSize inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<std::string> browser_args;
  std::string start_url;
  std::optional<std::string> data_folder;
  std::optional<WindowIcon> icon;
  std::vector<std::string> page_scripts;  // added at the start of every page, in order
  // The schemes the web view answers itself: the program's own pages (on_own_scheme_request)
  // and the bridge's page calls (on_page_call).
  std::string own_scheme;
  std::string bridge_scheme;
  // Schemes of the program's own channels (the bridge, the link scheme): a navigation to one of
  // them, in any frame, is cancelled before anything else is asked, and the page stays.
  std::vector<std::string> channel_schemes;
  // Every top-level navigation (page-started, script, each server redirect); false cancels it.
  std::function<bool(const std::string& uri)> on_navigation;
  // Requests of the program's own scheme; answered on the main thread.
  std::function<SchemeResponse(const SchemeRequest&)> on_own_scheme_request;
  // A new document was committed in the web view (the page changed).
  std::function<void()> on_page_committed;
  // Each step of a file drag from outside over the web view (enter, over..., then drop or leave).
  std::function<void(const FileDragEvent&)> on_file_drag;
  // Page calls through the bridge; `respond` is called once, at once or later. A toolkit finishes a
  // request whose responder was dropped uncalled as a network error, so no request stays held.
  std::function<void(const SchemeRequest&, SchemeResponder respond)> on_page_call;
};

struct WindowState {
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool fullscreen = false;
  bool decorated = true;
  bool resizable = true;
  bool always_on_top = false;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool enabled = true;
  double scale_factor = 1.0;
  int inner_x = 0, inner_y = 0, outer_x = 0, outer_y = 0;
  int inner_width = 0, inner_height = 0, outer_width = 0, outer_height = 0;  // physical pixels
  std::string title;
  std::string theme = "light";
};

// One monitor; positions and sizes in physical pixels of the virtual screen.
struct MonitorInfo {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
  int work_x = 0, work_y = 0, work_width = 0, work_height = 0;  // without panels and docks
  double scale_factor = 1.0;
  bool primary = false;
};

struct ScreenState {
  std::vector<MonitorInfo> monitors;
  std::optional<std::pair<int, int>> cursor;  // the pointer's position, when the system tells it
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual Status navigate(const std::string& uri) = 0;
  // Brings a visible, non-minimised window to the foreground; otherwise does nothing.
  virtual Status focus() = 0;
  virtual void evaluate_script(const std::string& script) = 0;
  // Runs the script in the document that the bridge script named `document_id`, in whichever frame
  // it is; `done` (called once, perhaps later) tells whether that document still exists. This
  // default runs it in the top document only, where the bridge ignores a delivery for another.
  virtual void evaluate_script_in_document(const std::string& document_id, const std::string& script,
                                           std::function<void(bool exists)> done) {
    (void)document_id;
    evaluate_script(script);
    done(true);
  }
  virtual WindowState state() const = 0;
  // The monitors of the window's display and the pointer's position.
  virtual ScreenState screen() const { return {}; }
  virtual Status set_visible(bool) { return make_error("this window cannot be shown or hidden"); }
  virtual Status set_maximized(bool) { return make_error("this window cannot be maximised"); }
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Starts the toolkit on the calling thread with the process's arguments.
  [[nodiscard]] virtual Status start() = 0;
  virtual EventLoop& event_loop() = 0;
  // Runs the loop; `on_ready` runs once when it is ready. Gives the loop's exit code, or the
  // error with which `on_ready` stopped it.
  virtual Result<int> run(std::function<Status()> on_ready) = 0;
  virtual Result<std::shared_ptr<NativeWindow>> create_window(NativeWindowDefinition definition) = 0;
  // The system's folder for per-user application data (the web view's data folder lies in it).
  virtual std::optional<std::string> user_data_folder() const = 0;
};

}  // namespace mirobe::platform
