/*
 * Keeps a process-wide flag, set when a guarded handler ended fatally, and the function that stops
 * the event loop. Noting a fatal error sets the flag and stops the loop; once the loop has
 * returned, rethrow_pending_fatal turns the flag into a FatalError.
 */
#include "platform/base/callback_guard.h"

namespace mirobe::platform {
namespace {
bool pending_fatal = false;
void (*stop_loop)() = nullptr;
}  // namespace

void set_fatal_loop_stop(void (*stop)()) { stop_loop = stop; }

void note_pending_fatal() {
  pending_fatal = true;
  if (stop_loop != nullptr) stop_loop();
}

void rethrow_pending_fatal() {
  if (pending_fatal) throw FatalError{};
}

}  // namespace mirobe::platform
