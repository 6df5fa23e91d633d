#include "platform/gtk/backend_gtk.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstring>
#include <map>

#include "platform/base/process.h"
#include "platform/base/callback_guard.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/web_window_gtk.h"

namespace mirobe::platform {
namespace {

// A task handed to a GLib source as its data: the source owns it and deletes it when removed.
template <class Signature>
gpointer hold_task(std::function<Signature> task) {
  return new std::function<Signature>(std::move(task));
}

template <class Signature>
std::function<Signature>& held_task(gpointer data) {
  return *static_cast<std::function<Signature>*>(data);
}

template <class Signature>
void release_task(gpointer data) {
  delete static_cast<std::function<Signature>*>(data);
}

// Runs `task` once from the main loop at `priority`; a fatal error in it stops the loop.
void add_idle(int priority, std::function<void()> task) {
  g_idle_add_full(
      priority,
      [](gpointer data) -> gboolean {
        guard_callback([&] { held_task<void()>(data)(); });
        return G_SOURCE_REMOVE;
      },
      hold_task(std::move(task)), release_task<void()>);
}

class GtkEventLoop final : public EventLoop {
 public:
  GtkEventLoop() {
    set_fatal_loop_stop([] {
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

  void watch_readable(int fd, std::function<bool()> on_readable) override {
    g_unix_fd_add_full(
        G_PRIORITY_HIGH, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](int, GIOCondition, gpointer data) -> gboolean {
          return guard_callback([&] { return held_task<bool()>(data)(); }, false);
        },
        hold_task(std::move(on_readable)), release_task<bool()>);
  }

  void post(std::function<void()> task) override { add_idle(G_PRIORITY_DEFAULT, std::move(task)); }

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
    // Ahead of every descriptor watch, so no hand-over is handled before the setup hook ran.
    add_idle(G_PRIORITY_HIGH, [&] {
      ready_status = on_ready();
      if (!ready_status) loop_.quit(101);
    });
    // A request to end (terminal, session) ends the loop normally, so the facilities release what they hold.
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      g_unix_signal_add(
          signal_number,
          [](gpointer loop) -> gboolean {
            static_cast<GtkEventLoop*>(loop)->quit(0);
            return G_SOURCE_CONTINUE;
          },
          &loop_);
    }
    gtk_main();
    rethrow_pending_fatal();
    if (!ready_status) return ready_status.error();
    return loop_.exit_code();
  }

  Result<std::shared_ptr<NativeWindow>> create_window(NativeWindowDefinition definition) override {
    return web_views_.open_window(std::move(definition));
  }

  std::optional<std::string> user_data_folder() const override {
    const char* folder = g_get_user_data_dir();
    if (folder == nullptr || *folder == '\0') return std::nullopt;
    return std::string(folder);
  }

 private:
  GtkEventLoop loop_;
  GtkWebViews web_views_{[this] { loop_.quit(0); }};
};

}  // namespace

Result<std::unique_ptr<Backend>> create_gtk_backend() { return std::unique_ptr<Backend>(new GtkBackend()); }

}  // namespace mirobe::platform
