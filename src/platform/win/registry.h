// The link-scheme keys under HKEY_CURRENT_USER\Software\Classes, written step by step so that a
// failing step leaves what the earlier steps wrote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace mirobe::platform::win {

using HResult = std::int32_t;

inline constexpr HResult kInvalidDataHResult = static_cast<HResult>(0x8007000D);

// A positive system error code c becomes 0x80070000 | (c & 0xFFFF); zero and negative stay.
HResult hresult_from_code(std::int32_t code);
// kInvalidDataHResult for a data length of 2^32 bytes or more, else 0.
HResult check_registry_data_length(std::uint64_t bytes);
// "HRESULT 0x8007xxxx: <the system's text>"; registry failures carry this description.
Error registry_error(HResult code);

// The registry operations the registration needs, so a test can make any step fail.
class RegistryAccess {
 public:
  using KeyId = std::uintptr_t;
  virtual ~RegistryAccess() = default;
  // Creates or opens HKEY_CURRENT_USER\<sub_key> for reading and writing.
  [[nodiscard]] virtual Result<KeyId> create_key(std::wstring_view sub_key) = 0;
  // Sets a REG_SZ value; an empty name is the key's default value.
  [[nodiscard]] virtual Status set_text(KeyId key, std::wstring_view name, std::wstring_view data) = 0;
  virtual void close_key(KeyId key) = 0;
};

// The system registry, through RegCreateKeyExW, RegSetValueExW and RegCloseKey.
RegistryAccess& system_registry();

// Writes K = Software\Classes\<scheme> with its description and "URL Protocol", then
// K\DefaultIcon and K\shell\open\command for the executable text; stops at the first failing
// step, closing what it opened (command, icon, then scheme key).
[[nodiscard]] Status write_scheme_keys(RegistryAccess& registry, std::wstring_view scheme, std::wstring_view identifier,
                                       std::wstring_view executable);

}  // namespace mirobe::platform::win
