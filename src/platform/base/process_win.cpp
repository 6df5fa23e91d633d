/*
 * Windows editions of the process primitives, built on Win32 wide-character calls with conversion
 * to and from UTF-8. Optional system functions are looked up once at run time and skipped when
 * absent. The main thread's id is kept in an atomic that record_main_thread can reset.
 */
#include <windows.h>
#include <shellapi.h>

#include <atomic>

#include "process.h"
#include "wide_win.h"

namespace mirobe {
namespace {

thread_local std::string thread_name;

// Static initialisation runs on the main thread; the runtime entry records it again explicitly.
std::atomic<DWORD> main_thread_id{GetCurrentThreadId()};

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Looked up at run time: systems before Windows 10 1607 lack it.
SetThreadDescriptionFunction thread_description_function() {
  // Looked up once. When the function is absent it is nullptr, and set_current_thread_name then
  // keeps the name only in thread_name.
  static const auto function = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
    return reinterpret_cast<SetThreadDescriptionFunction>(reinterpret_cast<void*>(found));
  }();
  return function;
}

}  // namespace

// Overrides the id captured during static initialisation with the calling thread's id.
void record_main_thread() { main_thread_id = GetCurrentThreadId(); }

void write_stderr(std::string_view text) {
  HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
  while (!text.empty()) {
    // WriteFile takes a DWORD length, so each call writes at most 64 KiB. The loop stops on a
    // failure or when nothing was written.
    const DWORD chunk = text.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(text.size());
    DWORD written = 0;
    if (!WriteFile(stream, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

void exit_process(int code) { ExitProcess(static_cast<UINT>(code)); }

bool is_main_thread() { return GetCurrentThreadId() == main_thread_id; }

std::string current_thread_name() {
  if (!thread_name.empty()) return thread_name;
  return is_main_thread() ? "main" : "<unnamed>";
}

void set_current_thread_name(std::string_view name) {
  thread_name = std::string(name);
  if (auto describe = thread_description_function()) {
    // The HRESULT is ignored; reports read the name from thread_name either way.
    [[maybe_unused]] const HRESULT described = describe(GetCurrentThread(), to_wide(thread_name).c_str());
  }
}

std::vector<std::string> process_arguments() {
  int count = 0;
  // CommandLineToArgvW splits the command line by the Windows quoting rules. Its array is released
  // with LocalFree, and a null result gives an empty list.
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (list == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(to_utf8(list[i]));
  LocalFree(list);
  return arguments;
}

std::string current_working_directory() {
  // A call with size 0 returns the length the buffer needs, terminator included. The second call
  // returns the length without the terminator, so any length not below needed means the buffer no
  // longer fits, and that gives the empty text.
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return {};
  std::wstring buffer(needed, L'\0');
  const DWORD length = GetCurrentDirectoryW(needed, buffer.data());
  if (length == 0 || length >= needed) return {};
  buffer.resize(length);
  return is_valid_utf16(buffer) ? to_utf8(buffer) : std::string();
}

bool fill_random(std::span<std::uint8_t> buffer) {
  // ProcessPrng where the system has it; RtlGenRandom (SystemFunction036) on older systems.
  using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);
  using RtlGenRandomFunction = BOOLEAN(WINAPI*)(PVOID, ULONG);
  // Looked up once. When ProcessPrng exists, a single call fills the whole buffer and the older
  // fallback is never loaded.
  static const auto process_prng = [] {
    HMODULE module = LoadLibraryW(L"bcryptprimitives.dll");
    FARPROC found = module != nullptr ? GetProcAddress(module, "ProcessPrng") : nullptr;
    return reinterpret_cast<ProcessPrngFunction>(reinterpret_cast<void*>(found));
  }();
  if (process_prng != nullptr) return process_prng(buffer.data(), buffer.size()) != FALSE;
  static const auto gen_random = [] {
    HMODULE module = LoadLibraryW(L"advapi32.dll");
    FARPROC found = module != nullptr ? GetProcAddress(module, "SystemFunction036") : nullptr;
    return reinterpret_cast<RtlGenRandomFunction>(reinterpret_cast<void*>(found));
  }();
  if (gen_random == nullptr) return false;
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // The fallback takes a ULONG length, so the buffer is filled in chunks of at most 64 KiB. For
    // example, 150000 bytes take chunks of 65536, 65536 and 18928.
    const ULONG chunk = buffer.size() - filled > 0x10000 ? 0x10000 : static_cast<ULONG>(buffer.size() - filled);
    if (!gen_random(buffer.data() + filled, chunk)) return false;
    filled += chunk;
  }
  return true;
}

}  // namespace mirobe
