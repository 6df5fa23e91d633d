/*
 * Answers DPI questions for monitors and windows, and converts logical pixels to physical ones.
 * Functions missing from older systems are looked up at run time. The lookups fall back in turn:
 * per-monitor DPI, then the screen's system DPI, then 96.
 */
#include "platform/webview2/dpi.h"

#include <cmath>

namespace mirobe::platform::webview2 {
namespace {

constexpr UINT kDefaultDpi = 96;

// Functions newer than some systems the program may meet are looked up when needed.
template <class Function>
Function user32_function(const char* name) {
  // user32 is already loaded, since the program calls into it directly, so GetModuleHandleW
  // suffices without LoadLibrary.
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                           : nullptr;
}

}  // namespace

UINT monitor_dpi(HMONITOR monitor) {
  using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  // Looked up once: shcore stays loaded for the life of the process.
  static const auto get_dpi = []() -> GetDpiForMonitorFunction {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore != nullptr ? reinterpret_cast<GetDpiForMonitorFunction>(
                                   reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                             : nullptr;
  }();
  UINT x = 0, y = 0;
  // A zero x counts as no answer and falls through to the screen's LOGPIXELSX.
  if (get_dpi != nullptr && SUCCEEDED(get_dpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x != 0) return x;
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  // With no screen DC or no answer, 96 is assumed, so this never returns zero.
  return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

void become_dpi_aware() {
  using SetContextFunction = BOOL(WINAPI*)(HANDLE);
  if (auto set_context = user32_function<SetContextFunction>("SetProcessDpiAwarenessContext")) {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, then the first version.
    if (set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))) != FALSE) return;
    if (set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3))) != FALSE) return;
  }
  SetProcessDPIAware();
}

// The origin lies on the primary monitor, and MONITOR_DEFAULTTOPRIMARY covers any other case.
UINT primary_monitor_dpi() { return monitor_dpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)); }

UINT window_dpi(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  if (auto get_dpi = user32_function<GetDpiForWindowFunction>("GetDpiForWindow")) {
    if (const UINT dpi = get_dpi(window); dpi != 0) return dpi;
  }
  return monitor_dpi(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY));
}

SIZE outer_size(int width, int height, DWORD style, DWORD extended_style, UINT dpi) {
  RECT frame{0, 0, width, height};
  using AdjustForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  auto adjust = user32_function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
  // Without the DPI-aware variant, the frame is sized at the system DPI rather than at `dpi`.
  if (adjust == nullptr || adjust(&frame, style, FALSE, extended_style, dpi) == FALSE) {
    AdjustWindowRectEx(&frame, style, FALSE, extended_style);
  }
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

// For example, 100 logical pixels at 144 DPI are 100 × 144 / 96 = 150 physical pixels, and at 120
// DPI they are 125.
int physical(double logical, UINT dpi) { return static_cast<int>(std::lround(logical * dpi / kDefaultDpi)); }

}  // namespace mirobe::platform::webview2
