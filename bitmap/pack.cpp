// Row packing and unpacking, eight pixels at a time.
#include "bitmap/pack.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

using Spread = std::array<unsigned char, 8>;

// Each byte value spread into the eight pixels it holds, leftmost first.
constexpr std::array<Spread, 256> make_spread_table() {
  std::array<Spread, 256> table{};
  for (int value = 0; value < 256; ++value)
    for (int bit = 0; bit < 8; ++bit) table[value][bit] = (value >> (7 - bit)) & 1;
  return table;
}

constexpr std::array<Spread, 256> spread = make_spread_table();

// Gathers the low bit of each of eight pixel bytes into one byte, the first
// pixel into the most significant bit. Every product term lands on a bit of its
// own, so no carry disturbs the top byte.
inline unsigned char gather(const Pixel* pixels) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word;
    std::memcpy(&word, pixels, 8);
    return static_cast<unsigned char>(((word & 0x0101010101010101u) * 0x8040201008040201u) >> 56);
  } else {
    unsigned char byte = 0;
    for (int bit = 0; bit < 8; ++bit)
      byte = static_cast<unsigned char>(byte << 1 | (pixels[bit] & 1));
    return byte;
  }
}

}  // namespace

void unpack_row(const unsigned char* packed, Pixel* row, int cols) {
  int whole = cols / 8;
  for (int i = 0; i < whole; ++i) std::memcpy(row + 8 * i, spread[packed[i]].data(), 8);
  if (cols % 8 != 0) std::memcpy(row + 8 * whole, spread[packed[whole]].data(), cols % 8);
}

void pack_row(const Pixel* row, int cols, unsigned char* packed) {
  int whole = cols / 8;
  for (int i = 0; i < whole; ++i) packed[i] = gather(row + 8 * i);
  if (cols % 8 != 0) {
    unsigned char last = 0;
    for (int bit = 0; bit < cols % 8; ++bit) last |= (row[8 * whole + bit] & 1) << (7 - bit);
    packed[whole] = last;
  }
}
