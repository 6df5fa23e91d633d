/*
 * Opens the program's top-level Win32 window with one WebView filling its client area.
 * create_web_window first creates the native window, whose procedure links each handle to its
 * object on WM_NCCREATE, and only then creates the web view, which needs that handle. WebViewHost
 * gives every window one shared engine environment, counts the open windows and quits the loop
 * when the last is destroyed. On WM_NCDESTROY a window closes its web view and leaves the handle
 * map.
 */
#include "platform/webview2/web_window.h"

#include <windows.h>
#include <WebView2.h>

#include <map>

#include "platform/base/wide_win.h"
#include "platform/webview2/com.h"
#include "platform/webview2/dpi.h"
#include "platform/webview2/engine.h"
#include "platform/webview2/web_view.h"
#include "platform/webview2/window_state.h"
#include "platform/win/focus.h"
#include "platform/win/icon.h"

namespace mirobe::platform::webview2 {
namespace {

constexpr wchar_t kWindowClass[] = L"RavoQuelmMirobeWebWindow";
// The same style and extended style go to both CreateWindowExW and outer_size, so the computed
// size matches the frame the window gets.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExtendedStyle = 0;

class WebView2Window;

// Windows by their handle, for the window procedure.
std::map<HWND, WebView2Window*>& windows() {
  // Entries are added on WM_NCCREATE and erased on WM_NCDESTROY.
  static std::map<HWND, WebView2Window*> open;
  return open;
}

class WebView2Window final : public NativeWindow {
 public:
  WebView2Window(NativeWindowDefinition definition, WebViewHost& host)
      : definition_(std::move(definition)), host_(host) {}
  ~WebView2Window() override {
    // This runs only while the window still exists. WM_NCDESTROY sets window_ to null, so a window
    // the user closed is not destroyed a second time.
    if (window_ != nullptr) DestroyWindow(window_);
  }

  Status create_native_window();
  Status create_web_view();

  Status navigate(const std::string& uri) override {
    if (!web_view_.ready()) return make_error("the web view is closed");
    return web_view_.navigate(uri);
  }

  Status focus() override {
    if (window_ == nullptr) return make_error("the window is closed");
    return win::focus_window(window_);
  }

  void evaluate_script(const std::string& script) override { web_view_.evaluate_script(script); }

  WindowState state() const override;
  ScreenState screen() const override { return read_screen(); }

  Status set_visible(bool visible) override {
    if (window_ == nullptr) return make_error("the window is closed");
    ShowWindow(window_, visible ? SW_SHOW : SW_HIDE);
    return {};
  }

  Status set_maximized(bool maximized) override {
    if (window_ == nullptr) return make_error("the window is closed");
    ShowWindow(window_, maximized ? SW_MAXIMIZE : SW_RESTORE);
    return {};
  }

  // The window procedure's work; the handle is known from the window's first message on.
  void adopt(HWND window) { window_ = window; }
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void fit_web_view();
  void limit_size(MINMAXINFO& limits) const;

  NativeWindowDefinition definition_;
  WebViewHost& host_;
  HWND window_ = nullptr;
  win::UniqueIcon icon_;
  WebView web_view_;
};

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE arrives during CreateWindowExW, before the handle is returned; lpCreateParams is
  // the this passed there.
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* owner = static_cast<WebView2Window*>(created->lpCreateParams);
    owner->adopt(window);
    windows()[window] = owner;
  }
  const auto found = windows().find(window);
  // Messages that come before WM_NCCREATE, or after the entry is erased, get default handling.
  if (found == windows().end()) return DefWindowProcW(window, message, wparam, lparam);
  // guard_callback wraps handle, with 0 as the result it falls back to.
  return guard_callback([&] { return found->second->handle(message, wparam, lparam); }, LRESULT{0});
}

Status register_window_class() {
  // The class is registered once per process, and a class already registered under this name
  // counts as success.
  static bool registered = false;
  if (registered) return {};
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kWindowClass;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return make_error("the window class could not be registered: " + system_error_text(GetLastError()));
  }
  registered = true;
  return {};
}

Status WebView2Window::create_native_window() {
  if (auto registered = register_window_class(); !registered) return registered.error();
  // The first size follows the primary monitor's scale, as a new window opens there.
  const UINT dpi = primary_monitor_dpi();
  // The definition's inner size goes through physical at that dpi, and outer_size turns it into
  // the size that CreateWindowExW takes.
  const SIZE outer = outer_size(physical(definition_.inner_size.width, dpi),
                                physical(definition_.inner_size.height, dpi), kStyle, kExtendedStyle, dpi);
  // this is passed as the creation parameter so that window_procedure can link the handle on
  // WM_NCCREATE.
  window_ = CreateWindowExW(kExtendedStyle, kWindowClass, to_wide(definition_.title).c_str(), kStyle, CW_USEDEFAULT,
                            CW_USEDEFAULT, outer.cx, outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) {
    return make_error("the native window could not be created: " + system_error_text(GetLastError()));
  }
  if (definition_.icon) {
    // One icon, made from the RGBA pixels, serves as both the small and the big icon.
    auto icon = win::create_icon(definition_.icon->rgba, definition_.icon->width, definition_.icon->height);
    if (!icon) return icon.error();
    icon_ = std::move(*icon);
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_.get()));
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.get()));
  }
  // The window is counted before it shows, and window_closed balances the count on WM_NCDESTROY.
  host_.window_opened();
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  SetForegroundWindow(window_);
  return {};
}

Status WebView2Window::create_web_view() {
  // The host creates the environment for the first window and reuses it for every later one.
  auto environment = host_.environment(definition_);
  if (!environment) return environment.error();
  auto controller = create_controller(**environment, window_, host_.loop());
  if (!controller) return controller.error();
  if (auto attached = web_view_.attach(definition_, **environment, std::move(*controller), host_.loop()); !attached) {
    return attached.error();
  }
  // The web view is fitted and focused before the start address is loaded.
  fit_web_view();
  web_view_.move_focus();
  return web_view_.navigate(definition_.start_url);
}

void WebView2Window::fit_web_view() {
  RECT client{};
  if (window_ != nullptr && GetClientRect(window_, &client)) web_view_.set_bounds(client);
}

void WebView2Window::limit_size(MINMAXINFO& limits) const {
  if (!definition_.min_inner_size) return;
  // The window's current dpi is used, so the minimum follows the monitor the window is on.
  const UINT dpi = window_dpi(window_);
  const SIZE smallest = outer_size(physical(definition_.min_inner_size->width, dpi),
                                   physical(definition_.min_inner_size->height, dpi), kStyle, kExtendedStyle, dpi);
  limits.ptMinTrackSize = POINT{smallest.cx, smallest.cy};
}

LRESULT WebView2Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO:
      limit_size(*reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    case WM_SIZE:
      fit_web_view();
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      // Adopts the rectangle Windows suggests for the new dpi; the WM_SIZE this causes refits the
      // web view.
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS:
      web_view_.move_focus();
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      web_view_.notify_moved();
      // This breaks instead of returning, so the default procedure still sees the moves.
      break;
    case WM_CLOSE:
      // Closing is not vetoed: the window is destroyed at once.
      DestroyWindow(window_);
      return 0;
    case WM_NCDESTROY: {
      // This is the last message: the web view closes, the map entry goes, window_ is cleared for
      // the destructor, and the host counts one window fewer.
      web_view_.close();
      windows().erase(window_);
      window_ = nullptr;
      host_.window_closed();
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

WindowState WebView2Window::state() const { return window_ != nullptr ? read_window_state(window_) : WindowState{}; }

}  // namespace

WebViewHost::~WebViewHost() {
  // environment_ is a raw pointer holding its own reference, taken in environment().
  if (environment_ != nullptr) environment_->Release();
}

Result<ICoreWebView2Environment*> WebViewHost::environment(const NativeWindowDefinition& definition) {
  if (environment_ != nullptr) return environment_;
  // Only the first caller's browser_args and data_folder are used; later definitions get the
  // existing environment.
  auto created = create_environment(EnvironmentSettings{definition.browser_args, definition.data_folder}, loop_);
  if (!created) return created.error();
  environment_ = created->get();
  // AddRef keeps the environment alive after created gives up its reference.
  environment_->AddRef();
  return environment_;
}

void WebViewHost::window_closed() {
  // Quits the loop with 0 when the last open window is destroyed.
  if (--open_windows_ == 0) loop_.quit(0);
}

Result<std::shared_ptr<NativeWindow>> create_web_window(NativeWindowDefinition definition, WebViewHost& host) {
  auto window = std::make_shared<WebView2Window>(std::move(definition), host);
  // A failure drops the only shared pointer, and the destructor then destroys any native window
  // already made.
  if (auto created = window->create_native_window(); !created) return created.error();
  if (auto viewed = window->create_web_view(); !viewed) return viewed.error();
  return std::shared_ptr<NativeWindow>(window);
}

}  // namespace mirobe::platform::webview2
