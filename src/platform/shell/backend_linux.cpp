/*
 * Loads the desktop module, the shared library that provides the Linux toolkit backend, from the
 * executable's own folder. The library is opened and its entry point resolved once per process,
 * and create_desktop_backend asks the loaded module for a backend.
 */
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/base/process_linux.h"
#include "platform/shell/backend.h"
#include "platform/shell/desktop_module.h"

namespace mirobe::platform {
namespace {

constexpr char kModuleName[] = "libmirobe-desktop.so";

}  // namespace

Result<const DesktopModule*> load_desktop_module() {
  static std::once_flag once;
  // The result, success or error, is cached, so a failed load is never retried and every call sees
  // the same outcome.
  static Result<const DesktopModule*> loaded = make_error("not loaded");
  std::call_once(once, [] {
    const std::string path = current_executable_folder() + "/" + kModuleName;
    // The handle is never closed, so the module stays loaded for the rest of the process.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      loaded = make_error(std::string("cannot load the desktop module: ") + ::dlerror());
      return;
    }
    auto* entry = reinterpret_cast<const DesktopModule* (*)()>(::dlsym(handle, "mirobe_desktop_module"));
    if (entry == nullptr) {
      loaded = make_error(path + " is not the desktop module");
      return;
    }
    // The module table comes from the library's exported entry function.
    loaded = entry();
  });
  return loaded;
}

Result<std::unique_ptr<Backend>> create_desktop_backend() {
  auto module = load_desktop_module();
  if (!module) return module.error();
  return (*module)->create_backend();
}

}  // namespace mirobe::platform
