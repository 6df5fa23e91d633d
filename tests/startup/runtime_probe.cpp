// Runs one of the runtime's fatal paths, chosen by the first argument.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/process.h"
#include "platform/base/runtime.h"
#include "platform/base/thread.h"

namespace {

std::string mode;

volatile int sink = 0;
int depth_limit = 1 << 30;  // far deeper than any stack; set at run time so the compiler keeps the recursion

int recurse(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  sink = sink + frame[0];
  if (depth >= depth_limit) return frame[1];
  return recurse(depth + 1) + frame[1];
}

volatile int dividend = 7;
volatile int divisor = 0;
int* volatile nowhere = nullptr;

// Dies by the named signal the way a fault in a library would.
void fault(const std::string& signal) {
  if (signal == "ill") __builtin_trap();
  if (signal == "fpe") sink = dividend / divisor;
  if (signal == "segv") *nowhere = 1;
  if (signal == "abort") std::abort();
  if (signal == "bus") {
    // A page of a file that has no bytes there.
    char path[] = "/tmp/mirobe-probe-bus-XXXXXX";
    const int fd = ::mkstemp(path);
    ::unlink(path);
    auto* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    sink = page[0];
  }
  if (signal == "sent") ::kill(::getpid(), SIGSEGV);
}

void probe_main() {
  using namespace mirobe;
  if (mode == "allocate") {
    auto* block = new char[std::size_t{1} << 40];  // far more than any test machine has
    block[0] = 1;
    std::printf("%d\n", block[0]);
  } else if (mode == "overflow-main") {
    recurse(0);
  } else if (mode == "overflow-thread") {
    auto thread = spawn_thread("deep worker", 256 * 1024, [] { recurse(0); });
    if (thread) (void)join_thread(std::move(*thread));
  } else if (mode == "fatal") {
    fatal("something required was missing");
  } else if (mode == "thread-fatal") {
    auto thread = spawn_thread("context builder", 1 << 20, [] { fatal("the build failed"); });
    if (!thread) fatal("no thread");
    const bool failed = join_thread(std::move(*thread)) == JobOutcome::failed;
    std::printf("%s\n", failed ? "job failed" : "job completed");
  } else if (mode == "huge-thread") {
    auto thread = spawn_thread("too big", std::size_t{1} << 46, [] {});
    if (!thread) fatal("unable to create thread with 8MiB stack: " + thread.error().description);
  } else if (mode.rfind("signal-", 0) == 0) {
    fault(mode.substr(7));
  } else if (mode.rfind("thread-signal-", 0) == 0) {
    auto thread = spawn_thread("faulting worker", 1 << 20, [] { fault(mode.substr(14)); });
    if (thread) (void)join_thread(std::move(*thread));
  } else if (mode == "thread-name") {
    auto thread = spawn_thread("creates the generated application context", 1 << 20,
                               [] { std::printf("%s\n", current_thread_name().c_str()); });
    if (thread) (void)join_thread(std::move(*thread));
    std::printf("%s\n", current_thread_name().c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  mode = argc > 1 ? argv[1] : "";
  if (argc > 2) depth_limit = std::atoi(argv[2]);
  return mirobe::runtime_entry(probe_main);
}
