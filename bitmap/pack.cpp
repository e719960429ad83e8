// Row packing and unpacking: sixteen bytes of packed row at a time with SSE2
// where the compiler has it, eight pixels at a time elsewhere and in the tail
// (BORDERMASK_NO_SIMD forces the latter, for the tests).
#include "bitmap/pack.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(BORDERMASK_NO_SIMD)
#include <emmintrin.h>
#define BITMAP_PACK_SSE2 1
#endif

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

#ifdef BITMAP_PACK_SSE2
// Sixteen pixels from two packed bytes repeated eight times each: each byte's
// own bit picked out, then turned into 0 or 1.
inline void spread_pair(__m128i repeated, Pixel* row) {
  const __m128i bits = _mm_set_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  __m128i pixels = _mm_min_epu8(_mm_and_si128(repeated, bits), _mm_set1_epi8(1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(row), pixels);
}

// Four packed bytes, each repeated four times, into 32 pixels.
inline void spread_quad(__m128i quads, Pixel* row) {
  spread_pair(_mm_unpacklo_epi32(quads, quads), row);
  spread_pair(_mm_unpackhi_epi32(quads, quads), row + 16);
}

// Sixteen packed bytes into 128 pixels.
inline void unpack_16(const unsigned char* packed, Pixel* row) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed));
  __m128i low = _mm_unpacklo_epi8(bytes, bytes);
  __m128i high = _mm_unpackhi_epi8(bytes, bytes);
  spread_quad(_mm_unpacklo_epi16(low, low), row);
  spread_quad(_mm_unpackhi_epi16(low, low), row + 32);
  spread_quad(_mm_unpacklo_epi16(high, high), row + 64);
  spread_quad(_mm_unpackhi_epi16(high, high), row + 96);
}

// Sixteen pixels into two packed bytes: each eight-byte half reversed, so that
// its first pixel comes last, then bit 0 of every byte moved to the top for
// the byte mask.
inline std::uint32_t gather_16(const Pixel* pixels) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
  v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1b), 0x1b);
  v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 7)));
}

// Sixteen bytes into two packed bytes, any byte but 0 a 1: the zero bytes
// found, each eight-byte half reversed, then the byte mask inverted.
inline std::uint32_t gather_nonzero_16(const unsigned char* bytes) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  v = _mm_cmpeq_epi8(v, _mm_setzero_si128());
  v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1b), 0x1b);
  v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  return ~static_cast<std::uint32_t>(_mm_movemask_epi8(v)) & 0xffff;
}

// 64 pixels into eight packed bytes.
inline void pack_64(const Pixel* row, unsigned char* packed) {
  std::uint64_t word = gather_16(row) | gather_16(row + 16) << 16 |
                       std::uint64_t{gather_16(row + 32)} << 32 |
                       std::uint64_t{gather_16(row + 48)} << 48;
  std::memcpy(packed, &word, 8);
}
#endif

}  // namespace

void unpack_row(const unsigned char* packed, Pixel* row, int cols) {
  int whole = cols / 8;
  int i = 0;
#ifdef BITMAP_PACK_SSE2
  for (; whole - i >= 16; i += 16) unpack_16(packed + i, row + 8 * i);
#endif
  for (; i < whole; ++i) std::memcpy(row + 8 * i, spread[packed[i]].data(), 8);
  if (cols % 8 != 0) std::memcpy(row + 8 * whole, spread[packed[whole]].data(), cols % 8);
}

void unpack_row_onto_zeros(const unsigned char* packed, Pixel* row, int cols) {
  constexpr int chunk = 16;  // packed bytes: 128 pixels
  int i = 0;
  for (; cols / 8 - i >= chunk; i += chunk) {
    std::uint64_t first, second;
    std::memcpy(&first, packed + i, 8);
    std::memcpy(&second, packed + i + 8, 8);
    if ((first | second) == 0) continue;
#ifdef BITMAP_PACK_SSE2
    unpack_16(packed + i, row + 8 * i);
#else
    unpack_row(packed + i, row + 8 * i, 8 * chunk);
#endif
  }
  if (8 * i < cols) unpack_row(packed + i, row + 8 * i, cols - 8 * i);
}

void pack_row(const Pixel* row, int cols, unsigned char* packed) {
  int whole = cols / 8;
  int i = 0;
#ifdef BITMAP_PACK_SSE2
  for (; whole - i >= 8; i += 8) pack_64(row + 8 * i, packed + i);
#endif
  for (; i < whole; ++i) packed[i] = gather(row + 8 * i);
  if (cols % 8 != 0) {
    unsigned char last = 0;
    for (int bit = 0; bit < cols % 8; ++bit) last |= (row[8 * whole + bit] & 1) << (7 - bit);
    packed[whole] = last;
  }
}

void pack_nonzero_row(const unsigned char* bytes, int cols, unsigned char* packed) {
  int whole = cols / 8;
  int i = 0;
#ifdef BITMAP_PACK_SSE2
  for (; whole - i >= 2; i += 2) {
    std::uint32_t pair = gather_nonzero_16(bytes + 8 * i);
    packed[i] = static_cast<unsigned char>(pair);
    packed[i + 1] = static_cast<unsigned char>(pair >> 8);
  }
#endif
  for (; i < whole; ++i) {
    unsigned char byte = 0;
    for (int bit = 0; bit < 8; ++bit) byte |= (bytes[8 * i + bit] != 0) << (7 - bit);
    packed[i] = byte;
  }
  if (cols % 8 != 0) {
    unsigned char last = 0;
    for (int bit = 0; bit < cols % 8; ++bit) last |= (bytes[8 * whole + bit] != 0) << (7 - bit);
    packed[whole] = last;
  }
}
