// The window toolkit's or the web engine's code sits between the event loop and the program's
// handlers: a fatal error must not unwind through it. It is caught at the handler's edge, the loop
// is stopped, and the error continues from where the loop was entered. Each window shell tells,
// when it makes its loop, how that loop is stopped.
#pragma once

#include <exception>

#include "platform/base/process.h"

namespace mirobe::platform {

// How the loop is stopped once a handler ended fatally; until it is set, nothing is stopped.
void set_fatal_loop_stop(void (*stop)());
void note_pending_fatal();
// Throws FatalError when a handler ended fatally while the loop ran.
void rethrow_pending_fatal();

template <class F, class R>
R guard_callback(F&& handler, R fallback) {
  try {
    return handler();
  } catch (const FatalError&) {
  } catch (const std::exception& error) {
    write_failure_report(error.what());
  } catch (...) {
    write_failure_report("unknown exception");
  }
  note_pending_fatal();
  return fallback;
}

// The same for a handler that gives nothing back.
template <class F>
void guard_callback(F&& handler) {
  guard_callback(
      [&] {
        handler();
        return true;
      },
      false);
}

}  // namespace mirobe::platform
