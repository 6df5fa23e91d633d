/*
 * Resolves the three Brotli decoder entry points from the shared library once, on the first call,
 * and returns the same table on every later call. If any one of them cannot be found, the function
 * returns null on every call instead.
 */
#include <optional>

#include "platform/base/shared_library.h"
#include "platform/shell/brotli_functions.h"

namespace mirobe::platform {

const BrotliFunctions* brotli_functions() {
  static const std::optional<BrotliFunctions> functions = []() -> std::optional<BrotliFunctions> {
    static SharedLibrary library(MIROBE_BROTLIDEC_LIBRARY);
    const BrotliFunctions found{MIROBE_LIBRARY_FUNCTION(library, BrotliDecoderCreateInstance),
                                MIROBE_LIBRARY_FUNCTION(library, BrotliDecoderDecompressStream),
                                MIROBE_LIBRARY_FUNCTION(library, BrotliDecoderDestroyInstance)};
    if (!all_found(found.create, found.decompress_stream, found.destroy)) return std::nullopt;
    return found;
  }();
  return functions ? &*functions : nullptr;
}

}  // namespace mirobe::platform
