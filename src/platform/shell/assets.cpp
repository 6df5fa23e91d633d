/*
 * Serves the embedded pages: find_asset looks up an entry by path and decodes its
 * Brotli-compressed bytes anew on each call, through the dynamically provided decoder functions.
 * page_csp_hashes combines the shared CSP hashes with those listed for one page.
 * validate_window_icon checks that an RGBA icon's buffer matches its dimensions.
 */
#include <array>

#include "platform/shell/brotli_functions.h"
#include "platform/shell/context.h"

namespace mirobe::platform {
namespace {

constexpr std::size_t kWorkingBufferSize = 4096;

// Decodes the whole stream through 4 KiB working buffers; nothing for a cut or corrupt stream,
// or when the decoder cannot be loaded.
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stored) {
  const BrotliFunctions* brotli = brotli_functions();
  if (brotli == nullptr) return std::nullopt;
  const auto destroy = [brotli](BrotliDecoderState* state) { brotli->destroy(state); };
  // The custom deleter releases the decoder state on every return path.
  std::unique_ptr<BrotliDecoderState, decltype(destroy)> decoder(brotli->create(nullptr, nullptr, nullptr), destroy);
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> output;
  // The output is reserved at the compressed size as a lower bound; it grows further as decoded
  // chunks are appended.
  output.reserve(stored.size());
  std::array<std::uint8_t, kWorkingBufferSize> input_buffer;
  std::array<std::uint8_t, kWorkingBufferSize> output_buffer;
  std::size_t consumed = 0;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = input_buffer.data();
  while (true) {
    // Input is refilled only when the decoder has consumed all of it; a 10000-byte stream is fed
    // as 4096, 4096 and 1808 bytes.
    if (available_in == 0 && consumed < stored.size()) {
      const std::size_t chunk = std::min(kWorkingBufferSize, stored.size() - consumed);
      std::copy_n(stored.data() + consumed, chunk, input_buffer.data());
      consumed += chunk;
      available_in = chunk;
      next_in = input_buffer.data();
    }
    std::size_t available_out = output_buffer.size();
    std::uint8_t* next_out = output_buffer.data();
    const BrotliDecoderResult result =
        brotli->decompress_stream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Whatever the call decoded into the output buffer is appended, including on a
    // NEEDS_MORE_OUTPUT result, which simply loops again.
    output.insert(output.end(), output_buffer.data(), next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Trailing bytes after the stream's end make it corrupt, not a page.
      if (available_in != 0 || consumed != stored.size()) return std::nullopt;
      return output;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // The decoder still wants input but every stored byte has been fed, so the stream is
    // incomplete.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && available_in == 0 && consumed == stored.size()) {
      return std::nullopt;  // cut short
    }
  }
}

}  // namespace

void EmbeddedAssetTable::prepare_assets(Application&) const {}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::find_asset(std::string_view key) const {
  for (const AssetEntry& entry : entries) {
    // The first entry with a matching path wins; its bytes are decoded on every lookup.
    if (entry.path == key) return decode_brotli(entry.stored);
  }
  return std::nullopt;
}

std::span<const AssetEntry> EmbeddedAssetTable::list_assets() const { return entries; }

std::vector<CspHashEntry> EmbeddedAssetTable::page_csp_hashes(std::string_view key) const {
  // Shared hashes come first, followed by those of every per-page entry whose path matches.
  std::vector<CspHashEntry> hashes(shared_csp_hashes.begin(), shared_csp_hashes.end());
  for (const PageCspHashes& page : per_page_csp_hashes) {
    if (page.path == key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  return hashes;
}

Status validate_window_icon(const WindowIcon& icon) {
  if (icon.width == 0 || icon.height == 0) return make_error("the window icon has a zero width or height");
  // Each pixel takes four bytes, so a 16 by 16 icon needs 1024; the 64-bit product cannot overflow
  // for 32-bit dimensions.
  const std::uint64_t expected = std::uint64_t{4} * icon.width * icon.height;
  if (icon.rgba.size() % 4 != 0 || icon.rgba.size() != expected) {
    return make_error("the window icon holds " + std::to_string(icon.rgba.size()) + " bytes, expected " +
                      std::to_string(expected));
  }
  return {};
}

}  // namespace mirobe::platform
