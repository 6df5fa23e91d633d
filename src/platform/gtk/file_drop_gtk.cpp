#include "platform/gtk/file_drop_gtk.h"

#include <string>
#include <vector>

#include "platform/base/callback_guard.h"

namespace mirobe::platform {
namespace {

// One view's drag in progress: what it carries once the source has told, and how it ends.
struct DropTarget {
  std::function<void(const FileDragEvent&)> report;
  GdkDragContext* drag = nullptr;  // the drag being taken; not owned
  bool entered = false;            // the enter step was reported
  bool dropping = false;           // the drop asked for the data; leave is not reported
  int x = 0, y = 0;                // the last position, in the widget's (logical) pixels
  guint pending_leave = 0;
};

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// An outside drag offering addresses; drags from this program's own widgets stay the engine's.
bool is_taken(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list()) return true;
  }
  return false;
}

void emit(GtkWidget* widget, DropTarget& target, FileDragEvent::Kind kind, std::vector<std::string> paths = {}) {
  const int scale = gtk_widget_get_scale_factor(widget);
  FileDragEvent event{kind, std::move(paths), target.x * scale, target.y * scale};
  guard_callback([&] { target.report(event); });
}

std::vector<std::string> file_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    if (g_autofree char* path = g_filename_from_uri(*uri, nullptr, nullptr)) paths.emplace_back(path);
  }
  g_strfreev(uris);
  return paths;
}

void forget(DropTarget& target) {
  if (target.pending_leave != 0) g_source_remove(target.pending_leave);
  target.pending_leave = 0;
  target.drag = nullptr;
  target.entered = target.dropping = false;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& target = *static_cast<DropTarget*>(data);
  if (!is_taken(context)) return FALSE;
  target.x = x, target.y = y;
  if (target.drag != context) {
    // Enter is told with the paths, so the source hears back once they are here.
    forget(target);
    target.drag = context;
    gtk_drag_get_data(widget, context, uri_list(), time);
    return TRUE;
  }
  if (!target.entered) return TRUE;
  emit(widget, target, FileDragEvent::Kind::over);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& target = *static_cast<DropTarget*>(data);
  if (!is_taken(context)) return FALSE;
  target.x = x, target.y = y;
  target.drag = context;
  target.dropping = true;
  gtk_drag_get_data(widget, context, uri_list(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
             gpointer user_data) {
  auto& target = *static_cast<DropTarget*>(user_data);
  if (context != target.drag) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (target.dropping) {
    emit(widget, target, FileDragEvent::Kind::drop, file_paths(data));
    gtk_drag_finish(context, /*success=*/TRUE, /*del=*/FALSE, time);
    forget(target);
  } else if (!target.entered) {
    target.entered = true;
    emit(widget, target, FileDragEvent::Kind::enter, file_paths(data));
    gdk_drag_status(context, GDK_ACTION_COPY, time);
  }
}

gboolean report_leave(gpointer data) {
  auto& target = *static_cast<DropTarget*>(data);
  target.pending_leave = 0;
  if (target.dropping) return G_SOURCE_REMOVE;
  const bool entered = target.entered;
  forget(target);
  if (entered) {
    guard_callback([&] { target.report(FileDragEvent{FileDragEvent::Kind::leave, {}, 0, 0}); });
  }
  return G_SOURCE_REMOVE;
}

// The toolkit leaves the widget before a drop as well: leave is told only when no drop follows.
void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto& target = *static_cast<DropTarget*>(data);
  if (context != target.drag) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (target.pending_leave != 0) return;
  target.pending_leave = g_idle_add(report_leave, data);
}

}  // namespace

void take_file_drags(GtkWidget* view, std::function<void(const FileDragEvent&)> report) {
  auto* target = new DropTarget{std::move(report)};
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), target);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), target);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), target);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), target);
  g_object_weak_ref(
      G_OBJECT(view),
      [](gpointer data, GObject*) {
        auto* taken = static_cast<DropTarget*>(data);
        if (taken->pending_leave != 0) g_source_remove(taken->pending_leave);
        delete taken;
      },
      target);
}

}  // namespace mirobe::platform
