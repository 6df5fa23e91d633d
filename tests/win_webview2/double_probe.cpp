// Drives the double as the shell would, then makes one call the double does not implement.
// Usage: double_probe.exe <folder of the double>
#include <windows.h>
#include <WebView2.h>

#include <cstdio>
#include <string>

namespace {

// Lives on the stack for the whole run; COM never deletes it.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class EnvironmentCompleted final : public ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* created) override {
    if (SUCCEEDED(result) && created != nullptr) {
      created->AddRef();
      environment = created;
    }
    return S_OK;
  }
  ICoreWebView2Environment* environment = nullptr;
};

}  // namespace

int wmain(int count, wchar_t** arguments) {
  if (count != 2) return 2;
  const std::wstring loader = std::wstring(arguments[1]) + L"\\WebView2Loader.dll";
  HMODULE module = LoadLibraryW(loader.c_str());
  if (module == nullptr) return 3;
  using Create = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  auto create = reinterpret_cast<Create>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (create == nullptr) return 4;
  EnvironmentCompleted completed;
  if (FAILED(create(nullptr, nullptr, nullptr, &completed))) return 5;
  MSG message;
  while (completed.environment == nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  LPWSTR version = nullptr;
  completed.environment->get_BrowserVersionString(&version);  // not implemented: the double ends here
  std::fputs("the double answered a call it does not implement\n", stderr);
  return 0;
}
