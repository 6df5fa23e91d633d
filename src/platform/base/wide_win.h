// What the Windows halves of the platform share: UTF-8/UTF-16 conversions for the Win32 calls
// (neither direction ever fails), the system's error texts and the main thread's record.
#pragma once

#include <string>
#include <string_view>

namespace mirobe {

// Invalid UTF-8 becomes U+FFFD, as replace_invalid_utf8 reads it.
std::wstring to_wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);
// No unpaired surrogate.
bool is_valid_utf16(std::wstring_view wide);
// The system's description of a Win32 error code, without the trailing line break.
std::string system_error_text(unsigned long code);

// Records the calling thread as the main thread (the runtime entry does this first).
void record_main_thread();

}  // namespace mirobe
