// Prints, as one JSON line, what Win32 tells a program of this Wine prefix about the screen: the
// monitors (device name, rectangle, work area, effective DPI, primary flag), the pointer and the
// user's app theme setting. Per-monitor DPI aware, as the program is, so pixels are physical.
// Usage: screen_probe.exe [x y]   (moves the pointer to x, y first)
#include <windows.h>
#include <shellscalingapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

std::string utf8(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string converted(length > 0 ? static_cast<std::size_t>(length) : 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), length, nullptr, nullptr);
  converted.resize(converted.size() - 1);
  return converted;
}

Json rect(const RECT& area) { return {area.left, area.top, area.right, area.bottom}; }

Json monitors() {
  std::vector<HMONITOR> found;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  Json list = Json::array();
  for (HMONITOR monitor : found) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) continue;
    UINT dpi_x = 0, dpi_y = 0;
    const bool has_dpi = SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y));
    list.push_back({{"device", utf8(info.szDevice)},
                    {"monitor", rect(info.rcMonitor)},
                    {"work", rect(info.rcWork)},
                    {"dpi", has_dpi ? Json(dpi_x) : Json()},
                    {"primary", (info.dwFlags & MONITORINFOF_PRIMARY) != 0}});
  }
  return list;
}

Json apps_use_light_theme() {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
    return Json();
  }
  return value;
}

}  // namespace

int wmain(int count, wchar_t** arguments) {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (count == 3) SetCursorPos(std::wcstol(arguments[1], nullptr, 10), std::wcstol(arguments[2], nullptr, 10));
  POINT cursor{};
  const Json answers = {{"monitors", monitors()},
                        {"cursor", GetCursorPos(&cursor) ? Json{cursor.x, cursor.y} : Json()},
                        {"apps_use_light_theme", apps_use_light_theme()}};
  std::printf("%s\n", answers.dump().c_str());
  return 0;
}
