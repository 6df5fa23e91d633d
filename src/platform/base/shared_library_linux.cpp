/*
 * Opens the library once, on the first lookup, with every symbol bound at load and kept out of
 * global lookup.
 */
#include <dlfcn.h>

#include "shared_library.h"

namespace mirobe {

void* SharedLibrary::find(const char* symbol) {
  std::call_once(opened_, [this] { handle_ = ::dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL); });
  return handle_ != nullptr ? ::dlsym(handle_, symbol) : nullptr;
}

}  // namespace mirobe
