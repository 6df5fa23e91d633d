// zlib and DEFLATE decompression (RFC 1950, RFC 1951) for the PNG reader.
#include <array>

#include "platform/shell/builtin_commands.h"

namespace mirobe::platform {
namespace {

// Fills a 64-bit buffer one byte at a time and hands out bits from its low end, with have_
// counting the bits still buffered. Callers ask for at most 16 bits at a time, so the buffer never
// nears its 64-bit width.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // LSB first, as DEFLATE packs them; false when the stream ends early.
  bool bits(int count, std::uint32_t& out) {
    while (have_ < count) {
      if (position_ >= bytes_.size()) return false;
      buffer_ |= std::uint64_t{bytes_[position_++]} << have_;
      have_ += 8;
    }
    // A request for zero bits gives a mask of zero and returns 0 without consuming input, which is
    // how code with no extra bits reads its extra value.
    out = static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1));
    buffer_ >>= count;
    have_ -= count;
    return true;
  }

  // Whole bytes enter the buffer, so have_ % 8 is the number of unread bits left in the current
  // byte. For example, with have_ at 13 it drops 5 bits and keeps 8, one whole byte already
  // buffered.
  void align() {
    buffer_ >>= have_ % 8;
    have_ -= have_ % 8;
  }

  // Reads through the bit buffer, so after align a byte that is already buffered is returned
  // before the next one from the input.
  bool byte(std::uint8_t& out) {
    std::uint32_t value = 0;
    if (!bits(8, value)) return false;
    out = static_cast<std::uint8_t>(value);
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  std::uint64_t buffer_ = 0;
  int have_ = 0;
};

// A canonical Huffman code as counts per length and symbols in code order.
struct Huffman {
  std::array<std::uint16_t, 16> count{};
  std::vector<std::uint16_t> symbol;
};

bool build_huffman(Huffman& code, std::span<const std::uint8_t> lengths) {
  code.count.fill(0);
  // count[0] counts the unused symbols; every length fed in here is at most 15.
  for (std::uint8_t length : lengths) ++code.count[length];
  // left is the number of codes still free at each length, starting from one and doubling per bit.
  // Incomplete codes are accepted and only over-subscription fails: lengths {1,1,2} leave 0 free
  // at one bit and -1 at two bits.
  int left = 1;
  for (int length = 1; length < 16; ++length) {
    left = left * 2 - code.count[length];
    if (left < 0) return false;  // over-subscribed
  }
  std::array<std::uint16_t, 16> offset{};
  // offset[n] is the first slot in symbol for codes of n bits, and symbols of equal length are
  // placed in increasing symbol order.
  for (int length = 1; length < 15; ++length) offset[length + 1] = offset[length] + code.count[length];
  code.symbol.assign(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) code.symbol[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }
  return true;
}

// Builds the code one bit at a time, first bit highest, where first is the smallest code of the
// current length and index is its slot in symbol. For lengths A=1, B=2, C=2, reading 1 then 0
// gives value 2 at length 2, and since 2-2 < first=2, it returns symbol[1+2-2], which is B.
// Returns -1 when the input ends or no code of 15 bits or fewer matches.
int decode_symbol(BitReader& in, const Huffman& code) {
  int value = 0, first = 0, index = 0;
  for (int length = 1; length < 16; ++length) {
    std::uint32_t bit = 0;
    if (!in.bits(1, bit)) return -1;
    value |= static_cast<int>(bit);
    const int count = code.count[length];
    if (value - count < first) return code.symbol[static_cast<std::size_t>(index + value - first)];
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return -1;
}

// The length tables are indexed by the length symbol minus 257, and the distance tables by the
// distance symbol itself.
constexpr std::uint16_t kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[] = {1,   2,   3,   4,    5,    7,    9,    13,    17,    25,
                                           33,  49,  65,  97,   129,  193,  257,  385,   513,   769,
                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Decodes symbols until the end-of-block symbol 256: values below it are literal bytes, and values
// above it are a length followed by a distance back into the output. The limit is checked after
// each symbol, so the output can pass it by one literal or one copy before failing.
Status inflate_codes(BitReader& in, std::vector<std::uint8_t>& out, const Huffman& lengths,
                     const Huffman& distances, std::size_t limit) {
  for (;;) {
    const int symbol = decode_symbol(in, lengths);
    if (symbol < 0) return make_error("the compressed image data is damaged");
    if (symbol < 256) {
      out.push_back(static_cast<std::uint8_t>(symbol));
    } else if (symbol == 256) {
      return {};
    } else {
      const int length_index = symbol - 257;
      // Symbols 286 and 287 can be decoded but stand for no length.
      if (length_index >= 29) return make_error("the compressed image data is damaged");
      std::uint32_t extra = 0;
      if (!in.bits(kLengthExtra[length_index], extra)) return make_error("the compressed image data ends early");
      const std::size_t length = kLengthBase[length_index] + extra;
      const int distance_symbol = decode_symbol(in, distances);
      // Distance symbols 30 and 31 stand for no distance.
      if (distance_symbol < 0 || distance_symbol >= 30) return make_error("the compressed image data is damaged");
      if (!in.bits(kDistanceExtra[distance_symbol], extra)) return make_error("the compressed image data ends early");
      const std::size_t distance = kDistanceBase[distance_symbol] + extra;
      // A copy may not reach back before the first output byte, because the stream header already
      // refuses a preset dictionary.
      if (distance > out.size()) return make_error("the compressed image data is damaged");
      // Copying byte by byte lets a copy overlap its own output: distance 1 with length 5 repeats
      // the last byte five times.
      for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    }
    if (out.size() > limit) return make_error("the image data is longer than its header says");
  }
}

// These fixed lengths form a complete literal/length code and an unfilled distance code, neither
// over-subscribed, so the results of build_huffman are not checked.
void fixed_codes(Huffman& lengths, Huffman& distances) {
  std::array<std::uint8_t, 288> length_bits{};
  for (std::size_t s = 0; s < 288; ++s) length_bits[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  build_huffman(lengths, length_bits);
  std::array<std::uint8_t, 30> distance_bits;
  distance_bits.fill(5);
  build_huffman(distances, distance_bits);
}

// The three header counts are stored minus an offset; for example, a literal field of 29 means 286
// literal/length codes.
Status dynamic_codes(BitReader& in, Huffman& lengths, Huffman& distances) {
  std::uint32_t literal_count = 0, distance_count = 0, code_count = 0;
  if (!in.bits(5, literal_count) || !in.bits(5, distance_count) || !in.bits(4, code_count)) {
    return make_error("the compressed image data ends early");
  }
  literal_count += 257;
  distance_count += 1;
  code_count += 4;
  // The code-length code lengths arrive in this fixed order, and any entries that are not sent
  // stay zero.
  static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::array<std::uint8_t, 19> code_bits{};
  for (std::uint32_t i = 0; i < code_count; ++i) {
    std::uint32_t bits = 0;
    if (!in.bits(3, bits)) return make_error("the compressed image data ends early");
    code_bits[kOrder[i]] = static_cast<std::uint8_t>(bits);
  }
  Huffman code_code;
  if (!build_huffman(code_code, code_bits)) return make_error("the compressed image data is damaged");
  // Literal and distance lengths are decoded as one sequence, so a repeat may run across the
  // boundary between them.
  std::vector<std::uint8_t> bits(literal_count + distance_count, 0);
  for (std::size_t i = 0; i < bits.size();) {
    const int symbol = decode_symbol(in, code_code);
    if (symbol < 0) return make_error("the compressed image data is damaged");
    if (symbol < 16) {
      bits[i++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint32_t repeat = 0;
    std::uint8_t value = 0;
    if (symbol == 16) {
      // Symbol 16 repeats the previous length 3 to 6 times, so it cannot be the first entry.
      if (i == 0 || !in.bits(2, repeat)) return make_error("the compressed image data is damaged");
      value = bits[i - 1];
      repeat += 3;
    } else if (!in.bits(symbol == 17 ? 3 : 7, repeat)) {
      return make_error("the compressed image data ends early");
    } else {
      // Symbol 17 repeats zero 3 to 10 times and symbol 18 repeats zero 11 to 138 times, and value
      // stays 0 for both.
      repeat += symbol == 17 ? 3 : 11;
    }
    // A repeat that would run past the total number of lengths is rejected rather than truncated.
    if (i + repeat > bits.size()) return make_error("the compressed image data is damaged");
    for (std::uint32_t r = 0; r < repeat; ++r) bits[i++] = value;
  }
  const std::span<const std::uint8_t> all(bits);
  if (!build_huffman(lengths, all.first(literal_count)) || !build_huffman(distances, all.subspan(literal_count))) {
    return make_error("the compressed image data is damaged");
  }
  return {};
}

// A stored block starts at a byte boundary with a length and its ones' complement, read low byte
// first. Its bytes are not checked against the limit here; the caller checks after the block.
Status stored_block(BitReader& in, std::vector<std::uint8_t>& out) {
  in.align();
  std::uint32_t length = 0, complement = 0;
  if (!in.bits(16, length) || !in.bits(16, complement)) return make_error("the compressed image data ends early");
  if ((length ^ 0xFFFF) != complement) return make_error("the compressed image data is damaged");
  for (std::uint32_t i = 0; i < length; ++i) {
    std::uint8_t byte = 0;
    if (!in.byte(byte)) return make_error("the compressed image data ends early");
    out.push_back(byte);
  }
  return {};
}

// Adler-32 of the output; empty data gives 1.
std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

std::uint32_t big_endian(std::span<const std::uint8_t> bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         bytes[3];
}

Result<std::vector<std::uint8_t>> zlib_decompress(std::span<const std::uint8_t> stream, std::size_t limit) {
  // The header must name DEFLATE as the method, form a 16-bit value divisible by 31, and have no
  // preset dictionary. Six bytes is the smallest size that can hold the two header bytes and the
  // four checksum bytes.
  if (stream.size() < 6 || (stream[0] & 0x0F) != 8 || ((stream[0] << 8) | stream[1]) % 31 != 0 ||
      (stream[1] & 0x20) != 0) {
    return make_error("the image data is not a zlib stream");
  }
  BitReader in(stream.subspan(2));
  std::vector<std::uint8_t> out;
  std::uint32_t last = 0;
  do {
    std::uint32_t type = 0;
    if (!in.bits(1, last) || !in.bits(2, type)) return make_error("the compressed image data ends early");
    Status block;
    if (type == 0) {
      block = stored_block(in, out);
    } else if (type == 1 || type == 2) {
      Huffman lengths, distances;
      if (type == 1) {
        fixed_codes(lengths, distances);
      } else if (auto codes = dynamic_codes(in, lengths, distances); !codes) {
        return codes.error();
      }
      block = inflate_codes(in, out, lengths, distances, limit);
    } else {
      return make_error("the compressed image data is damaged");
    }
    if (!block) return block.error();
    // Checked after every block type, which also covers stored blocks.
    if (out.size() > limit) return make_error("the image data is longer than its header says");
  } while (last == 0);
  // The checksum starts on the next byte boundary after the last block and is stored high byte
  // first. Any bytes after it are ignored.
  in.align();
  std::array<std::uint8_t, 4> check{};
  for (std::uint8_t& byte : check) {
    if (!in.byte(byte)) return make_error("the compressed image data ends early");
  }
  if (big_endian(check) != adler32(out)) return make_error("the image data fails its checksum");
  return out;
}

}  // namespace

// The entry point used by the PNG reader; limit caps the decompressed size.
Result<std::vector<std::uint8_t>> inflate_zlib(std::span<const std::uint8_t> stream, std::size_t limit) {
  return zlib_decompress(stream, limit);
}

}  // namespace mirobe::platform
