/*
 * Reads a window's flags, geometry, title and theme, the list of monitors and the pointer from
 * Win32 into the toolkit layer's WindowState and ScreenState records. read_window_state reads the
 * style and extended style once and derives each flag from them or from a direct query. It then
 * fills the geometry through read_geometry and the title and theme through their own helpers.
 * read_screen first collects monitor handles by enumeration and only then asks for each one's
 * details, so the callback only appends. app_theme reads the user's setting from the registry at
 * each call.
 */
#include "platform/webview2/window_state.h"

#include <cwchar>
#include <vector>

#include "platform/base/wide_win.h"
#include "platform/webview2/dpi.h"

namespace mirobe::platform::webview2 {
namespace {

// The per-user theme settings key, which app_theme reads under HKEY_CURRENT_USER.
constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kAppsUseLightTheme[] = L"AppsUseLightTheme";

// The close button, Alt+F4 and the menu's Close act only while the window has a system menu whose
// Close item is enabled and its class allows closing.
bool is_closable(HWND window, LONG_PTR style) {
  if ((style & WS_SYSMENU) == 0 || (GetClassLongPtrW(window, GCL_STYLE) & CS_NOCLOSE) != 0) return false;
  HMENU menu = GetSystemMenu(window, FALSE);
  if (menu == nullptr) return false;
  const UINT item = GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND);
  // GetMenuState returns -1 when the menu has no SC_CLOSE item, and that counts as not closable,
  // as does a disabled or grayed item.
  return item != static_cast<UINT>(-1) && (item & (MF_DISABLED | MF_GRAYED)) == 0;
}

// Win32 keeps no full-screen state: a window is full-screen when, without a caption, it covers
// the whole of its monitor (the taskbar included).
bool covers_its_monitor(HWND window, LONG_PTR style) {
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Only a window with both set is excluded
  // here, so a window with just one of them can still count as full-screen. A minimized window
  // never does.
  if ((style & WS_CAPTION) == WS_CAPTION || IsIconic(window)) return false;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT outer{};
  // MONITOR_DEFAULTTONEAREST gives a monitor even for a window that is off every screen. A failure
  // of either query reports the window as not full-screen.
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor) ||
      !GetWindowRect(window, &outer)) {
    return false;
  }
  const RECT& area = monitor.rcMonitor;
  // Overshooting counts as covering: a window at (-8,-8)-(1928,1088) on a 1920×1080 monitor at the
  // origin passes.
  return outer.left <= area.left && outer.top <= area.top && outer.right >= area.right && outer.bottom >= area.bottom;
}

void read_geometry(HWND window, WindowState& state) {
  // 96 DPI is scale 1.0, so 144 DPI gives 1.5.
  state.scale_factor = static_cast<double>(window_dpi(window)) / 96.0;
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  POINT origin{0, 0};
  // GetClientRect always starts at (0,0), so the client area's origin is mapped to screen
  // coordinates to give inner_x and inner_y.
  ClientToScreen(window, &origin);
  state.outer_x = outer.left, state.outer_y = outer.top;
  state.outer_width = outer.right - outer.left, state.outer_height = outer.bottom - outer.top;
  state.inner_x = origin.x, state.inner_y = origin.y;
  state.inner_width = client.right - client.left, state.inner_height = client.bottom - client.top;
}

std::string window_title(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // The buffer has room for the length plus the terminating NUL. It is then cut to the count
  // GetWindowTextW returns, which is shorter if the title shrank between the two calls and 0 on
  // failure, giving an empty title.
  std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), length + 1)));
  return to_utf8(title);
}

MonitorInfo monitor_record(HMONITOR monitor, const MONITORINFOEXW& info) {
  MonitorInfo record;
  // szDevice is a fixed array; wcsnlen stops at the array's size even if no NUL is found.
  record.name = to_utf8(std::wstring_view(info.szDevice, wcsnlen(info.szDevice, std::size(info.szDevice))));
  const RECT& area = info.rcMonitor;
  const RECT& work = info.rcWork;
  record.x = area.left, record.y = area.top;
  record.width = area.right - area.left, record.height = area.bottom - area.top;
  record.work_x = work.left, record.work_y = work.top;
  record.work_width = work.right - work.left, record.work_height = work.bottom - work.top;
  // The scale comes from the monitor's own DPI, with 96 as 1.0.
  record.scale_factor = static_cast<double>(monitor_dpi(monitor)) / 96.0;
  record.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  return record;
}

}  // namespace

WindowState read_window_state(HWND window) {
  WindowState state;
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  const LONG_PTR extended_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  state.visible = IsWindowVisible(window) != FALSE;
  state.minimized = IsIconic(window) != FALSE;
  state.maximized = IsZoomed(window) != FALSE;
  // Compares against the foreground top-level window, so a child window holding keyboard focus is
  // not what this tests.
  state.focused = GetForegroundWindow() == window;
  state.enabled = IsWindowEnabled(window) != FALSE;
  state.fullscreen = covers_its_monitor(window, style);
  state.decorated = (style & WS_CAPTION) == WS_CAPTION;
  state.resizable = (style & WS_THICKFRAME) != 0;
  state.maximizable = (style & WS_MAXIMIZEBOX) != 0;
  state.minimizable = (style & WS_MINIMIZEBOX) != 0;
  state.closable = is_closable(window, style);
  state.always_on_top = (extended_style & WS_EX_TOPMOST) != 0;
  read_geometry(window, state);
  state.title = window_title(window);
  state.theme = app_theme();
  return state;
}

ScreenState read_screen() {
  std::vector<HMONITOR> monitors;
  // The capture-less lambda converts to a plain callback pointer, and the vector reaches it
  // through LPARAM. Returning TRUE keeps the enumeration going.
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  ScreenState screen;
  for (HMONITOR monitor : monitors) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    // A monitor removed since the enumeration is left out.
    if (GetMonitorInfoW(monitor, &info)) screen.monitors.push_back(monitor_record(monitor, info));
  }
  POINT cursor{};
  // The pointer's position is set only when GetCursorPos succeeds.
  if (GetCursorPos(&cursor)) screen.cursor = std::make_pair(static_cast<int>(cursor.x), static_cast<int>(cursor.y));
  return screen;
}

std::string app_theme() {
  DWORD light = 1;
  // RRF_RT_REG_DWORD makes the call refuse values of any other type, and size gives the room of
  // the four-byte buffer.
  DWORD size = sizeof light;
  // A missing value, or one of another type, leaves the system's default: light.
  if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme, RRF_RT_REG_DWORD, nullptr, &light, &size) !=
      ERROR_SUCCESS) {
    light = 1;
  }
  // Only 0 means dark; any other stored value gives light.
  return light == 0 ? "dark" : "light";
}

}  // namespace mirobe::platform::webview2
