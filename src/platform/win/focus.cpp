#include "platform/win/focus.h"

#include <windows.h>

namespace mirobe::platform::win {
namespace {

// The key's scan code and the extended-key flag; the second input also releases the key.
void tap_left_alt() {
  INPUT inputs[2]{};
  const WORD scan = static_cast<WORD>(MapVirtualKeyW(VK_LMENU, MAPVK_VK_TO_VSC));
  for (INPUT& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_LMENU;
    input.ki.wScan = scan;
    input.ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
  }
  inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
  SendInput(2, inputs, sizeof(INPUT));
}

}  // namespace

FocusSystem system_focus() {
  return {
      [](void* window) { return IsWindowVisible(static_cast<HWND>(window)) != FALSE; },
      [](void* window) { return IsIconic(static_cast<HWND>(window)) != FALSE; },
      []() -> void* { return GetForegroundWindow(); },
      [](void* window) { return SetForegroundWindow(static_cast<HWND>(window)) != FALSE; },
      tap_left_alt,
  };
}

Status focus_window(void* window, const FocusSystem& system) {
  if (!system.is_visible(window) || system.is_minimised(window) || system.foreground_window() == window) return {};
  if (system.set_foreground(window)) return {};
  // Windows lets a process take the foreground after a key event of its own.
  system.tap_alt_key();
  if (system.set_foreground(window)) return {};
  return make_error("Windows refused to bring the window to the foreground");
}

}  // namespace mirobe::platform::win
