#include <windows.h>

#include "process.h"
#include "runtime.h"
#include "wide_win.h"

namespace mirobe {
namespace {

// Room on the overflowing thread's stack for the report below.
constexpr ULONG kOverflowReportReserve = 20480;

LONG CALLBACK overflow_handler(EXCEPTION_POINTERS* exception) {
  if (exception->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
    write_stderr("\nthread '" + current_thread_name() +
                 "' has overflowed its stack\nfatal runtime error: stack overflow\n");
  }
  // The process still dies of the overflow; the handler only reports it.
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void prepare_thread_for_overflow_report() {
  ULONG reserve = kOverflowReportReserve;
  SetThreadStackGuarantee(&reserve);
}

int runtime_entry(void (*program_main)()) {
  record_main_thread();
  AddVectoredExceptionHandler(0, overflow_handler);
  prepare_thread_for_overflow_report();
  set_current_thread_name("main");
  return detail::run_program_main(program_main);
}

}  // namespace mirobe
