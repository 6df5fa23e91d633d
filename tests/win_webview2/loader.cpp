// The loader's entry and the environment: what the shell asked at the engine's start is kept
// for the test, and the environment answers asynchronously, as the engine does.
#include <shlwapi.h>

#include "double.h"
#include "resources.h"
#include "web_view.h"

namespace mirobe::webview2_double {

// Called before anything else in the loader's entry, so the test's control channel is up as soon
// as the shell asks for the engine.
void start_control_channel();

namespace {

// What the shell passed when it started the engine. It stays an empty object until the loader's
// entry runs, and each call replaces it whole.
Json started = Json::object();

// Reads one string option through a pointer to its getter. Null options, a failing getter or a
// null value all give an empty string. The getter's task-memory string is freed here.
std::string option(ICoreWebView2EnvironmentOptions* options,
                   HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*getter)(LPWSTR*)) {
  LPWSTR value = nullptr;
  if (options == nullptr || FAILED((options->*getter)(&value))) return {};
  std::string text = value != nullptr ? utf8(value) : std::string();
  CoTaskMemFree(value);
  return text;
}

// Overrides only controller creation and response creation. Any other environment call goes to the
// unimplemented stub base, which the probe test expects to end the process naming the interface
// and method.
class Environment final : public Object<UnimplementedICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // Recorded before the null check, so a call with no handler still shows in the record.
    record("ICoreWebView2Environment::CreateCoreWebView2Controller");
    if (handler == nullptr) return E_POINTER;
    auto done = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    // The handler is invoked later on the engine's thread, after this call has returned, as the
    // real engine does. `done` holds a reference so the handler outlives the shell's own release.
    post_to_engine_thread([done, parent] {
      auto controller = ComPtr<Controller>::adopt(new Controller(parent));
      done->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    // Only the status goes into the record. Null reason and headers become empty strings in the
    // Response.
    record("ICoreWebView2Environment::CreateWebResourceResponse", {{"status", status}});
    if (response == nullptr) return E_POINTER;
    *response = new Response(content, status, reason != nullptr ? reason : L"", headers != nullptr ? headers : L"");
    return S_OK;
  }
};

}  // namespace

// Converts in two passes: the first call with no buffer gives the byte count, the second fills it.
// For example, L"é" gives 2 bytes. Empty input returns early because a zero-length conversion
// reports 0.
std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

// Same two-pass conversion in the other direction; the count is in wide characters.
std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

// The caller frees the copy with CoTaskMemFree. One extra character holds the terminator, so "ab"
// takes 6 bytes.
LPWSTR co_task_copy(std::wstring_view text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  text.copy(copy, text.size());
  copy[text.size()] = L'\0';
  return copy;
}

// Returns a copy, so the test never sees later changes through it.
Json environment_record() { return started; }

namespace {

// Filled by the creation hook in order of creation; window_creations returns a copy.
Json created_windows = Json::array();

// Top-level windows as the program asks for them, before the system fits them to its screen
// (Wine's headless screen is smaller than the program's window).
LRESULT CALLBACK watch_window_creation(int code, WPARAM wparam, LPARAM lparam) {
  // Only window creation is looked at; every other hook code just passes through.
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTW* created = reinterpret_cast<CBT_CREATEWNDW*>(lparam)->lpcs;
    // Only top-level windows are kept, and only those with both caption bits (border and dialog
    // frame) set.
    if (created->hwndParent == nullptr && (created->style & WS_CAPTION) == WS_CAPTION) {
      // AdjustWindowRectEx on an empty rectangle gives the frame's thickness. Subtracting it turns
      // the outer size into the client size asked for: cx 1000 with a frame from -8 to 8 gives
      // 984. Menus are not counted.
      RECT frame{0, 0, 0, 0};
      AdjustWindowRectEx(&frame, static_cast<DWORD>(created->style), FALSE, created->dwExStyle);
      // Titles that are null or an atom are recorded as empty. The window handle comes from
      // wparam, as an integer.
      created_windows.push_back(
          {{"title", created->lpszName != nullptr && !IS_INTRESOURCE(created->lpszName) ? utf8(created->lpszName) : ""},
           {"requested_client", {created->cx - (frame.right - frame.left), created->cy - (frame.bottom - frame.top)}},
           {"window", reinterpret_cast<std::uintptr_t>(reinterpret_cast<HWND>(wparam))}});
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

Json window_creations() { return created_windows; }

}  // namespace mirobe::webview2_double

using namespace mirobe::webview2_double;

// The program loads the double with its imports, before it makes any window.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // The hook watches only the thread that loads the DLL, so only windows made on that thread are
  // recorded.
  if (reason == DLL_PROCESS_ATTACH) SetWindowsHookExW(WH_CBT, watch_window_creation, nullptr, GetCurrentThreadId());
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                             ICoreWebView2EnvironmentOptions* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  start_control_channel();
  // Null folders are recorded as JSON null, which differs from an empty string. `options` records
  // only whether options were given.
  started = {{"browser_folder", browser_folder != nullptr ? Json(utf8(browser_folder)) : Json()},
             {"user_data_folder", user_data_folder != nullptr ? Json(utf8(user_data_folder)) : Json()},
             {"options", options != nullptr}};
  if (options != nullptr) {
    started["additional_browser_arguments"] =
        option(options, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments);
    started["language"] = option(options, &ICoreWebView2EnvironmentOptions::get_Language);
    started["target_compatible_browser_version"] =
        option(options, &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion);
    // If the getter fails, the flag stays FALSE and is recorded as false.
    BOOL single_sign_on = FALSE;
    options->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on);
    started["allow_single_sign_on"] = single_sign_on != FALSE;
  }
  // Recorded before the handler check, so even a call that returns E_POINTER is seen by the test.
  record("CreateCoreWebView2EnvironmentWithOptions", started);
  if (handler == nullptr) return E_POINTER;
  auto done = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
  // Like controller creation, the environment is made and handed over later, on the engine's
  // thread.
  post_to_engine_thread([done] {
    auto environment = ComPtr<ICoreWebView2Environment>::adopt(new Environment());
    done->Invoke(S_OK, environment.get());
  });
  return S_OK;
}
