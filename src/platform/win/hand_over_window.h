// The Win32 hand-over between copies: a named mutex decides which copy runs; the running copy
// keeps a hidden window that receives later copies' texts as WM_COPYDATA.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace mirobe::platform::win {

inline constexpr std::uintptr_t kHandOverData = 0x606;

// Called on the window's thread with the bytes of one hand-over, up to its first NUL.
using HandOverReceiver = std::function<void(std::span<const std::uint8_t> text)>;

struct HandOverNames {
  std::wstring mutex;         // identifier + "-sim"
  std::wstring window_class;  // identifier + "-sic"
  std::wstring window_name;   // identifier + "-siw"
};

HandOverNames hand_over_names(std::string_view identifier);

// What this process holds after start_single_instance; releases it (mutex, then window) when
// destroyed or on release().
class SingleInstanceHold {
 public:
  enum class Role {
    running_copy,  // owns the mutex and the hand-over window
    handed_over,   // another copy took the text; this process should end with 0
    unguarded,     // no mutex, or another copy holds it but made no window in time: run on, receiving nothing
  };

  SingleInstanceHold(Role role, void* mutex, void* window, std::string unguarded_because = {});
  SingleInstanceHold(const SingleInstanceHold&) = delete;
  SingleInstanceHold& operator=(const SingleInstanceHold&) = delete;
  ~SingleInstanceHold();

  Role role() const { return role_; }
  // Why an unguarded copy runs on its own.
  const std::string& unguarded_because() const { return unguarded_because_; }
  void* window() const { return window_; }
  // ReleaseMutex and CloseHandle on the mutex, DestroyWindow on the window (which frees the receiver).
  void release();

 private:
  Role role_;
  void* mutex_;
  void* window_;
  std::string unguarded_because_;
};

struct HandOverBounds {
  std::chrono::milliseconds starting_copy{5000};  // for the window of a copy that holds the mutex
  std::chrono::milliseconds answer{10000};        // for the running copy to take the text
};

// CreateMutexW(initial owner). When the name was taken, waits (up to the bound) for the running
// copy's window, or for the mutex to be given up, which makes this the running copy; sends `text`
// (which ends with its NUL) to the window and returns handed_over, or unguarded when the bound
// passed without either (or the mutex cannot be made). An error when the running copy does not
// take the text in time. The
// running copy registers the class and makes the hidden window that hands each message to `receiver`.
[[nodiscard]] Result<std::unique_ptr<SingleInstanceHold>> start_single_instance(std::string_view identifier,
                                                                                std::string_view text,
                                                                                HandOverReceiver receiver,
                                                                                HandOverBounds bounds = {});

// The window procedure's handling of one WM_COPYDATA record; 1 as its result in every case.
std::intptr_t handle_copy_data(std::uintptr_t data_tag, std::span<const std::uint8_t> bytes,
                               const HandOverReceiver& receiver);

}  // namespace mirobe::platform::win
