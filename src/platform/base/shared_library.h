// System libraries that only some runs need, opened the first time one of their functions is
// asked for: a later copy, which only hands over, never maps them.
#pragma once

#include <mutex>
#include <string>

namespace mirobe {

class SharedLibrary {
 public:
  // `name` as the system's loader looks it up (a soname, a DLL's name).
  explicit SharedLibrary(std::string name) : name_(std::move(name)) {}
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  // The library stays loaded: the functions found in it may be kept for the life of the process.
  ~SharedLibrary() = default;

  // The address of the named function, or nullptr when the library or the function is missing.
  void* find(const char* symbol);
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::once_flag opened_;
  void* handle_ = nullptr;
};

// Whether every one of the functions was found.
template <class... Functions>
bool all_found(Functions... functions) {
  return ((functions != nullptr) && ...);
}

}  // namespace mirobe

// The function `name` of the library, typed as its header declares it, or nullptr. The name goes
// through the header's macros first: ICU and PCRE2 rename their functions (by version, by code
// unit) that way, and the library exports the renamed ones.
#define MIROBE_LIBRARY_FUNCTION(library, name) \
  reinterpret_cast<decltype(&name)>((library).find(MIROBE_LIBRARY_SYMBOL_TEXT(name)))
#define MIROBE_LIBRARY_SYMBOL_TEXT(name) MIROBE_LIBRARY_SYMBOL_QUOTE(name)
#define MIROBE_LIBRARY_SYMBOL_QUOTE(name) #name
