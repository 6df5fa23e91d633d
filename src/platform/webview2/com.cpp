/*
 * Implements the helpers com.h declares: a CoTaskMemAlloc copy of a wide string, and an HRESULT
 * described from the system's message table with its hex code.
 */
#include "platform/webview2/com.h"

#include "platform/base/wide_win.h"

namespace mirobe::platform::webview2 {

LPWSTR co_task_copy(std::wstring_view text) {
  // Room for the terminating null too. Null is returned when allocation fails.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return nullptr;
  text.copy(copy, text.size());
  copy[text.size()] = L'\0';
  return copy;
}

std::string describe_hresult(HRESULT result) {
  wchar_t code[16];
  wsprintfW(code, L"0x%08lX", static_cast<unsigned long>(result));
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // length bounds the copy. A failed lookup gives 0 and empty text, which falls back to "error"
  // and the bare code.
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return "error " + to_utf8(code);
  return to_utf8(text) + " (" + to_utf8(code) + ")";
}

}  // namespace mirobe::platform::webview2
