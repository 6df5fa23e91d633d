// The runtime entry that the real `main` of the executable calls.
#pragma once

namespace mirobe {

// Records the calling thread as the main thread, names it "main", installs the stack-overflow
// report (and, where the system has signals, a one-line report of every other fatal signal,
// after which the process dies by that signal), then runs `program_main`; a FatalError leaving
// it ends the process with exit code 101.
int runtime_entry(void (*program_main)());

namespace detail {
// Runs the program's main; 101 when a fatal error leaves it, else 0.
int run_program_main(void (*program_main)());
}  // namespace detail

// Installs the per-thread part of the stack-overflow report on a thread the program starts.
void prepare_thread_for_overflow_report();

}  // namespace mirobe
