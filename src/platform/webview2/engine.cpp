/*
 * Creates the WebView2 environment and its controllers, turning each asynchronous creation into a
 * blocking call. EnvironmentOptions is the COM object the engine reads the browser arguments,
 * language, target version and sign-on flag from. await_created builds a completion handler,
 * starts the creation with it, and pumps the loop until the handler has recorded the outcome in
 * locals it shares by reference.
 */
#include "platform/webview2/engine.h"

#include "platform/base/wide_win.h"

namespace mirobe::platform::webview2 {
namespace {

// What the shell asks of the engine at its start; the engine reads these through the getters.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, iid_list<IID_ICoreWebView2EnvironmentOptions>> {
 public:
  explicit EnvironmentOptions(std::wstring browser_args) : browser_args_(std::move(browser_args)) {}

  // Getters hand out fresh CoTaskMemAlloc copies for the caller to free. Setters store a copy and
  // read null as empty.
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return give(browser_args_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return take(browser_args_, value);
  }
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
    // co_task_copy gives null only when allocation fails, so that is reported as out of memory.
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

// What a failed creation says: on a failed start or result, while waiting, and with nothing made.
struct CreationTexts {
  const char* failed;
  const char* waiting_for;
  const char* nothing_made;
};

// Starts an asynchronous creation with a completion handler and runs the loop until the engine
// answers with the object or a failure.
template <class Completed, const IID& completed_id, class Made, class Start>
Result<ComPtr<Made>> await_created(const Start& start, Win32EventLoop& loop, const CreationTexts& texts) {
  bool answered = false;
  HRESULT outcome = E_FAIL;
  ComPtr<Made> made;
  auto completed = make_handler<Completed, completed_id>([&](HRESULT result, Made* created) {
    answered = true;
    outcome = result;
    // The created object arrives as an in-parameter the handler does not own, so share adds a
    // reference to keep it past the call.
    if (SUCCEEDED(result) && created != nullptr) made = ComPtr<Made>::share(created);
    return S_OK;
  });
  // Failures are reported in order: the start call, the loop ending before any answer, then a
  // failing outcome. A success that delivers a null object is a failure of its own.
  const HRESULT started = start(completed.get());
  if (FAILED(started)) return make_error(std::string(texts.failed) + ": " + describe_hresult(started));
  if (auto waited = loop.pump_until([&] { return answered; }, texts.waiting_for); !waited) return waited.error();
  if (FAILED(outcome)) return make_error(std::string(texts.failed) + ": " + describe_hresult(outcome));
  if (!made) return make_error(texts.nothing_made);
  return made;
}

}  // namespace

Result<ComPtr<ICoreWebView2Environment>> create_environment(const EnvironmentSettings& settings, Win32EventLoop& loop) {
  // Converted outside the lambda, so the pointer given to the engine stays valid for the call.
  // When no folder is set, null is passed instead.
  const std::wstring data_folder = settings.data_folder ? to_wide(*settings.data_folder) : std::wstring();
  // adopt takes the one reference the new object starts with, since ComObject's count begins at 1.
  auto options = ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(settings.browser_args ? to_wide(*settings.browser_args) : std::wstring()));

  // Captures by reference. This holds because await_created calls it before returning, while
  // data_folder and options are still alive.
  const auto start = [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
    return CreateCoreWebView2EnvironmentWithOptions(nullptr, settings.data_folder ? data_folder.c_str() : nullptr,
                                                    options.get(), completed);
  };
  return await_created<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                       IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, ICoreWebView2Environment>(
      start, loop,
      {"the WebView2 engine could not start", "the WebView2 engine to start",
       "the WebView2 engine started without an environment"});
}

Result<ComPtr<ICoreWebView2Controller>> create_controller(ICoreWebView2Environment& environment, HWND parent,
                                                          Win32EventLoop& loop) {
  const auto start = [&](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* completed) {
    return environment.CreateCoreWebView2Controller(parent, completed);
  };
  // The same wait as for the environment, so a controller is returned only after the engine has
  // answered.
  return await_created<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                       IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller>(
      start, loop,
      {"the web view could not be created", "the web view to be created",
       "the web view was created without a controller"});
}

}  // namespace mirobe::platform::webview2
