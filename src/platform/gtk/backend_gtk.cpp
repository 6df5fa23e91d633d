#include "platform/gtk/backend_gtk.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstring>
#include <map>

#include "platform/base/process.h"
#include "platform/gtk/callback_guard.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/web_window_gtk.h"

namespace mirobe::platform {
namespace {

class GtkEventLoop final : public EventLoop {
 public:
  void watch_readable(int fd, std::function<bool()> on_readable) override {
    auto* callback = new std::function<bool()>(std::move(on_readable));
    g_unix_fd_add_full(G_PRIORITY_HIGH, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                       [](int, GIOCondition, gpointer data) -> gboolean {
                         return guard_callback([&] { return (*static_cast<std::function<bool()>*>(data))(); }, false);
                       },
                       callback, [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
  }

  void post(std::function<void()> task) override {
    auto* callback = new std::function<void()>(std::move(task));
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
                      guard_callback([&] { (*static_cast<std::function<void()>*>(data))(); return true; }, false);
                      return G_SOURCE_REMOVE;
                    },
                    callback, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void quit(int exit_code) override {
    exit_code_ = exit_code;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  int exit_code() const { return exit_code_; }

 private:
  int exit_code_ = 0;
};

class GtkBackend final : public Backend {
 public:
  Status start() override {
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = g_getenv("DISPLAY");
      return make_error(std::string("cannot open display: ") + (display != nullptr ? display : ""));
    }
    return {};
  }

  EventLoop& event_loop() override { return loop_; }

  Result<int> run(std::function<Status()> on_ready) override {
    Status ready_status;
    auto ready = [&] {
      guard_callback([&] {
        ready_status = on_ready();
        if (!ready_status) loop_.quit(101);
        return true;
      }, false);
    };
    // Ahead of every descriptor watch, so no hand-over is handled before the setup hook ran.
    auto* ready_task = new std::function<void()>(ready);
    g_idle_add_full(G_PRIORITY_HIGH, [](gpointer data) -> gboolean {
                      (*static_cast<std::function<void()>*>(data))();
                      return G_SOURCE_REMOVE;
                    },
                    ready_task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // A request to end (terminal, session) ends the loop normally, so the facilities release what they hold.
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      g_unix_signal_add(signal_number, [](gpointer loop) -> gboolean {
        static_cast<GtkEventLoop*>(loop)->quit(0);
        return G_SOURCE_CONTINUE;
      }, &loop_);
    }
    gtk_main();
    rethrow_pending_fatal();
    if (!ready_status) return ready_status.error();
    return loop_.exit_code();
  }

  Result<std::shared_ptr<NativeWindow>> create_window(NativeWindowSpec spec) override {
    return create_gtk_web_window(std::move(spec), [this] { on_window_closed(); });
  }

  std::optional<std::string> user_data_folder() const override {
    const char* folder = g_get_user_data_dir();
    if (folder == nullptr || *folder == '\0') return std::nullopt;
    return std::string(folder);
  }

 private:
  void on_window_closed() {
    if (open_gtk_web_windows() == 0) loop_.quit(0);
  }

  GtkEventLoop loop_;
};

}  // namespace

Result<std::unique_ptr<Backend>> create_gtk_backend() { return std::unique_ptr<Backend>(new GtkBackend()); }

}  // namespace mirobe::platform
