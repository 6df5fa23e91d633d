// A GTK module (loaded through GTK_MODULES into the program and the bare window alike) that
// writes the monotonic time of the first web view's first finished page load to the file named
// by MIROBE_LOAD_PROBE_OUT.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>

namespace {

gboolean on_load_changed(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2) return TRUE;
  if (static_cast<WebKitLoadEvent>(g_value_get_enum(&values[1])) != WEBKIT_LOAD_FINISHED) return TRUE;
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(g_value_get_object(&values[0])));
  if (uri == nullptr || g_str_has_prefix(uri, "about:")) return TRUE;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* path = g_getenv("MIROBE_LOAD_PROBE_OUT");
  if (FILE* out = path != nullptr ? std::fopen(path, "a") : nullptr) {
    std::fprintf(out, "finished %lld %s\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, uri);
    std::fclose(out);
  }
  return FALSE;  // the first load is the one measured
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
  g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0, on_load_changed, nullptr,
                             nullptr);
}
