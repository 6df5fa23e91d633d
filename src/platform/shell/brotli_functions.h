// The Brotli decoder's functions. On Linux the library is opened when the first page is asked for
// (a later copy never maps it); on Windows it is linked into the executable.
#pragma once

#include <brotli/decode.h>

namespace mirobe::platform {

struct BrotliFunctions {
  decltype(&BrotliDecoderCreateInstance) create;
  decltype(&BrotliDecoderDecompressStream) decompress_stream;
  decltype(&BrotliDecoderDestroyInstance) destroy;
};

// Every function, or nullptr when the library cannot be had.
const BrotliFunctions* brotli_functions();

}  // namespace mirobe::platform
