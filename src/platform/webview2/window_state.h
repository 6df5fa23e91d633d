// What Win32 tells of a window, of the monitors around it and of the pointer, as the toolkit
// layer's records hold them: positions and sizes in physical pixels of the virtual screen.
#pragma once

#include <windows.h>

#include <string>

#include "platform/shell/backend.h"

namespace mirobe::platform::webview2 {

// The window's flags (from its styles, its system menu and its placement), geometry, scale,
// title and the user's app theme.
WindowState read_window_state(HWND window);
// Every monitor, in the system's order, and the pointer's position when the system tells it.
ScreenState read_screen();
// "dark" when the user's app theme setting asks apps to be dark, else "light". Read at each call,
// so a change of the setting is answered from the next call on.
std::string app_theme();

}  // namespace mirobe::platform::webview2
