/*
 * Uses a named mutex to decide whether this process is the running copy, and passes a text from
 * later copies to it. start_single_instance creates the mutex as its initial owner. A copy that
 * finds the name taken looks for the running copy's hidden window and sends it the text as
 * WM_COPYDATA, or waits for the mutex to be freed. The running copy makes that window, whose
 * procedure keeps a heap-allocated receiver in GWLP_USERDATA from WM_CREATE until WM_DESTROY
 * deletes it. SingleInstanceHold keeps the mutex and window handles and frees them when released
 * or destroyed.
 */
#include "platform/win/hand_over_window.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/base/wide_win.h"

namespace mirobe::platform::win {
namespace {

// The receiver on its way into WM_CREATE; still set afterwards only if the window never got it.
thread_local HandOverReceiver* pending_receiver = nullptr;

LRESULT CALLBACK hand_over_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      // The receiver passed as CreateWindowExW's last argument arrives in lpCreateParams and is
      // stored so that later messages can find it. Clearing pending_receiver tells
      // create_hand_over_window that the window now owns it.
      auto* receiver = static_cast<HandOverReceiver*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(receiver));
      if (pending_receiver == receiver) pending_receiver = nullptr;
      return 0;
    }
    case WM_COPYDATA: {
      const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      const auto* receiver = reinterpret_cast<const HandOverReceiver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      // A null record or a missing receiver is skipped, and the message is still answered with 1.
      if (record == nullptr || receiver == nullptr) return 1;
      const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(record->lpData),
                                                record->lpData != nullptr ? record->cbData : 0);
      return handle_copy_data(record->dwData, bytes, *receiver);
    }
    case WM_DESTROY: {
      // The window owns the receiver, so destroying the window frees it. The zeroed slot makes any
      // later message find no receiver.
      delete reinterpret_cast<HandOverReceiver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

HWND create_hand_over_window(const HandOverNames& names, HandOverReceiver receiver) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = hand_over_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = names.window_class.c_str();
  RegisterClassExW(&window_class);

  auto* owned = new HandOverReceiver(std::move(receiver));
  // pending_receiver is thread_local and is set just before creation. WM_CREATE runs on this
  // thread inside CreateWindowExW, so it can clear it to mark the hand-off.
  pending_receiver = owned;
  HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_TOOLWINDOW,
                                names.window_class.c_str(), names.window_name.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr,
                                instance, owned);
  if (pending_receiver != nullptr) delete pending_receiver;  // the window never took it
  pending_receiver = nullptr;
  // Visible to the message system, never drawn and never in the taskbar.
  if (window != nullptr) SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
  return window;
}

enum class Sent { taken, window_gone };

std::string duration_text(std::chrono::milliseconds bound) {
  // Whole seconds are shown as seconds: 5000 ms gives "5 s", while 1500 ms stays "1500 ms".
  return bound.count() % 1000 == 0 ? std::to_string(bound.count() / 1000) + " s"
                                   : std::to_string(bound.count()) + " ms";
}

// Returns once the running copy has handled the message, or fails when it does not within the bound.
Result<Sent> send_to_running_copy(HWND window, std::string_view text, std::chrono::milliseconds bound) {
  COPYDATASTRUCT record{};
  // The tag lets the receiving procedure tell hand-overs apart from other WM_COPYDATA messages.
  record.dwData = kHandOverData;
  // Counts the view's bytes; handle_copy_data ends the text at its first NUL, so a trailing NUL in
  // the view is cut there.
  record.cbData = static_cast<DWORD>(text.size());
  record.lpData = const_cast<char*>(text.data());
  DWORD_PTR result = 0;
  // SMTO_NORMAL waits for the reply for up to the bound; a zero return means a timeout or a
  // failure.
  if (SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record), SMTO_NORMAL,
                          static_cast<UINT>(bound.count()), &result) != 0) {
    return Sent::taken;
  }
  const DWORD error = GetLastError();
  if (!IsWindow(window)) return Sent::window_gone;  // the running copy is closing
  // A timeout may come with ERROR_TIMEOUT or with no error code at all, so both are read as the
  // running copy not answering in time.
  if (error == ERROR_TIMEOUT || error == 0) {
    return make_error("the running copy did not take the hand-over within " + duration_text(bound));
  }
  return make_error("cannot hand over to the running copy: " + system_error_text(error));
}

}  // namespace

HandOverNames hand_over_names(std::string_view identifier) {
  const std::wstring base = to_wide(identifier);
  // For example, "app" gives mutex "app-sim", class "app-sic" and window name "app-siw". Every
  // copy with the same identifier derives the same names.
  return {base + L"-sim", base + L"-sic", base + L"-siw"};
}

std::intptr_t handle_copy_data(std::uintptr_t data_tag, std::span<const std::uint8_t> bytes,
                               const HandOverReceiver& receiver) {
  // Messages with other tags are ignored but still answered with 1.
  if (data_tag != kHandOverData) return 1;
  // The text ends at its first NUL; the record's size only bounds the search.
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  // With no NUL, the whole span is passed; with a leading NUL, an empty span is passed.
  receiver(bytes.subspan(0, static_cast<std::size_t>(end - bytes.begin())));
  return 1;
}

SingleInstanceHold::SingleInstanceHold(Role role, void* mutex, void* window, std::string unguarded_because)
    : role_(role), mutex_(mutex), window_(window), unguarded_because_(std::move(unguarded_because)) {}

SingleInstanceHold::~SingleInstanceHold() { release(); }

void SingleInstanceHold::release() {
  if (mutex_ != nullptr) {
    // Only the running copy owns the mutex. A handed-over or unguarded copy holds a handle without
    // ownership, so it only closes it.
    if (role_ == Role::running_copy) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
    mutex_ = nullptr;
  }
  if (window_ != nullptr) {
    // DestroyWindow sends WM_DESTROY, which deletes the receiver. It has to run on the thread that
    // created the window.
    DestroyWindow(static_cast<HWND>(window_));
    window_ = nullptr;
  }
}

Result<std::unique_ptr<SingleInstanceHold>> start_single_instance(std::string_view identifier, std::string_view text,
                                                                  HandOverReceiver receiver, HandOverBounds bounds) {
  using Role = SingleInstanceHold::Role;
  using Clock = std::chrono::steady_clock;
  const HandOverNames names = hand_over_names(identifier);
  // TRUE asks for initial ownership, which is granted only when this call creates the mutex.
  // GetLastError is read at once to tell the two cases apart.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
  const DWORD error = GetLastError();
  if (mutex == nullptr) {
    return std::make_unique<SingleInstanceHold>(Role::unguarded, nullptr, nullptr,
                                                "cannot create the single-instance mutex: " + system_error_text(error));
  }

  if (error == ERROR_ALREADY_EXISTS) {
    // The copy that holds the name may still be starting: its window comes a moment after the
    // mutex. A copy that ends gives the mutex up (or abandons it), and this one then runs.
    constexpr DWORD kLookAgain = 10;  // ms
    // The deadline covers the whole wait and is counted from the first look.
    const auto deadline = Clock::now() + bounds.starting_copy;
    for (;;) {
      // FindWindowW must match both the class and the window name.
      if (HWND running = FindWindowW(names.window_class.c_str(), names.window_name.c_str())) {
        auto sent = send_to_running_copy(running, text, bounds.answer);
        if (!sent) {
          CloseHandle(mutex);
          // A refusal or timeout from the running copy is an error, and the handle is closed first
          // because no hold is returned.
          return sent.error();
        }
        // window_gone falls through to the wait on the mutex, which a closing copy frees.
        if (*sent == Sent::taken) return std::make_unique<SingleInstanceHold>(Role::handed_over, mutex, nullptr);
      }
      // The 10 ms wait is also the pause between looks for the window. WAIT_ABANDONED grants
      // ownership too, after a copy ended without releasing the mutex.
      const DWORD waited = WaitForSingleObject(mutex, kLookAgain);
      if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) break;
      if (Clock::now() >= deadline) {
        return std::make_unique<SingleInstanceHold>(
            Role::unguarded, mutex, nullptr,
            "another copy holds the single-instance mutex but made no hand-over window within " +
                duration_text(bounds.starting_copy));
      }
    }
  }
  // Reached by the mutex's creator and by a copy that acquired it during the wait; both own the
  // mutex, which release() later frees.
  HWND window = create_hand_over_window(names, std::move(receiver));
  return std::make_unique<SingleInstanceHold>(Role::running_copy, mutex, window);
}

}  // namespace mirobe::platform::win
