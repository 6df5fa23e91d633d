/*
 * Opens top-level GTK windows that each hold one WebKit view, and all windows share one engine
 * context per GtkWebViews. A shared Registry ties them together: it maps each view to its window
 * for the scheme handlers and the navigation gate, counts open windows, and holds the context and
 * the result of attaching the page extension. open_window must create the context through
 * engine_context before build runs, and the first definition fixes the data folder and the schemes
 * for every later window. The decide-policy handler sorts navigations: channel addresses are
 * dropped, network and own-scheme addresses go on to the extension's gate for top documents, and
 * the rest ask the window's on_navigation. When a page process crashes, the page is reloaded later
 * through PageRecovery.
 */
#include "platform/gtk/web_window_gtk.h"

#include <gdk/gdkx.h>
// Xlib defines Status as a macro; the program's Status is a type.
#undef Status
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/callback_guard.h"
#include "platform/gtk/downloads_gtk.h"
#include "platform/gtk/file_drop_gtk.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/page_extension_host.h"
#include "platform/gtk/page_extension_wire.h"
#include "platform/gtk/scheme_requests_gtk.h"
#include "platform/rules/page_recovery.h"

namespace mirobe::platform {
namespace {

// Declared early because Registry maps views to windows of this type.
class GtkWebWindow;

}  // namespace

// Owned jointly by GtkWebViews and every window. The scheme handlers and the gate hold only
// weak_ptrs, so once the owners release it those callbacks find nothing and refuse.
struct GtkWebViews::Registry {
  // Called from on_destroy when open_windows falls to zero.
  std::function<void()> on_all_closed;
  // Web views by their GObject, for the scheme handlers, which the engine calls per context.
  std::map<WebKitWebView*, GtkWebWindow*> views;
  // Raised in build once the GTK window exists and its destroy handler is connected, and lowered
  // in on_destroy.
  int open_windows = 0;
  // Created once, by the first open_window.
  GObjectPtr<WebKitWebContext> context;
  // A failure stays recorded, so every later open_window returns the same error.
  Status extension;
};

namespace {

using Registry = GtkWebViews::Registry;

// enable_shared_from_this lets load_again's delayed reload hold a weak pointer and skip a window
// that is gone.
class GtkWebWindow final : public NativeWindow, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  // recovery_ reads definition_, which is already built because it is declared first.
  GtkWebWindow(NativeWindowDefinition definition, std::shared_ptr<Registry> registry)
      : definition_(std::move(definition)),
        registry_(std::move(registry)),
        recovery_(definition_.label, definition_.start_url) {}

  // After on_destroy, view_ is null; erasing that key finds no entry.
  ~GtkWebWindow() override { registry_->views.erase(view_); }

  Status build(WebKitWebContext* context);

  // The load passes through on_decide_policy and the gate like any other navigation.
  Status navigate(const std::string& uri) override {
    if (view_ == nullptr) return make_error("the web view is closed");
    webkit_web_view_load_uri(view_, uri.c_str());
    return {};
  }

  Status focus() override {
    if (window_ == nullptr) return make_error("the window is closed");
    // Returns success without acting when the window is hidden, minimised or already active.
    const WindowState now = state();
    if (!now.visible || now.minimized || gtk_window_is_active(window_)) return {};
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    guint32 timestamp = GDK_CURRENT_TIME;
    // Window managers refuse focus requests without a real timestamp: take the server's.
    if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) timestamp = gdk_x11_get_server_time(gdk_window);
    gtk_window_present_with_time(window_, timestamp);
    return {};
  }

  // No callback is given, so any result or script error is dropped.
  void evaluate_script(const std::string& script) override {
    if (view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // With the view closed, done(false) runs immediately; otherwise the page extension calls it
  // later.
  void evaluate_script_in_document(const std::string& document_id, const std::string& script,
                                   std::function<void(bool exists)> done) override {
    if (view_ == nullptr) {
      done(false);
      return;
    }
    evaluate_in_document(view_, document_id, script, std::move(done));
  }

  // The gate's question for the top document of this window's page.
  bool top_document_may_load(const std::string& uri) const {
    // With no on_navigation every address is allowed; false is the guard's fallback, so a callback
    // that gives no answer counts as a refusal.
    return guard_callback([&] { return !definition_.on_navigation || definition_.on_navigation(uri); }, false);
  }

  WebKitWebView* view() const { return view_; }

  WindowState state() const override;
  ScreenState screen() const override;

  Status set_visible(bool visible) override {
    if (window_ == nullptr) return make_error("the window is closed");
    if (visible) {
      gtk_widget_show(GTK_WIDGET(window_));
    } else {
      gtk_widget_hide(GTK_WIDGET(window_));
    }
    return {};
  }

  Status set_maximized(bool maximized) override {
    if (window_ == nullptr) return make_error("the window is closed");
    if (maximized) {
      gtk_window_maximize(window_);
    } else {
      gtk_window_unmaximize(window_);
    }
    return {};
  }

  const NativeWindowDefinition& definition() const { return definition_; }

  // What the engine requests over the network or from the own scheme is asked about at the gate.
  bool is_requested_through_gate(const std::string& uri) const {
    // Addresses without a valid scheme, such as relative ones, are not sent to the gate.
    g_autofree char* scheme = g_uri_parse_scheme(uri.c_str());
    if (scheme == nullptr) return false;
    return g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0 ||
           g_ascii_strcasecmp(scheme, definition_.own_scheme.c_str()) == 0;
  }

  bool is_channel_address(const std::string& uri) const {
    g_autofree char* scheme = g_uri_parse_scheme(uri.c_str());
    if (scheme == nullptr) return false;
    std::string lower(scheme);
    // The parsed scheme is lower-cased but the list is compared exactly, so only lower-case
    // entries can match; "Foo:x" matches "foo".
    for (char& c : lower) c = g_ascii_tolower(c);
    const std::vector<std::string>& schemes = definition_.channel_schemes;
    return std::find(schemes.begin(), schemes.end(), lower) != schemes.end();
  }

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  void load_again(const PageRecovery::Plan& plan);

  void configure_window();
  void install_page_scripts(WebKitUserContentManager* manager) const;

  NativeWindowDefinition definition_;
  std::shared_ptr<Registry> registry_;
  PageRecovery recovery_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// The gate's question, for the window whose web view shows that page.
bool top_document_may_load(const Registry& registry, std::uint64_t page, const std::string& uri) {
  // Linear search by page id; a page with no registered view, such as one already closed, is
  // refused.
  for (const auto& [view, window] : registry.views) {
    if (webkit_web_view_get_page_id(view) == page) return window->top_document_may_load(uri);
  }
  return false;
}

// Returning TRUE means the handler took the decision; FALSE leaves the engine's default. The order
// is new-window requests, then responses, then navigation actions.
gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);  // the program has one window; pages open no others
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Only the main resource of the main frame carrying the refused address is dropped, so the
    // page shown before stays.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
    if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
        g_strcmp0(uri, page_extension::kRefusedAddress) == 0) {
      webkit_policy_decision_ignore(decision);  // the top document the gate refused: the page stays
      return TRUE;
    }
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Channel addresses are ignored in every frame and never load.
  if (window->is_channel_address(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The engine does not say which frame a navigation is for. What it requests over the network
  // or from the own scheme is asked about at the gate, top documents only; an address of another
  // kind is never requested, so it is decided here, for any frame.
  if (window->is_requested_through_gate(uri)) {
    // Let through here; for top documents the extension asks the gate before the request is sent.
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Other addresses, such as "about:blank" or "data:", are never requested, so on_navigation
  // decides them here for any frame.
  const bool allowed = window->top_document_may_load(uri);
  if (allowed) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean GtkWebWindow::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
  // TRUE stops Ctrl+wheel from reaching the view; any other scroll continues.
  return (event->state & GDK_CONTROL_MASK) != 0 ? TRUE : FALSE;  // no zoom by the wheel
}

void GtkWebWindow::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  // Terminations the program requested are not reloaded.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // the program asked for it
  auto* window = static_cast<GtkWebWindow*>(self);
  // Every reason other than the memory limit is reported as a crash.
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded the memory limit" : "crashed";
  // recovery_ turns the ending into a report, an address and a delay.
  const PageRecovery::Plan plan = window->recovery_.process_ended(why, PageRecovery::Clock::now());
  write_stderr(plan.report + "\n");
  window->load_again(plan);
}

// Later, from the loop: the engine is still reporting the end of the old process.
void GtkWebWindow::load_again(const PageRecovery::Plan& plan) {
  struct Pending {
    std::weak_ptr<GtkWebWindow> window;
    std::string address;
  };
  // The timeout source owns Pending and deletes it through the destroy function after the one-shot
  // callback returns G_SOURCE_REMOVE.
  auto* pending = new Pending{weak_from_this(), plan.address};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(plan.delay.count()),
      [](gpointer data) -> gboolean {
        const auto* loading = static_cast<Pending*>(data);
        // A window released before the timer fires is skipped; navigate's error is dropped when
        // the view has closed.
        if (auto window = loading->window.lock()) (void)window->navigate(loading->address);
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  Registry& registry = *window->registry_;
  // Clearing the pointers makes later calls report the window as closed instead of touching
  // destroyed widgets.
  registry.views.erase(window->view_);
  window->view_ = nullptr;
  window->window_ = nullptr;
  // With two windows, the first destroy leaves 1 and calls nothing; the second reaches 0 and calls
  // on_all_closed.
  if (--registry.open_windows == 0 && registry.on_all_closed) registry.on_all_closed();
}

void GtkWebWindow::install_page_scripts(WebKitUserContentManager* manager) const {
  for (const std::string& source : definition_.page_scripts) {
    // Each script is injected into every frame at document start, in the order the definition
    // lists them.
    const GlibPtr<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
  }
}

void GtkWebWindow::configure_window() {
  gtk_window_set_title(window_, definition_.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(definition_.inner_size.width),
                              static_cast<int>(definition_.inner_size.height));
  if (definition_.min_inner_size) {
    // Minimum size hints are set only when the definition gives a minimum.
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(definition_.min_inner_size->width);
    hints.min_height = static_cast<int>(definition_.min_inner_size->height);
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (definition_.icon) {
    const WindowIcon& icon = *definition_.icon;
    // g_bytes_new copies the pixels. The row stride of width * 4 expects tightly packed RGBA, so a
    // 16×16 icon needs 1024 bytes.
    const GBytesPtr pixels(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    const int width = static_cast<int>(icon.width);
    const int height = static_cast<int>(icon.height);
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, /*has_alpha=*/TRUE,
                                                           /*bits_per_sample=*/8, width, height, width * 4));
    gtk_window_set_icon(window_, pixbuf.get());
  }
}

// The view is made and registered before the window so the first load finds its window, both at
// the gate and in the scheme handlers.
Status GtkWebWindow::build(WebKitWebContext* context) {
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  install_page_scripts(content.get());

  // Without developer extras the engine acts on no key of its own (F12, Ctrl with + = - 0), so
  // every key reaches the page; zoom is kept off at the wheel and the pinch below.
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  g_object_set(settings.get(), "enable-developer-extras", FALSE, "media-playback-requires-user-gesture", FALSE,
               "enable-javascript", TRUE, "enable-back-forward-navigation-gestures", FALSE, nullptr);
  // Media, Web Audio included, may start without a user gesture.
  GObjectPtr<WebKitWebsitePolicies> policies(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(),
                                   "settings", settings.get(), "website-policies", policies.get(), nullptr));
  if (view_ == nullptr) return make_error("the web view could not be created");
  // From here the scheme handlers and the gate can reach this window through its view.
  registry_->views[view_] = this;
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // Returning TRUE suppresses the engine's context menu.
  g_signal_connect(view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* window = static_cast<GtkWebWindow*>(self);
                     // Only commits matter: recovery_ keeps the last committed address, and then
                     // the definition's callback is told.
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     if (const char* uri = webkit_web_view_get_uri(window->view_))
                       window->recovery_.page_committed(uri);
                     if (window->definition().on_page_committed) {
                       guard_callback([&] { window->definition().on_page_committed(); });
                     }
                   }),
                   this);
  g_signal_connect(view_, "scroll-event", G_CALLBACK(on_scroll), nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
  // File drags on the view go to the definition's handler when one is set.
  take_file_drags(GTK_WIDGET(view_), [this](const FileDragEvent& drag) {
    if (definition_.on_file_drag) definition_.on_file_drag(drag);
  });
  // Pinch zoom: the level always returns to 1.
  g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(+[](GObject* view, GParamSpec*, gpointer) {
                     // Any zoom change is reset to 1; the reset notifies again, but the level is
                     // then 1 and nothing more happens.
                     if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0) {
                       webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
                     }
                   }),
                   nullptr);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (window_ == nullptr) return make_error("the native window could not be created");
  configure_window();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  // Counted only after the window exists and its destroy handler is connected, so on_destroy's
  // decrement always matches.
  ++registry_->open_windows;
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  gtk_window_present(window_);
  // The start address loads after the window is shown and passes through the same policy checks.
  webkit_web_view_load_uri(view_, definition_.start_url.c_str());
  return {};
}

// A closed window returns a default WindowState.
WindowState GtkWebWindow::state() const {
  WindowState state;
  if (window_ == nullptr) return state;
  GtkWidget* widget = GTK_WIDGET(window_);
  state.visible = gtk_widget_get_visible(widget);
  // A GdkWindow exists only once the widget is realised; before that, the flags and geometry stay
  // at their defaults.
  if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) {
    const GdkWindowState flags = gdk_window_get_state(gdk_window);
    state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
    state.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    // GTK reports FOCUSED whenever the window manager does not tell; the active flag is what holds.
    state.focused = gtk_window_is_active(window_);
    state.always_on_top = (flags & GDK_WINDOW_STATE_ABOVE) != 0;
    state.scale_factor = gdk_window_get_scale_factor(gdk_window);
    // The inner origin comes from the window itself; the frame extents include the decorations.
    gdk_window_get_origin(gdk_window, &state.inner_x, &state.inner_y);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    state.outer_x = frame.x;
    state.outer_y = frame.y;
    state.outer_width = frame.width;
    state.outer_height = frame.height;
  }
  const int scale = static_cast<int>(state.scale_factor);
  // The allocated size is scaled to physical pixels: 800×600 at scale 2 gives 1600×1200.
  state.inner_width = gtk_widget_get_allocated_width(widget) * scale;
  state.inner_height = gtk_widget_get_allocated_height(widget) * scale;
  state.decorated = gtk_window_get_decorated(window_);
  state.resizable = gtk_window_get_resizable(window_);
  state.maximizable = state.resizable;  // GTK offers maximising exactly when the window can be resized
  state.closable = gtk_window_get_deletable(window_);
  state.enabled = gtk_widget_is_sensitive(widget);
  gboolean prefer_dark = FALSE;
  g_object_get(gtk_widget_get_settings(widget), "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  state.theme = prefer_dark ? "dark" : "light";
  state.title = gtk_window_get_title(window_) != nullptr ? gtk_window_get_title(window_) : "";
  return state;
}

ScreenState GtkWebWindow::screen() const {
  ScreenState screen;
  // Without a window, the default display is used.
  GdkDisplay* display = window_ != nullptr ? gtk_widget_get_display(GTK_WIDGET(window_)) : gdk_display_get_default();
  if (display == nullptr) return screen;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle area{}, work{};
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    MonitorInfo info;
    const char* model = gdk_monitor_get_model(monitor);
    info.name = model != nullptr ? model : "";
    // GDK gives application pixels; the pages get physical ones.
    info.x = area.x * scale, info.y = area.y * scale, info.width = area.width * scale,
    info.height = area.height * scale;
    info.work_x = work.x * scale, info.work_y = work.y * scale;
    info.work_width = work.width * scale, info.work_height = work.height * scale;
    info.scale_factor = scale;
    // When no primary monitor is reported, the first one is marked primary.
    info.primary = monitor == primary || (primary == nullptr && i == 0);
    screen.monitors.push_back(std::move(info));
  }
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      // The pointer position is scaled by the window's factor, or by 1 once the window is closed.
      const int scale = window_ != nullptr ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1;
      screen.cursor = std::make_pair(x * scale, y * scale);
    }
  }
  return screen;
}

// The window of the request's web view, while the registry and the window last.
GtkWebWindow* window_of(WebKitURISchemeRequest* request, gpointer registry) {
  // The weak_ptr was allocated per scheme in register_scheme; it yields nothing once the registry
  // is gone.
  const std::shared_ptr<Registry> views = static_cast<std::weak_ptr<Registry>*>(registry)->lock();
  if (views == nullptr) return nullptr;
  const auto found = views->views.find(webkit_uri_scheme_request_get_web_view(request));
  return found == views->views.end() ? nullptr : found->second;
}

// Answers synchronously: with no window or handler, a not-found error; otherwise the handler's
// response, or status 500 when the guard falls back.
void on_own_scheme(WebKitURISchemeRequest* request, gpointer registry) {
  GtkWebWindow* window = window_of(request, registry);
  if (window == nullptr || !window->definition().on_own_scheme_request) {
    const GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no window for this request"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const SchemeRequest read = read_scheme_request(request);
  SchemeResponse failed;
  failed.status = 500;
  auto response = guard_callback([&] { return window->definition().on_own_scheme_request(read); }, failed);
  finish_scheme_request(request, std::move(response));
}

// The responder lets on_page_call answer later; if every copy is dropped unanswered, the request
// is failed.
void on_bridge_scheme(WebKitURISchemeRequest* request, gpointer registry) {
  GtkWebWindow* window = window_of(request, registry);
  if (window == nullptr || !window->definition().on_page_call) {
    finish_failed(request);
    return;
  }
  const SchemeRequest read = read_scheme_request(request);
  guard_callback([&] { window->definition().on_page_call(read, responder_for(request)); });
}

GObjectPtr<WebKitWebsiteDataManager> data_manager(const std::optional<std::string>& data_folder) {
  // Without a folder, the data manager is created with no directories given.
  if (!data_folder) return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(nullptr));
  // With folder D, data goes in D, cache in D/cache and cookies in the SQLite file
  // D/cookies.sqlite.
  const std::string cache = *data_folder + "/cache";
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data_folder->c_str(), "base-cache-directory", cache.c_str(), nullptr));
  const std::string cookies = *data_folder + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return manager;
}

void register_scheme(WebKitWebContext* context, const std::string& scheme, WebKitURISchemeRequestCallback handler,
                     const std::shared_ptr<Registry>& registry) {
  // The heap weak_ptr is freed by the destroy function when the context drops the handler.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), handler, new std::weak_ptr<Registry>(registry),
                                         [](gpointer data) { delete static_cast<std::weak_ptr<Registry>*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marking the scheme secure and CORS-enabled lets pages use it from secure contexts and across
  // origins.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

// One engine context for the registry: the first window decides where it keeps data and which
// schemes it answers. Without its page extension no window is made: top documents would go unasked.
Result<WebKitWebContext*> engine_context(const std::shared_ptr<Registry>& registry,
                                         const NativeWindowDefinition& definition) {
  // Only the first call builds the context; the data folder and schemes of later definitions are
  // ignored.
  if (!registry->context) {
    const GObjectPtr<WebKitWebsiteDataManager> manager = data_manager(definition.data_folder);
    registry->context.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
    WebKitWebContext* context = registry->context.get();
    route_downloads(context);
    // The gate holds only a weak_ptr so it does not keep the registry alive, and it refuses once
    // the registry is gone.
    registry->extension = attach_page_extension(
        context, [views = std::weak_ptr<Registry>(registry)](std::uint64_t page, const std::string& uri) {
          const auto held = views.lock();
          return held != nullptr && top_document_may_load(*held, page, uri);
        });
    register_scheme(context, definition.own_scheme, on_own_scheme, registry);
    register_scheme(context, definition.bridge_scheme, on_bridge_scheme, registry);
  }
  // The context exists even when the extension failed, but no window is made with it.
  if (!registry->extension) return registry->extension.error();
  return registry->context.get();
}

}  // namespace

GtkWebViews::GtkWebViews(std::function<void()> on_all_closed) : registry_(std::make_shared<Registry>()) {
  registry_->on_all_closed = std::move(on_all_closed);
}

GtkWebViews::~GtkWebViews() = default;

Result<std::shared_ptr<NativeWindow>> GtkWebViews::open_window(NativeWindowDefinition definition) {
  // The context comes first because build creates the view inside it.
  auto context = engine_context(registry_, definition);
  if (!context) return context.error();
  auto window = std::make_shared<GtkWebWindow>(std::move(definition), registry_);
  // If build fails, its error is returned and the only shared_ptr to the window is dropped.
  if (auto built = window->build(*context); !built) return built.error();
  return std::shared_ptr<NativeWindow>(window);
}

int GtkWebViews::open_windows() const { return registry_->open_windows; }

}  // namespace mirobe::platform
