/*
 * Hosts the start page in a GTK window whose WebKit view loads every address of a private
 * "mirobe-test" scheme from memory. The panel path gets a tiny fixed page, and any other path gets
 * the start page with its hand-over placeholder aimed at that panel path. The scheme handler and
 * the signal handlers record into one Platform block what loaded, what failed and when each page
 * was requested. Every wait, script call and snapshot completes by spinning the default main
 * context through run_until, so these methods run on the thread that initialised GTK.
 */
#include "page_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace mirobe::page_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* scheme = "mirobe-test";
constexpr const char* panel_path = "/mirobe/";
constexpr const char* panel_page = "<!doctype html><title>panel</title><p>panel";

// A missing or unreadable file gives an empty string rather than an error.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The page as the build embeds it, with the hand-over aimed at the test scheme.
std::string prepared_page() {
  std::string page = read_file(MIROBE_START_PAGE);
  const std::string placeholder = "@PANEL_PAGE_URL@";
  // Searching resumes where the replacement was written; panel_url holds no copy of the
  // placeholder, so the loop ends once every occurrence is replaced.
  for (auto at = page.find(placeholder); at != std::string::npos; at = page.find(placeholder, at)) {
    page.replace(at, placeholder.size(), panel_url);
  }
  return page;
}

std::string instrument_script(const PageOptions& options) {
  const AudioMode audio = options.audio;
  const char* mode = audio == AudioMode::running ? "running" : audio == AudioMode::suspended ? "suspended" : "absent";
  // The two globals come before the instrument file's code so that it can read them when it runs.
  // For running audio without held timers the prefix is
  // "window.__pageTestAudioMode='running';\nwindow.__pageTestHoldTimers=false;\n".
  return std::string("window.__pageTestAudioMode='") + mode +
         "';\nwindow.__pageTestHoldTimers=" + (options.hold_timers ? "true" : "false") + ";\n" +
         read_file(MIROBE_PAGE_INSTRUMENT);
}

// The snapshot's pixels; the page is opaque, so premultiplied alpha changes nothing.
Picture picture_of(cairo_surface_t* surface) {
  Picture picture;
  // Cairo requires a flush before its pixel memory is read directly.
  cairo_surface_flush(surface);
  picture.width = cairo_image_surface_get_width(surface);
  picture.height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  picture.rgb.reserve(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3);
  for (int y = 0; y < picture.height; ++y) {
    // Rows are addressed by the stride, which may be wider than four bytes times the width.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < picture.width; ++x) {
      // Each pixel is a native-endian 32-bit word with red in bits 16 to 23, green in 8 to 15 and
      // blue in 0 to 7, so shifting and truncating gives the channels whatever the byte order.
      const std::uint32_t pixel = row[x];
      picture.rgb.push_back(static_cast<std::uint8_t>(pixel >> 16));
      picture.rgb.push_back(static_cast<std::uint8_t>(pixel >> 8));
      picture.rgb.push_back(static_cast<std::uint8_t>(pixel));
    }
  }
  return picture;
}

template <class T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

}  // namespace

// Holds the state that the scheme handler and the signal callbacks write and that PageHost's
// methods read. The callbacks get its address as user data, so it lives on the heap for the host's
// lifetime and never moves.
struct PageHost::Platform {
  std::string page;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitWebContext> context;
  bool start_finished = false;
  bool panel_finished = false;
  bool load_failed = false;
  Clock::time_point start_requested{};
  Clock::time_point panel_requested{};
  bool panel_seen = false;

  static void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Platform*>(data);
    const std::string path = webkit_uri_scheme_request_get_path(request);
    const bool panel = path == panel_path;
    // Only the first panel request is stamped, so a reload of the panel does not move the
    // hand-over time. Every other path, subresources included, restamps start_requested, which
    // therefore holds the latest non-panel request.
    if (panel && !self->panel_seen) {
      self->panel_seen = true;
      self->panel_requested = Clock::now();
    } else if (!panel) {
      self->start_requested = Clock::now();
    }
    const std::string& body = panel ? std::string(panel_page) : self->page;
    // g_bytes_new copies the body, so the stream does not depend on body once this call returns.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), "text/html");
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // The URI at the finished load decides which flag is set: the exact panel address marks the
    // panel, and any other address marks the start page.
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* self = static_cast<Platform*>(data);
    const std::string uri = webkit_web_view_get_uri(view);
    (uri == panel_url ? self->panel_finished : self->start_finished) = true;
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    // Returning FALSE lets WebKit's own failure handling run as well.
    static_cast<Platform*>(data)->load_failed = true;
    return FALSE;
  }
};

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // A periodic wake-up so the deadline is noticed while nothing else happens.
  const guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  // Each call adds its own wake-up source, and it is removed here so that none outlives the wait.
  g_source_remove(tick);
  // done() is asked once more, so a condition met on the last iteration still counts after the
  // deadline.
  return done();
}

PageHost::PageHost(const PageOptions& options) : platform_(std::make_unique<Platform>()) {
  Platform& p = *platform_;
  p.page = prepared_page();
  // Motion::reduced switches animations off in GTK's process-wide default settings, and the
  // setting stays until the next host sets it.
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", options.motion == Motion::full, nullptr);

  // An ephemeral context keeps nothing on disk, so each host starts without what an earlier one
  // stored.
  p.context.reset(webkit_web_context_new_ephemeral());
  // The handler gets &p with no destroy notify; p outlives the context because the context is one
  // of its members.
  webkit_web_context_register_uri_scheme(p.context.get(), scheme, &Platform::serve, &p, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = instrument_script(options);
  // Injected into the top frame at document start, the instrument runs before the page's own
  // scripts on every page loaded there, the panel included.
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  // As in the program: media, Web Audio included, may start without a gesture.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  p.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", p.context.get(), "user-content-manager",
                                        content, "website-policies", policies, nullptr));
  // The view keeps the policies and the content manager it was built with, so these references can
  // go.
  g_object_unref(policies);
  g_object_unref(content);
  g_signal_connect(p.view, "load-changed", G_CALLBACK(&Platform::on_load_changed), &p);
  g_signal_connect(p.view, "load-failed", G_CALLBACK(&Platform::on_load_failed), &p);

  p.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(p.window), options.width, options.height);
  gtk_container_add(GTK_CONTAINER(p.window), GTK_WIDGET(p.view));
  gtk_widget_show_all(p.window);
  // "/index.html" is not the panel path, so serve answers with the start page and stamps
  // start_requested.
  webkit_web_view_load_uri(p.view, "mirobe-test://localhost/index.html");
}

PageHost::~PageHost() {
  gtk_widget_destroy(platform_->window);
  // Let the engine settle the view's teardown before the context goes.
  run_until([] { return false; }, std::chrono::milliseconds(50));
}

Status PageHost::wait_until_loaded() {
  // A failed load also ends the wait early; a failure and a timeout give the same error.
  const bool loaded =
      run_until([this] { return platform_->start_finished || platform_->load_failed; }, page_load_limit);
  if (!loaded || platform_->load_failed) return make_error("the start page did not load");
  return {};
}

Status PageHost::wait_for_panel(std::chrono::milliseconds limit) {
  // Only panel_finished counts, so a failed panel load just waits out the limit.
  if (!run_until([this] { return platform_->panel_finished; }, limit)) return make_error("no hand-over to the panel");
  return {};
}

Result<std::string> PageHost::evaluate(const std::string& script) {
  // The callback receives a heap copy of the shared_ptr and deletes it, so Pending stays valid
  // even if the wait below times out and this method returns first.
  struct Pending {
    bool done = false;
    Result<std::string> result = make_error("no answer from the page");
  };
  auto pending = std::make_shared<Pending>();
  webkit_web_view_evaluate_javascript(
      platform_->view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* outcome, gpointer data) {
        std::unique_ptr<std::shared_ptr<Pending>> held(static_cast<std::shared_ptr<Pending>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), outcome, &error);
        if (value) {
          // The engine's own conversion gives the text, so true becomes "true".
          char* text = jsc_value_to_string(value);
          (*held)->result = std::string(text ? text : "");
          g_free(text);
          g_object_unref(value);
        } else {
          (*held)->result = make_error(error ? error->message : "script failed");
          g_clear_error(&error);
        }
        (*held)->done = true;
      },
      new std::shared_ptr<Pending>(pending));
  run_until([&] { return pending->done; }, page_answer_limit);
  return pending->result;
}

Result<Picture> PageHost::snapshot() {
  // Same ownership as in evaluate: the callback owns a heap shared_ptr, so Pending survives a
  // timed-out wait.
  struct Pending {
    bool done = false;
    Result<Picture> result = make_error("no snapshot from the engine");
  };
  auto pending = std::make_shared<Pending>();
  webkit_web_view_get_snapshot(
      platform_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* outcome, gpointer data) {
        std::unique_ptr<std::shared_ptr<Pending>> held(static_cast<std::shared_ptr<Pending>*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), outcome, &error);
        if (surface) {
          (*held)->result = picture_of(surface);
          // picture_of has copied the pixels, so the surface is released at once.
          cairo_surface_destroy(surface);
        } else {
          (*held)->result = make_error(error ? error->message : "snapshot failed");
          g_clear_error(&error);
        }
        (*held)->done = true;
      },
      new std::shared_ptr<Pending>(pending));
  run_until([&] { return pending->done; }, page_answer_limit);
  return pending->result;
}

Status PageHost::wait_for(const std::string& condition, std::chrono::milliseconds limit) {
  // The deadline is checked only between evaluations, and each evaluate may itself wait up to
  // page_answer_limit, so one stalled answer can carry this call past limit.
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    // Boolean() turns any truthy value into true; an evaluation error counts as false and polling
    // goes on.
    const Result<std::string> answer = evaluate("Boolean(" + condition + ")");
    if (answer.ok() && *answer == "true") return {};
    // About 20 ms of main-loop work between polls lets the page run its timers and frames.
    run_until([] { return false; }, std::chrono::milliseconds(20));
  }
  return make_error("still false: " + condition);
}

double PageHost::handover_seconds() const {
  // -1 until the panel has been requested.
  if (!platform_->panel_seen) return -1;
  return std::chrono::duration<double>(platform_->panel_requested - platform_->start_requested).count();
}

std::string PageHost::current_uri() const {
  const char* uri = webkit_web_view_get_uri(platform_->view);
  // Before any navigation the view has no URI; the result is then an empty string.
  return uri ? uri : "";
}

bool PageHost::can_go_back() const { return webkit_web_view_can_go_back(platform_->view); }

}  // namespace mirobe::page_test
