/*
 * Runs a spawned thread's job with the thread named and its overflow report in place, and turns
 * any exception that leaves the job into a failed result instead of letting it escape the thread.
 */
#include <exception>

#include "process.h"
#include "runtime.h"
#include "thread.h"

namespace mirobe::detail {

bool run_thread_job(const std::string& name, std::function<void()>& job) {
  set_current_thread_name(name);
  prepare_thread_for_overflow_report();
  bool failed = false;
  try {
    job();
  } catch (const FatalError&) {
    failed = true;
  } catch (const std::exception& error) {
    write_failure_report(error.what());
    failed = true;
  } catch (...) {
    write_failure_report("unknown exception");
    failed = true;
  }
  job = nullptr;  // release what the job captured on its own thread
  return failed;
}

}  // namespace mirobe::detail
