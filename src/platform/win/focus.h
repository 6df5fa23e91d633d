// Bringing a top-level window to the foreground, as a Win32 window backend does it.
#pragma once

#include <functional>

#include "platform/base/result.h"

namespace mirobe::platform::win {

// The system calls focusing needs; real ones by default, replaceable in tests.
struct FocusSystem {
  std::function<bool(void* window)> is_visible;
  std::function<bool(void* window)> is_minimised;
  std::function<void*()> foreground_window;
  std::function<bool(void* window)> set_foreground;
  // Synthesises a press and a release of the left Alt key.
  std::function<void()> tap_alt_key;
};

FocusSystem system_focus();

// Acts only on a visible, non-minimised window that is not the foreground one: SetForegroundWindow,
// and if Windows refuses, a tap of the left Alt key and a second try. An error when both are refused.
[[nodiscard]] Status focus_window(void* window, const FocusSystem& system = system_focus());

}  // namespace mirobe::platform::win
