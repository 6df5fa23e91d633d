// What the window shell and its extension in the engine's page processes say to each other.
//
// The navigation gate, over a stream socket whose abstract name the shell hands to the extension
// as its initialisation data: before the top document of a page is requested (each server
// redirect included), the extension sends the page's id (8 bytes, little-endian), the address's
// length (4 bytes, little-endian) and the address; the shell answers one byte, kLoad or kCancel,
// from the window's navigation handler. The page process waits for the answer.
//
// Deliveries, as engine user messages to the page: kEvaluateMessage with (document id, script),
// answered with a boolean that tells whether a document of that id was found (and ran it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirobe::platform::page_extension {

inline constexpr char kEvaluateMessage[] = "mirobe:evaluate-in-document";
// What a refused top-document request is turned into: never sent anywhere, and its response is
// ignored by the shell, so the page that was shown stays (a cancelled request would blank it).
inline constexpr char kRefusedAddress[] = "data:text/plain,mirobe-navigation-refused";
inline constexpr std::uint8_t kLoad = 1;
inline constexpr std::uint8_t kCancel = 0;
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::uint32_t kMaxAddress = 1u << 21;  // longer than any address the engine loads

inline std::string encode_question(std::uint64_t page, std::string_view address) {
  std::string frame(kHeaderSize, '\0');
  for (int i = 0; i < 8; ++i) frame[i] = static_cast<char>((page >> (8 * i)) & 0xFF);
  const auto length = static_cast<std::uint32_t>(address.size());
  for (int i = 0; i < 4; ++i) frame[8 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  frame.append(address);
  return frame;
}

struct Question {
  std::uint64_t page = 0;
  std::uint32_t length = 0;
};

inline Question decode_header(const unsigned char* header) {
  Question question;
  for (int i = 0; i < 8; ++i) question.page |= std::uint64_t{header[i]} << (8 * i);
  for (int i = 0; i < 4; ++i) question.length |= std::uint32_t{header[8 + i]} << (8 * i);
  return question;
}

}  // namespace mirobe::platform::page_extension
