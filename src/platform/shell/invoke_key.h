#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace mirobe::platform {

// Z85: the 16 bytes taken 4 at a time as big-endian numbers, 5 characters each.
std::string encode_z85(const std::array<std::uint8_t, 16>& bytes);

// 20 characters of Z85 from 16 bytes of the system's random source, new at each call (each
// application builder makes one); ends the process when the source is not available.
std::string make_invoke_key();

}  // namespace mirobe::platform
