/*
 * Registers, checks and removes a link scheme for the current Windows user under
 * HKEY_CURRENT_USER\Software\Classes. Both registering and checking first derive the executable's
 * text through registered_executable_text, so the check compares against the same form the writer
 * uses. Writing goes through the RegistryAccess passed in, while reading and deleting call the
 * registry functions directly.
 */
#include "platform/win/url_scheme.h"

#include <windows.h>

#include "platform/base/wide_win.h"
#include "platform/win/verbatim_path.h"
#include "platform/win/executable_path.h"

namespace mirobe::platform::win {
namespace {

// A path relative to HKEY_CURRENT_USER; for scheme "x" it gives Software\Classes\x.
std::wstring scheme_key(std::string_view scheme) { return L"Software\\Classes\\" + to_wide(scheme); }

std::u16string_view as_utf16(std::wstring_view text) {
  return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

}  // namespace

// Fails only when the running executable's path cannot be found. Otherwise it goes through
// executable_text to UTF-8 and back to wide text.
Result<std::wstring> registered_executable_text() {
  auto path = current_executable_path();
  if (!path) return path.error();
  return to_wide(executable_text(as_utf16(*path)));
}

Status register_url_scheme(std::string_view scheme, std::string_view identifier, RegistryAccess& registry) {
  auto executable = registered_executable_text();
  if (!executable) return executable.error();
  return write_scheme_keys(registry, to_wide(scheme), to_wide(identifier), *executable);
}

Result<bool> is_url_scheme_registered(std::string_view scheme) {
  auto executable = registered_executable_text();
  if (!executable) return executable.error();
  const std::wstring key = scheme_key(scheme) + L"\\shell\\open\\command";
  DWORD bytes = 0;
  // The first call passes no buffer, only to learn the value's size in bytes; a missing key or
  // value means not registered rather than an error.
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return registry_error(hresult_from_code(status));
  // Leaves one wide character of spare room past the reported size; for example, 40 bytes give 21
  // characters, which is 42 bytes.
  std::wstring command(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(command.size() * sizeof(wchar_t));
  status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, command.data(), &bytes);
  if (status != ERROR_SUCCESS) return registry_error(hresult_from_code(status));
  // Cuts at the first null, since the buffer has spare room and the stored byte count includes the
  // terminator.
  command.resize(wcslen(command.c_str()));
  // Registered means exactly the quoted executable, a blank and a quoted %1; any other command,
  // even one for the same executable, gives false.
  return command == L"\"" + *executable + L"\" \"%1\"";
}

Status unregister_url_scheme(std::string_view scheme) {
  const std::wstring key = scheme_key(scheme);
  // RegDeleteTreeW removes the key with all its subkeys and values.
  const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return registry_error(hresult_from_code(status));
  return {};
}

}  // namespace mirobe::platform::win
