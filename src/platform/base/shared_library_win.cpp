/*
 * Loads the library once, on the first lookup; when the load fails, every lookup then returns
 * nullptr.
 */
#include <windows.h>

#include "shared_library.h"

namespace mirobe {

void* SharedLibrary::find(const char* symbol) {
  std::call_once(opened_, [this] { handle_ = LoadLibraryA(name_.c_str()); });
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), symbol));
}

}  // namespace mirobe
