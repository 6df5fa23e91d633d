#include "platform/gtk/downloads_gtk.h"

#include <glib/gstdio.h>

#include <string>

#include "platform/base/callback_guard.h"
#include "platform/shell/download_name.h"

namespace mirobe::platform {
namespace {

// XDG_DOWNLOAD_DIR; an unset one, or one that is the home folder itself (how the user-dirs
// tools mark a folder switched off), is ~/Downloads.
std::string download_folder() {
  const std::string home = g_get_home_dir();
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (configured != nullptr && *configured != '\0') {
    g_autofree char* canonical = g_canonicalize_filename(configured, nullptr);
    g_autofree char* home_canonical = g_canonicalize_filename(home.c_str(), nullptr);
    if (g_strcmp0(canonical, home_canonical) != 0) return canonical;
  }
  g_autofree char* fallback = g_build_filename(home.c_str(), "Downloads", nullptr);
  return fallback;
}

bool anything_at(const std::string& path) {
  GStatBuf info;
  return g_lstat(path.c_str(), &info) == 0;
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  return guard_callback(
      [&] {
        const std::string folder = download_folder();
        const std::string path =
            g_mkdir_with_parents(folder.c_str(), 0700) == 0
                ? unique_download_path(folder, safe_download_name(suggested ? suggested : ""), anything_at)
                : std::string();
        if (path.empty()) {
          webkit_download_cancel(download);
          return TRUE;
        }
        webkit_download_set_allow_overwrite(download, FALSE);
        webkit_download_set_destination(download, path.c_str());
        return TRUE;
      },
      TRUE);
}

}  // namespace

void route_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
                   }),
                   nullptr);
}

}  // namespace mirobe::platform
