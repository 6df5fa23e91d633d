// Owning pointers for GLib's objects and values: each releases what it holds on destruction.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace mirobe::platform {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over one reference.
  explicit GObjectPtr(T* object) : object_(object) {}
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset(T* object = nullptr) {
    if (object_ != nullptr) g_object_unref(object_);
    object_ = object;
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// A value that is not a GObject (GBytes, GError, a boxed engine type), freed by `Free`.
template <auto Free>
struct GlibFree {
  template <class T>
  void operator()(T* value) const {
    Free(value);
  }
};

template <class T, auto Free>
using GlibPtr = std::unique_ptr<T, GlibFree<Free>>;

using GBytesPtr = GlibPtr<GBytes, g_bytes_unref>;
using GErrorPtr = GlibPtr<GError, g_error_free>;

}  // namespace mirobe::platform
