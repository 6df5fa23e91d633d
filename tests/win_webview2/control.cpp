// The control channel: a TCP connection to the test (127.0.0.1, the port in the environment
// variable MIROBE_WEBVIEW2_DOUBLE_PORT), one JSON text per line each way. A reader thread takes
// the test's commands; each runs on the engine's thread, as the engine raises its events there.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "double.h"
#include "web_view.h"

namespace mirobe::webview2_double {
namespace {

// Lets a test drive the WebView2 double and read back its state. start_control_channel creates a
// message-only window owned by its calling thread; queued tasks run on that thread when kRunTasks
// arrives. If the port variable is set, it then connects and starts a detached reader, which
// parses each line and queues it through post_to_engine_thread. Replies and events go out through
// send_line, which holds the same lock as the queue, so lines from different threads do not
// interleave. record accumulates calls, which the state command reports.
constexpr UINT kRunTasks = WM_APP + 7;

// Guards tasks and channel, and serializes whole-line sends.
std::mutex lock;
std::deque<std::function<void()>> tasks;
HWND engine_window = nullptr;
// Stays INVALID_SOCKET until connect succeeds; until then send_line drops every message.
SOCKET channel = INVALID_SOCKET;
// Each entry is the details object passed to record, with its "call" name added.
Json calls = Json::array();

void send_line(const Json& message) {
  // The newline ends each message, matching the one-JSON-text-per-line framing.
  const std::string line = message.dump() + "\n";
  std::lock_guard guard(lock);
  if (channel == INVALID_SOCKET) return;
  send(channel, line.data(), static_cast<int>(line.size()), 0);
}

void reply(const Json& command, Json result) {
  // Echoes the command's id, or 0 if it has none, so the test can pair reply with command.
  send_line({{"id", command.value("id", 0)}, {"result", std::move(result)}});
}

std::string window_text(HWND window) {
  wchar_t title[512] = {};
  // Titles longer than 511 units are cut, since the buffer keeps room for the null.
  GetWindowTextW(window, title, 512);
  return utf8(title);
}

// The window the shell gave its web view: title, client size, the smallest size it allows, its
// rectangle and styles, and its icon's pixels (RGBA, rows from the top).
Json window_record(HWND window) {
  RECT client{}, outer{};
  GetClientRect(window, &client);
  GetWindowRect(window, &outer);
  MINMAXINFO limits{};
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  // The frame is the outer size minus the client size; min_client subtracts it from the minimum
  // track size to give client terms. Example: outer 816, client 800, minimum 416 gives 400.
  const int frame_width = (outer.right - outer.left) - client.right;
  const int frame_height = (outer.bottom - outer.top) - client.bottom;
  Json record = {{"title", window_text(window)},
                 {"client", {client.right, client.bottom}},
                 {"min_client", {limits.ptMinTrackSize.x - frame_width, limits.ptMinTrackSize.y - frame_height}},
                 {"visible", IsWindowVisible(window) != FALSE},
                 {"rect", {outer.left, outer.top, outer.right, outer.bottom}},
                 {"style", static_cast<unsigned>(GetWindowLongW(window, GWL_STYLE))},
                 {"extended_style", static_cast<unsigned>(GetWindowLongW(window, GWL_EXSTYLE))}};
  // A window without a big icon gets no "icon" key in its record.
  HICON icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0));
  ICONINFO info{};
  if (icon != nullptr && GetIconInfo(icon, &info)) {
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = bitmap.bmWidth;
    // A negative height asks GetDIBits for rows from the top.
    format.bmiHeader.biHeight = -bitmap.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    // 4 bytes per pixel at 32 bits, so rows need no padding.
    std::string pixels(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4, '\0');
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // GetDIBits gives bytes in blue, green, red order; swapping bytes 0 and 2 of each pixel yields
    // RGBA.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    std::string hex;
    static const char kDigits[] = "0123456789abcdef";
    // Two lowercase digits per byte, high nibble first, e.g. 0xA7 gives "a7".
    for (const char byte : pixels) {
      hex.push_back(kDigits[static_cast<unsigned char>(byte) >> 4]);
      hex.push_back(kDigits[static_cast<unsigned char>(byte) & 15]);
    }
    record["icon"] = {{"width", bitmap.bmWidth}, {"height", bitmap.bmHeight}, {"rgba_hex", hex}};
    // GetIconInfo makes bitmaps the caller must delete.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  return record;
}

// Changes the shell's window as the user or another program could: its styles, its place above
// other windows, its system menu's Close item, its rectangle. Answers the window's record.
Json change_window(HWND window, const Json& command) {
  constexpr UINT kKeep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
  if (command.contains("style")) {
    SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(command["style"].get<unsigned>()));
    // SWP_FRAMECHANGED makes the new style take effect, while kKeep leaves position, size, z-order
    // and activation untouched.
    SetWindowPos(window, nullptr, 0, 0, 0, 0, kKeep | SWP_FRAMECHANGED);
  }
  if (command.contains("topmost")) {
    SetWindowPos(window, command["topmost"].get<bool>() ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  if (command.contains("close_enabled")) {
    // FALSE returns the window's current menu copy instead of resetting it.
    EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE,
                   MF_BYCOMMAND | (command["close_enabled"].get<bool>() ? MF_ENABLED : MF_GRAYED));
  }
  if (command.contains("rect")) {
    const Json& area = command["rect"];
    // [left, top, right, bottom] becomes position and size, e.g. [10, 20, 810, 620] gives 800×600
    // at (10, 20).
    const int left = area[0], top = area[1], right = area[2], bottom = area[3];
    SetWindowPos(window, nullptr, left, top, right - left, bottom - top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Each key is optional; present keys are applied in this order, and the answer is the record
  // after all of them.
  return window_record(window);
}

std::vector<Header> headers_of(const Json& command) {
  std::vector<Header> headers;
  const auto found = command.find("headers");
  // A missing or non-object "headers" gives no headers; non-string values are skipped.
  if (found == command.end() || !found->is_object()) return headers;
  for (auto each = found->begin(); each != found->end(); ++each) {
    if (each->is_string()) headers.push_back({each.key(), each->get<std::string>()});
  }
  return headers;
}

void run_command(const Json& command) {
  const std::string name = command.value("command", "");
  WebView* web_view = current_web_view();
  // state, close_window and change_window work before any web view exists; every later command
  // needs one.
  if (name == "state") {
    Json state = {{"environment", environment_record()}, {"calls", calls}, {"created_windows", window_creations()}};
    if (web_view != nullptr) state["web_view"] = web_view->state();
    if (Controller* controller = current_controller()) {
      state["controller"] = controller->state();
      // The controller keeps its parent window as an integer, which is turned back into a handle
      // here.
      const HWND parent = reinterpret_cast<HWND>(controller->state()["parent"].get<std::uintptr_t>());
      if (IsWindow(parent)) state["window"] = window_record(parent);
    }
    reply(command, state);
    return;
  }
  if (name == "close_window") {
    // As the user closing the window: the shell's window ends, and with it the program.
    Controller* controller = current_controller();
    const HWND parent =
        controller != nullptr ? reinterpret_cast<HWND>(controller->state()["parent"].get<std::uintptr_t>()) : nullptr;
    // PostMessageW only queues WM_CLOSE, so the reply goes out before the window handles it;
    // "closing" is true only if the post succeeded.
    reply(command, {{"closing", parent != nullptr && PostMessageW(parent, WM_CLOSE, 0, 0) != FALSE}});
    return;
  }
  if (name == "change_window") {
    Controller* controller = current_controller();
    const HWND parent =
        controller != nullptr ? reinterpret_cast<HWND>(controller->state()["parent"].get<std::uintptr_t>()) : nullptr;
    reply(command, IsWindow(parent) ? change_window(parent, command) : Json{{"error", "no window yet"}});
    return;
  }
  if (web_view == nullptr) {
    reply(command, {{"error", "no web view yet"}});
    return;
  }
  if (name == "navigate") {
    reply(command, web_view->navigate(command.at("uri"), command.value("user_initiated", true)));
  } else if (name == "request") {
    // The request's id tags the "answered" event, so the test can pair a late answer with this
    // command.
    const int id = command.value("id", 0);
    const bool at_once =
        web_view->request(command.at("uri"), command.value("method", "GET"), headers_of(command),
                          command.value("body", ""), [id](Response* response) {
                            send_line({{"event", "answered"},
                                       {"request", id},
                                       {"response", response != nullptr ? response->describe() : Json()}});
                          });
    reply(command, {{"answered_at_once", at_once}});
  } else if (name == "request_many") {
    // Many requests at once, as a page repeating a call; what the shell answered at once, counted
    // (an answer that comes later is not counted).
    struct Tally {
      Json statuses = Json::object();
      int cross_origin_headers = 0;
    };
    // Callbacks hold only a weak pointer. Once this command's reply is built and the tally is
    // freed, later answers find nothing and go uncounted. Example: count 3 with two immediate 200
    // answers gives answered_at_once 2 and statuses {"200": 2}.
    auto tally = std::make_shared<Tally>();
    int answered_at_once = 0;
    const int count = command.value("count", 1);
    for (int i = 0; i < count; ++i) {
      const bool at_once = web_view->request(
          command.at("uri"), command.value("method", "GET"), headers_of(command), command.value("body", ""),
          [weak = std::weak_ptr<Tally>(tally)](Response* response) {
            const auto counted = weak.lock();
            if (!counted) return;
            const Json described = response != nullptr ? response->describe() : Json();
            // Statuses are keyed as strings because JSON object keys are strings; "none" marks a
            // null response.
            const std::string status = described.is_null() ? "none" : std::to_string(described["status"].get<int>());
            counted->statuses[status] = counted->statuses.value(status, 0) + 1;
            for (const auto& header : described.value("headers", Json::array())) {
              // Headers are [name, value] pairs; every name beginning with Access-Control- is
              // counted.
              if (header[0].get<std::string>().starts_with("Access-Control-")) ++counted->cross_origin_headers;
            }
          });
      answered_at_once += at_once ? 1 : 0;
    }
    reply(command, {{"answered_at_once", answered_at_once},
                    {"statuses", tally->statuses},
                    {"cross_origin_headers", tally->cross_origin_headers}});
  } else if (name == "frame_navigate") {
    reply(command, web_view->frame_navigate(command.at("uri")));
  } else if (name == "process_failed") {
    web_view->process_failed(command.at("kind").get<int>());
    reply(command, Json::object());
  } else if (name == "download") {
    reply(command, web_view->download(command.at("file_name"), command.value("content", ""),
                                      command.value("interrupted", false)));
  } else if (name == "new_window") {
    reply(command, web_view->new_window(command.at("uri")));
  } else {
    reply(command, {{"error", "unknown command " + name}});
  }
}

void run_tasks() {
  std::deque<std::function<void()>> ready;
  {
    std::lock_guard guard(lock);
    // Tasks are taken under the lock but run outside it, so a task can queue further tasks without
    // locking the mutex twice.
    ready.swap(tasks);
  }
  for (auto& task : ready) task();
}

LRESULT CALLBACK engine_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTasks) {
    // One message runs everything queued so far, so a later message may find the queue empty.
    run_tasks();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void read_commands(SOCKET socket) {
  std::string pending;
  char buffer[65536];
  for (;;) {
    const int got = recv(socket, buffer, sizeof buffer, 0);
    // 0 means the test closed the connection, a negative value an error; either way the reader
    // ends.
    if (got <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(got));
    // One recv may hold part of a line or several lines; what follows the last newline waits in
    // pending.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      // The false argument turns off parse exceptions, so a malformed line does not throw on the
      // reader thread.
      Json command = Json::parse(pending.substr(0, end), nullptr, false);
      pending.erase(0, end + 1);
      post_to_engine_thread([command] { run_command(command); });
    }
  }
}

}  // namespace

void start_control_channel() {
  WNDCLASSW definition{};
  definition.lpfnWndProc = engine_procedure;
  definition.hInstance = GetModuleHandleW(nullptr);
  definition.lpszClassName = L"MirobeWebView2Double";
  RegisterClassW(&definition);
  // The window is message-only and never shown. It is created before the port check, so posting
  // tasks works even without a channel.
  engine_window = CreateWindowExW(0, definition.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  definition.hInstance, nullptr);
  char port[16] = {};
  // Without the variable the double runs with no channel, and send_line drops everything.
  if (GetEnvironmentVariableA("MIROBE_WEBVIEW2_DOUBLE_PORT", port, sizeof port) == 0) return;
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // atoi gives 0 for text that is not a number.
  address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "webview2 double: no control channel on port %s\n", port);
    closesocket(socket);
    return;
  }
  {
    std::lock_guard guard(lock);
    // Set under the lock, since send_line reads channel from both threads.
    channel = socket;
  }
  send_line({{"event", "hello"}, {"process", GetCurrentProcessId()}});
  // Detached, so the reader lives as long as the process or until the connection ends.
  std::thread(read_commands, socket).detach();
}

void post_to_engine_thread(std::function<void()> task) {
  {
    std::lock_guard guard(lock);
    tasks.push_back(std::move(task));
  }
  // Posted after the lock is released; the window's owning thread runs the queue.
  PostMessageW(engine_window, kRunTasks, 0, 0);
}

void record(const std::string& call, Json details) {
  // Any "call" key already in details is overwritten.
  details["call"] = call;
  calls.push_back(details);
}

void report_event(Json event) { send_line(event); }

HRESULT unimplemented(const char* interface_name, const char* method) {
  const std::string call = std::string(interface_name) + "::" + method;
  std::fprintf(stderr, "webview2 double: unimplemented %s\n", call.c_str());
  std::fflush(stderr);
  send_line({{"event", "unimplemented"}, {"call", call}});
  // A gap in the double must not pass as success.
  TerminateProcess(GetCurrentProcess(), 86);
  // TerminateProcess on the current process does not return on success; the loop still keeps the
  // function from ever returning a result.
  for (;;) {
  }
}

}  // namespace mirobe::webview2_double
