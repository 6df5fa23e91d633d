// Logical and physical pixels: one logical pixel is one physical pixel at 96 DPI.
#pragma once

#include <windows.h>

namespace mirobe::platform::webview2 {

// Per-monitor awareness (version 2 where the system has it), so sizes are the monitors' own.
void become_dpi_aware();
// A monitor's effective DPI (the system DPI where the system cannot tell per monitor).
UINT monitor_dpi(HMONITOR monitor);
// The primary monitor's DPI.
UINT primary_monitor_dpi();
// The DPI of the monitor a window is on.
UINT window_dpi(HWND window);
// The outer size of a window with these styles whose client area is width × height at `dpi`.
SIZE outer_size(int width, int height, DWORD style, DWORD extended_style, UINT dpi);
// Logical to physical at `dpi`, rounded.
int physical(double logical, UINT dpi);

}  // namespace mirobe::platform::webview2
