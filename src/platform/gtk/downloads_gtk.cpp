#include "platform/gtk/downloads_gtk.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/callback_guard.h"
#include "platform/base/process.h"
#include "platform/rules/download_name.h"

namespace mirobe::platform {
namespace {

constexpr const char* kReservation = "mirobe-reserved-path";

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

Result<NameClaim> create_new(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd >= 0) {
    ::close(fd);
    return NameClaim::created;
  }
  if (errno == EEXIST) return NameClaim::taken;
  return make_error(std::string("cannot create it: ") + g_strerror(errno));
}

// The folder, made when missing, and a name in it that the download has to itself.
Result<std::string> reserve_in(const std::string& folder, const std::string& name) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return make_error("the download folder " + folder + " cannot be made: " + g_strerror(errno));
  }
  return reserve_download_path(folder, name, create_new);
}

// The line that says a download failed names the file only: its address may carry codes.
void report_failure(const std::string& file, const std::string& reason) {
  write_stderr("the download " + file + " failed: " + reason + "\n");
}

// The path reserved for the download; empty when none could be, absent before it was chosen.
const std::string* reserved_path(WebKitDownload* download) {
  return static_cast<const std::string*>(g_object_get_data(G_OBJECT(download), kReservation));
}

void keep_reservation(WebKitDownload* download, std::string path) {
  g_object_set_data_full(
      G_OBJECT(download), kReservation, new std::string(std::move(path)),
      +[](gpointer data) { delete static_cast<std::string*>(data); });
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  return guard_callback(
      [&] {
        const std::string folder = download_folder();
        const std::string name = safe_download_name(suggested ? suggested : "");
        const Result<std::string> path = reserve_in(folder, name);
        if (!path) {
          keep_reservation(download, "");
          report_failure(folder + "/" + name, path.error().description);
          webkit_download_cancel(download);
          return TRUE;
        }
        keep_reservation(download, *path);
        // The engine replaces the reserved file with what it received.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, path->c_str());
        return TRUE;
      },
      TRUE);
}

// The engine's own text for a failure of the destination names the file; a network failure's
// may name the address, so it is not repeated.
std::string reason_of(const GError* error) {
  if (error == nullptr) return "unknown error";
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION)) return error->message;
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return "cancelled";
  return "the transfer broke off";
}

void download_failed(WebKitDownload* download, GError* error, gpointer) {
  guard_callback(
      [&] {
        const std::string* reserved = reserved_path(download);
        if (reserved == nullptr) {
          report_failure("(before its file was chosen)", reason_of(error));
        } else if (!reserved->empty()) {
          // Whatever the engine left under the final name is incomplete.
          ::unlink(reserved->c_str());
          report_failure(*reserved, reason_of(error));
        }
        return true;
      },
      true);
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(download_failed), nullptr);
}

}  // namespace

void route_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(download_started), nullptr);
}

}  // namespace mirobe::platform
