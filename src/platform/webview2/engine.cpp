#include "platform/webview2/engine.h"

#include "platform/base/wide_win.h"

namespace mirobe::platform::webview2 {
namespace {

// What the shell asks of the engine at its start; the engine reads these through the getters.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring browser_args) : browser_args_(std::move(browser_args)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return give(browser_args_, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return take(browser_args_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return take(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return give(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return take(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  static HRESULT give(const std::wstring& text, LPWSTR* value) {
    if (value == nullptr) return E_POINTER;
    *value = co_task_copy(text);
    return *value != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT take(std::wstring& text, LPCWSTR value) {
    text = value != nullptr ? value : L"";
    return S_OK;
  }

  std::wstring browser_args_;
  std::wstring language_;
  // The oldest engine this SDK's interfaces work with.
  std::wstring target_version_ = MIROBE_WEBVIEW2_TARGET_VERSION;
  BOOL single_sign_on_ = FALSE;
};

}  // namespace

Result<ComPtr<ICoreWebView2Environment>> create_environment(const EnvironmentSettings& settings,
                                                            Win32EventLoop& loop) {
  const std::wstring data_folder = settings.data_folder ? to_wide(*settings.data_folder) : std::wstring();
  auto options = ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(settings.browser_args ? to_wide(*settings.browser_args) : std::wstring()));

  bool answered = false;
  HRESULT outcome = E_FAIL;
  ComPtr<ICoreWebView2Environment> environment;
  auto completed = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [&](HRESULT result, ICoreWebView2Environment* created) {
        answered = true;
        outcome = result;
        if (SUCCEEDED(result) && created != nullptr) environment = ComPtr<ICoreWebView2Environment>::share(created);
        return S_OK;
      });
  const HRESULT started = CreateCoreWebView2EnvironmentWithOptions(
      nullptr, settings.data_folder ? data_folder.c_str() : nullptr, options.get(), completed.get());
  if (FAILED(started)) return make_error("the WebView2 engine could not start: " + describe_hresult(started));
  if (auto waited = loop.pump_until([&] { return answered; }, "the WebView2 engine to start"); !waited) {
    return waited.error();
  }
  if (FAILED(outcome)) return make_error("the WebView2 engine could not start: " + describe_hresult(outcome));
  if (!environment) return make_error("the WebView2 engine started without an environment");
  return environment;
}

Result<ComPtr<ICoreWebView2Controller>> create_controller(ICoreWebView2Environment& environment, HWND parent,
                                                          Win32EventLoop& loop) {
  bool answered = false;
  HRESULT outcome = E_FAIL;
  ComPtr<ICoreWebView2Controller> controller;
  auto completed = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [&](HRESULT result, ICoreWebView2Controller* created) {
        answered = true;
        outcome = result;
        if (SUCCEEDED(result) && created != nullptr) controller = ComPtr<ICoreWebView2Controller>::share(created);
        return S_OK;
      });
  const HRESULT started = environment.CreateCoreWebView2Controller(parent, completed.get());
  if (FAILED(started)) return make_error("the web view could not be created: " + describe_hresult(started));
  if (auto waited = loop.pump_until([&] { return answered; }, "the web view to be created"); !waited) {
    return waited.error();
  }
  if (FAILED(outcome)) return make_error("the web view could not be created: " + describe_hresult(outcome));
  if (!controller) return make_error("the web view was created without a controller");
  return controller;
}

}  // namespace mirobe::platform::webview2
