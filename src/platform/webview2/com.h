// Small COM helpers for the WebView2 host: handler objects whose Invoke forwards to a callable,
// and engine-allocated text. The SDK's interfaces are plain abstract classes here (no WRL).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/webview2/com_object.h"

namespace mirobe::platform::webview2 {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

template <class Interface, const IID& interface_id, class Signature = decltype(&Interface::Invoke)>
class Handler;

// A completion or event handler whose Invoke calls `callback` with the engine's arguments.
template <class Interface, const IID& interface_id, class... Arguments>
class Handler<Interface, interface_id, HRESULT (STDMETHODCALLTYPE Interface::*)(Arguments...)> final
    : public ComObject<Interface, iid_list<interface_id>> {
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
