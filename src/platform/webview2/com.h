// Small COM helpers for the WebView2 host: an owning interface pointer and handler objects whose
// Invoke forwards to a callable. The SDK's interfaces are plain abstract classes here (no WRL).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace mirobe::platform::webview2 {

// Owns one reference to a COM interface.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) { add_ref(); }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes a reference that the caller already holds.
  static ComPtr adopt(T* pointer) {
    ComPtr owned;
    owned.pointer_ = pointer;
    return owned;
  }
  // Adds a reference of its own.
  static ComPtr share(T* pointer) {
    ComPtr owned;
    owned.pointer_ = pointer;
    owned.add_ref();
    return owned;
  }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  T& operator*() const { return *pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For out-parameters: releases what is held and gives the slot.
  T** put() {
    reset();
    return &pointer_;
  }
  void reset() {
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
  }

  // QueryInterface for another interface of the same object; empty when it has none.
  template <class U>
  ComPtr<U> query(const IID& iid) const {
    ComPtr<U> other;
    if (pointer_ != nullptr) pointer_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  void add_ref() {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  T* pointer_ = nullptr;
};

// COM objects are destroyed by their own Release, never through an interface pointer, so the
// interfaces rightly have no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// IUnknown for objects that implement one interface (and IUnknown).
template <class Interface, const IID& interface_id>
class ComObject : public Interface {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, interface_id)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

template <class Interface, const IID& interface_id, class Signature = decltype(&Interface::Invoke)>
class Handler;

// A completion or event handler whose Invoke calls `callback` with the engine's arguments.
template <class Interface, const IID& interface_id, class... Arguments>
class Handler<Interface, interface_id, HRESULT (STDMETHODCALLTYPE Interface::*)(Arguments...)> final
    : public ComObject<Interface, interface_id> {
 public:
  using Callback = std::function<HRESULT(Arguments...)>;
  explicit Handler(Callback callback) : callback_(std::move(callback)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override { return callback_(arguments...); }

 private:
  Callback callback_;
};

#pragma GCC diagnostic pop

// A new handler object, owned by the returned pointer.
template <class Interface, const IID& interface_id, class Callable>
ComPtr<Interface> make_handler(Callable&& callable) {
  using Made = Handler<Interface, interface_id>;
  return ComPtr<Interface>::adopt(new Made(typename Made::Callback(std::forward<Callable>(callable))));
}

// Owns a string the engine allocated with CoTaskMemAlloc.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(text_); }
  LPWSTR* put() {
    CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  std::wstring_view view() const { return text_ != nullptr ? std::wstring_view(text_) : std::wstring_view(); }

 private:
  LPWSTR text_ = nullptr;
};

// A copy of `text` in memory from CoTaskMemAlloc, as out-parameters of the engine's interfaces hand over.
LPWSTR co_task_copy(std::wstring_view text);

// The system's description of an HRESULT with its code, e.g. "Access is denied. (0x80070005)".
std::string describe_hresult(HRESULT result);

}  // namespace mirobe::platform::webview2
