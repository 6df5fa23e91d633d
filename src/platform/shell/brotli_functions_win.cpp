/*
 * Returns the Brotli decoder functions that are linked into the program, so on this platform the
 * result is never null.
 */
#include "platform/shell/brotli_functions.h"

namespace mirobe::platform {

const BrotliFunctions* brotli_functions() {
  static const BrotliFunctions linked{&BrotliDecoderCreateInstance, &BrotliDecoderDecompressStream,
                                      &BrotliDecoderDestroyInstance};
  return &linked;
}

}  // namespace mirobe::platform
