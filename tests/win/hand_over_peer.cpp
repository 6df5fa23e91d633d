// A copy of a program that guards itself with the hand-over mutex and window, for the hand-over
// tests. "serve <identifier> <file> <count>" becomes the running copy and appends each received
// text to the file, ending after <count> texts; "start <identifier> [args...]" starts like a
// later copy would and exits 0 after handing over, 3 as running copy, 4 without a window;
// "hold <identifier> <ms>" holds the mutex without a window for that long, then ends with 0.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/base/process.h"
#include "platform/base/wide_win.h"
#include "platform/win/hand_over_window.h"

namespace {

using mirobe::platform::win::SingleInstanceHold;

std::string hand_over_text() {
  const auto arguments = mirobe::process_arguments();
  std::string text = mirobe::current_working_directory();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The peer's own mode and identifier are not what a program copy would forward.
    if (i == 1 || i == 2) continue;
    text += "|" + arguments[i];
  }
  text.push_back('\0');
  return text;
}

int serve(const std::string& identifier, const std::wstring& file, int count) {
  int received = 0;
  auto hold = mirobe::platform::win::start_single_instance(identifier, hand_over_text(),
                                                           [&](std::span<const std::uint8_t> bytes) {
                                                             FILE* out = _wfopen(file.c_str(), L"ab");
                                                             if (out != nullptr) {
                                                               std::fwrite(bytes.data(), 1, bytes.size(), out);
                                                               std::fputc('\n', out);
                                                               std::fclose(out);
                                                             }
                                                             if (++received == count) PostQuitMessage(0);
                                                           });
  if (!hold || (*hold)->role() != SingleInstanceHold::Role::running_copy) return 5;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  (*hold)->release();
  return 0;
}

int start(const std::string& identifier) {
  auto hold = mirobe::platform::win::start_single_instance(identifier, hand_over_text(), [](auto) {});
  if (!hold) return 6;
  switch ((*hold)->role()) {
    case SingleInstanceHold::Role::handed_over:
      mirobe::exit_process(0);
    case SingleInstanceHold::Role::running_copy:
      return 3;
    case SingleInstanceHold::Role::unguarded:
      return 4;
  }
  return 7;
}

}  // namespace

int main() {
  const auto arguments = mirobe::process_arguments();
  if (arguments.size() >= 5 && arguments[1] == "serve") {
    return serve(arguments[2], mirobe::to_wide(arguments[3]), std::stoi(arguments[4]));
  }
  if (arguments.size() >= 3 && arguments[1] == "start") return start(arguments[2]);
  if (arguments.size() >= 4 && arguments[1] == "hold") {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, mirobe::to_wide(arguments[2] + "-sim").c_str());
    Sleep(static_cast<DWORD>(std::stoul(arguments[3])));
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
  }
  return 2;
}
