/*
 * Writes the keys that register a link scheme for the current user, through a RegistryAccess so
 * that tests can replace the registry. write_scheme_keys opens the scheme key and its two subkeys
 * through an OpenKeys guard and sets their text values one by one. The guard closes the keys in
 * reverse order however the function returns. The system implementation maps registry status codes
 * to HRESULT values, and registry_error turns those back into a described error.
 */
#include "platform/win/registry.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/base/wide_win.h"

namespace mirobe::platform::win {
namespace {

// The data as the system gets it: UTF-16LE with the terminating NUL counted.
Status set_registry_text(HKEY key, std::wstring_view name, std::wstring_view data) {
  // The size includes the NUL and is computed in 64 bits; for example, "abc" takes (3 + 1) × 2 = 8
  // bytes. RegSetValueExW takes a DWORD, so a length of 2^32 or more is refused before the cast.
  const std::uint64_t bytes = (static_cast<std::uint64_t>(data.size()) + 1) * sizeof(wchar_t);
  if (const HResult refused = check_registry_data_length(bytes); refused != 0) return registry_error(refused);
  const std::wstring name_text(name);
  // Copying into std::wstring gives both the name and the data a terminating NUL, which a
  // wstring_view does not promise.
  const std::wstring data_text(data);
  const LSTATUS status = RegSetValueExW(key, name_text.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(data_text.c_str()), static_cast<DWORD>(bytes));
  if (status != ERROR_SUCCESS) return registry_error(hresult_from_code(status));
  return {};
}

class SystemRegistry final : public RegistryAccess {
 public:
  Result<KeyId> create_key(std::wstring_view sub_key) override {
    const std::wstring path(sub_key);
    HKEY key = nullptr;
    const LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return registry_error(hresult_from_code(status));
    // The HKEY handle travels as an integer KeyId and is cast back by set_text and close_key.
    return reinterpret_cast<KeyId>(key);
  }

  Status set_text(KeyId key, std::wstring_view name, std::wstring_view data) override {
    return set_registry_text(reinterpret_cast<HKEY>(key), name, data);
  }

  void close_key(KeyId key) override { RegCloseKey(reinterpret_cast<HKEY>(key)); }
};

// Closes the keys opened so far, the last one first, on every way out.
class OpenKeys {
 public:
  explicit OpenKeys(RegistryAccess& registry) : registry_(registry) {}
  OpenKeys(const OpenKeys&) = delete;
  OpenKeys& operator=(const OpenKeys&) = delete;
  ~OpenKeys() {
    for (auto key = keys_.rbegin(); key != keys_.rend(); ++key) registry_.close_key(*key);
  }

  Result<RegistryAccess::KeyId> create(std::wstring_view sub_key) {
    auto key = registry_.create_key(sub_key);
    // Only a key that opened is recorded, so the destructor never closes a failed one.
    if (key) keys_.push_back(*key);
    return key;
  }

 private:
  RegistryAccess& registry_;
  std::vector<RegistryAccess::KeyId> keys_;
};

}  // namespace

HResult hresult_from_code(std::int32_t code) {
  // Zero stays as success, and negative values are already HRESULTs. For example,
  // ERROR_ACCESS_DENIED, which is 5, becomes 0x80070005.
  if (code <= 0) return code;
  return static_cast<HResult>(0x80070000u | (static_cast<std::uint32_t>(code) & 0xFFFFu));
}

HResult check_registry_data_length(std::uint64_t bytes) {
  return bytes >= (std::uint64_t{1} << 32) ? kInvalidDataHResult : 0;
}

Error registry_error(HResult code) {
  char hex[16];
  // Sixteen bytes hold "0x", eight hex digits and the NUL.
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  const auto bits = static_cast<std::uint32_t>(code);
  // An HRESULT built from a Win32 code is unwrapped to its low 16 bits to look up the system text;
  // any other value is looked up as it is.
  const unsigned long system_code = (bits & 0xFFFF0000u) == 0x80070000u ? bits & 0xFFFFu : bits;
  return make_error(std::string("HRESULT ") + hex + ": " + system_error_text(system_code));
}

RegistryAccess& system_registry() {
  // One stateless instance for the process, created on first use.
  static SystemRegistry registry;
  return registry;
}

Status write_scheme_keys(RegistryAccess& registry, std::wstring_view scheme, std::wstring_view identifier,
                         std::wstring_view executable) {
  const std::wstring scheme_key = L"Software\\Classes\\" + std::wstring(scheme);
  OpenKeys keys(registry);

  auto scheme_entry = keys.create(scheme_key);
  if (!scheme_entry) return scheme_entry.error();
  // The default value describes the key; for example, identifier "app" gives "URL:app protocol".
  // The empty "URL Protocol" value marks the key as a link scheme for the shell.
  if (auto set = registry.set_text(*scheme_entry, L"", L"URL:" + std::wstring(identifier) + L" protocol"); !set) {
    return set;
  }
  if (auto set = registry.set_text(*scheme_entry, L"URL Protocol", L""); !set) return set;

  auto icon = keys.create(scheme_key + L"\\DefaultIcon");
  if (!icon) return icon.error();
  // The executable text followed by ",0", the first icon resource in that file.
  if (auto set = registry.set_text(*icon, L"", std::wstring(executable) + L",0"); !set) return set;

  auto command = keys.create(scheme_key + L"\\shell\\open\\command");
  if (!command) return command.error();
  // The executable and "%1" are each put in quotes so that spaces in either stay within one
  // argument. This last write's status is the function's result.
  return registry.set_text(*command, L"", L"\"" + std::wstring(executable) + L"\" \"%1\"");
}

}  // namespace mirobe::platform::win
