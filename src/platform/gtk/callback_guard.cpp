/*
 * Notes that a callback hit a fatal error and stops any running GTK main loop, for
 * rethrow_pending_fatal to throw later as FatalError.
 */
#include "platform/base/callback_guard.h"

#include <gtk/gtk.h>

namespace mirobe::platform {
namespace {
bool pending_fatal = false;
}

void note_pending_fatal() {
  pending_fatal = true;
  if (gtk_main_level() > 0) gtk_main_quit();
}

void rethrow_pending_fatal() {
  if (pending_fatal) throw FatalError{};
}

}  // namespace mirobe::platform
