/*
 * Registers a URL scheme handler, opens a URI with its default handler, and asks the file manager
 * to show a path, all through GIO and the session D-Bus. Registering writes the user's desktop
 * entry, checks that it loads as an application entry, then makes it the default in mimeapps.list.
 * Any failed step returns an error Status whose text ends with GLib's own message when one was
 * given.
 */
#include "platform/gtk/desktop_services.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/rules/desktop_entry_linux.h"
#include "platform/rules/mimeapps_list_linux.h"
#include "platform/gtk/gobject_ptr.h"

namespace mirobe::platform {
namespace {

// Takes ownership of the GError, which may be null, so it is freed on every path; the text reads
// "what: message", or only "what" when no error came back.
Error take_error(const char* what, GError* error) {
  const GErrorPtr owned(error);
  std::string description = what;
  if (owned) {
    description += ": ";
    description += owned->message;
  }
  return make_error(std::move(description));
}

// The entry as GIO knows it by its desktop id, or read straight from the file we wrote.
GObjectPtr<GDesktopAppInfo> load_entry(const std::string& desktop_id, const std::string& path) {
  GObjectPtr<GDesktopAppInfo> by_id(g_desktop_app_info_new(desktop_id.c_str()));
  const char* loaded_from = by_id ? g_desktop_app_info_get_filename(by_id.get()) : nullptr;
  // The entry found by id is kept only when GIO resolved the id to the very file just written; if
  // the id is unknown, or an earlier directory shadows it, the written file is loaded directly.
  if (loaded_from != nullptr && path == loaded_from) return by_id;
  return GObjectPtr<GDesktopAppInfo>(g_desktop_app_info_new_from_filename(path.c_str()));
}

}  // namespace

Status gtk_register_scheme_handler(const SchemeHandlerRegistration& registration) {
  const std::filesystem::path entry_path = desktop_entry::path_of(registration.identifier);
  const std::string folder = entry_path.parent_path().string();
  // Creates missing parents too, owner-only; a nonzero return means the folder could not be made.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return make_error("cannot create " + folder);
  // The desktop id is the entry's file name alone, the form GIO looks ids up by and mimeapps.list
  // stores.
  const std::string desktop_id = entry_path.filename().string();
  const std::string path = entry_path.string();
  const std::string text = desktop_entry::text_of(registration);
  GError* error = nullptr;
  if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), &error)) {
    return take_error("cannot write the desktop entry", error);
  }
  const GObjectPtr<GDesktopAppInfo> entry = load_entry(desktop_id, path);
  // Loading the entry back proves the written text parses as an application entry before it is
  // made any default.
  if (!entry) return make_error("the desktop entry " + path + " does not load");
  // GIO's own call would write back only the part of the file its key-file reader understood.
  const Status made_default =
      mimeapps_list::set_default(mimeapps_list::user_path(), "x-scheme-handler/" + registration.scheme, desktop_id);
  if (!made_default)
    return make_error("cannot make the entry the scheme's default handler: " + made_default.error().description);
  return {};
}

Status gtk_launch_default_for_uri(const std::string& uri) {
  GError* error = nullptr;
  // No launch context is passed, so no startup notification or display details go to the launched
  // handler.
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    return take_error("cannot open the address", error);
  }
  return {};
}

Status gtk_reveal_folder(const std::string& path) {
  GError* error = nullptr;
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) return take_error("no session bus", error);
  const GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  // ShowItems takes URIs rather than paths, so the path is turned into a file URI first;
  // g_autofree frees it.
  g_autofree char* uri = g_file_get_uri(file.get());
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", uri);
  constexpr int kTimeOutMs = 5000;
  // The "(ass)" arguments are the list of item URIs and an empty startup id; the call blocks for
  // at most 5000 ms.
  const GlibPtr<GVariant, g_variant_unref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kTimeOutMs, nullptr, &error));
  // Only the presence of a reply is checked; its contents are not read.
  if (!reply) return take_error("no file manager answers", error);
  return {};
}

}  // namespace mirobe::platform
