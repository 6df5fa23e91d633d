/*
 * Runs the program's main, turning a FatalError that escapes it into exit code 101.
 */
#include "process.h"
#include "runtime.h"

namespace mirobe::detail {

int run_program_main(void (*program_main)()) {
  try {
    program_main();
  } catch (const FatalError&) {
    return 101;
  }
  return 0;
}

}  // namespace mirobe::detail
