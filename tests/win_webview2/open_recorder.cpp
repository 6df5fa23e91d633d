// Stands in for the user's default browser in the tests' Wine prefix: registered as the handler
// of http and https links, it appends the address it was given to a file.
// Usage: open_recorder.exe <record-file> <address>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 3) return 2;
  FILE* record = _wfopen(arguments[1], L"ab");
  if (record == nullptr) return 3;
  char address[8192];
  const int length = WideCharToMultiByte(CP_UTF8, 0, arguments[2], -1, address, sizeof address, nullptr, nullptr);
  if (length > 1) std::fwrite(address, 1, static_cast<std::size_t>(length - 1), record);
  std::fputc('\n', record);
  std::fclose(record);
  return 0;
}
