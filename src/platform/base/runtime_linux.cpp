#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "process.h"
#include "runtime.h"

// glibc: where the main thread's stack started when the process began.
extern "C" void* __libc_stack_end;

namespace mirobe {
namespace {

// Bounds of the guard region below each thread's stack, for telling an overflow from other faults.
thread_local std::uintptr_t guard_low = 0;
thread_local std::uintptr_t guard_high = 0;

constexpr std::size_t kSignalStackSize = 64 * 1024;

struct FatalSignal {
  int number;
  const char* text;  // as the report names it
};

constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "SIGSEGV (invalid memory reference)"},
    {SIGBUS, "SIGBUS (access to undefined memory)"},
    {SIGILL, "SIGILL (illegal instruction)"},
    {SIGFPE, "SIGFPE (arithmetic error)"},
    {SIGABRT, "SIGABRT (abort)"},
};

void write_text(const char* text) { (void)!::write(STDERR_FILENO, text, std::strlen(text)); }

// Only async-signal-safe calls here; the thread name is read without allocating.
void write_thread_name() {
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) std::strcpy(name, "<unknown>");
  write_text(name);
}

bool is_stack_overflow(int signal, const siginfo_t* info) {
  if (signal != SIGSEGV && signal != SIGBUS) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  return guard_low != 0 && address >= guard_low && address < guard_high;
}

void fatal_signal_handler(int signal, siginfo_t* info, void*) {
  if (is_stack_overflow(signal, info)) {
    write_text("\nthread '");
    write_thread_name();
    write_text("' has overflowed its stack\nfatal runtime error: stack overflow\n");
  } else {
    write_text("fatal error in thread '");
    write_thread_name();
    write_text("': signal ");
    for (const FatalSignal& fatal : kFatalSignals) {
      if (fatal.number == signal) write_text(fatal.text);
    }
    write_text("\n");
  }
  // The default action then ends the process by the same signal, raised again here and delivered
  // when the handler returns (it is blocked until then).
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

// The main thread's stack grows down from its top to at most its limit, and the system keeps the
// space below that free of other mappings: a fault there is the overflow. Reading the limit
// costs far less than asking the thread library, which parses /proc/self/maps for the main thread.
// The top is taken from where the stack started; the arguments and environment above it only
// move the lowest stack address up, so the window reaches above the estimate by as much as they
// may take, and below it by the system's guard gap.
bool record_main_guard_region() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  constexpr std::uintptr_t kGuardGap = 1 << 20;  // the kernel's default stack guard gap
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(__libc_stack_end);
  const std::uintptr_t top = (start + page - 1) / page * page;
  if (limit.rlim_cur + kGuardGap + page >= top) return false;
  const std::uintptr_t lowest = top - limit.rlim_cur;
  // The system gives the arguments and environment at most a quarter of the stack's limit.
  const std::uintptr_t argument_room = limit.rlim_cur / 4 + kGuardGap;
  guard_low = lowest - kGuardGap - page;
  guard_high = lowest + argument_room;
  return true;
}

void record_guard_region() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* stack_address = nullptr;
  std::size_t stack_size = 0;
  std::size_t guard_size = 0;
  pthread_attr_getstack(&attributes, &stack_address, &stack_size);
  pthread_attr_getguardsize(&attributes, &guard_size);
  pthread_attr_destroy(&attributes);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto low = reinterpret_cast<std::uintptr_t>(stack_address);
  guard_low = low - (guard_size > 0 ? guard_size : page);
  guard_high = low + page;
}

// The thread's own signal stack, released when the thread ends.
struct SignalStack {
  void* memory = nullptr;
  ~SignalStack() {
    if (memory == nullptr) return;
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    sigaltstack(&disable, nullptr);
    std::free(memory);
  }
};
thread_local SignalStack signal_stack;

void install_signal_stack() {
  // A sanitizer runtime may have given the thread a signal stack already; it stays in charge.
  stack_t present{};
  if (sigaltstack(nullptr, &present) == 0 && (present.ss_flags & SS_DISABLE) == 0) return;
  stack_t stack{};
  stack.ss_sp = std::malloc(kSignalStackSize);
  stack.ss_size = kSignalStackSize;
  if (stack.ss_sp == nullptr) return;
  if (sigaltstack(&stack, nullptr) == 0) {
    signal_stack.memory = stack.ss_sp;
  } else {
    std::free(stack.ss_sp);
  }
}

// A handler already in place (a sanitizer's) stays in charge of its signal.
void install_fatal_signal_handlers() {
  for (const FatalSignal& fatal : kFatalSignals) {
    struct sigaction present {};
    if (sigaction(fatal.number, nullptr, &present) != 0) continue;
    const bool handled = (present.sa_flags & SA_SIGINFO) != 0 || present.sa_handler != SIG_DFL;
    if (handled) continue;
    struct sigaction action {};
    action.sa_sigaction = fatal_signal_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(fatal.number, &action, nullptr);
  }
}

}  // namespace

void prepare_thread_for_overflow_report() {
  install_signal_stack();
  record_guard_region();
}

int runtime_entry(void (*program_main)()) {
  set_current_thread_name("main");
  install_fatal_signal_handlers();
  install_signal_stack();
  if (!record_main_guard_region()) record_guard_region();
  return detail::run_program_main(program_main);
}

}  // namespace mirobe
