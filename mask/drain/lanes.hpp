// The lanes of a scan: sixteen pixels of a row tested or cleared at once,
// with SSE2 where the compiler has it and in eight-byte words elsewhere
// (BORDERMASK_NO_SIMD forces the words, for the tests). The 32-lane AVX2 form
// is in lanes_avx2.hpp; both have the shape of Lanes16 below.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "bitmap/bitmap.hpp"

#if defined(__SSE2__) && !defined(BORDERMASK_NO_SIMD)
#include <emmintrin.h>
#define BORDERMASK_SSE2 1
#endif

// The scans look at a block of pixels at a time, as a bit mask: bit i stands
// for the pixel i columns right of the block's first, and is 1 where that
// pixel is unfilled background. Rasters have slack before and after their rows
// (see pm_allocarray), so a block may reach past either end of a row; the bits
// of such pixels are masked off.

// The bits below bit count, for count from 0 to 32.
inline std::uint32_t first_bits(int count) {
  return static_cast<std::uint32_t>((std::uint64_t{1} << count) - 1);
}

// The unfilled-background test on one pixel of a row of the image and the
// same row of the mask.
inline bool unfilled_at(const Pixel* image, const Pixel* mask, int col, unsigned char colour) {
  return image[col] == colour && mask[col] == 1;
}

// Eight bytes as a word, byte i in bits 8i to 8i + 7 whatever the machine's
// byte order, and back.
inline std::uint64_t load_word(const unsigned char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}
inline void store_word(unsigned char* bytes, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(bytes, &word, 8);
}

inline constexpr std::uint64_t low_bytes = 0x0101010101010101u;

// The unfilled-background test on eight pixels at once: 1 in the low bit of
// each byte whose pixel is unfilled, 0 elsewhere. background is the colour
// in every byte.
inline std::uint64_t unfilled_word(const Pixel* image, const Pixel* mask,
                                   std::uint64_t background) {
  return ~(load_word(image) ^ background) & load_word(mask) & low_bytes;
}

// Gathers bit 0 of each of eight bytes, byte i into bit i.
inline std::uint32_t gather_low_bits(std::uint64_t lanes) {
  return static_cast<std::uint32_t>((lanes * 0x0102040810204080u) >> 56);
}

// The ramp of a block of width lanes: 0xff bytes at [0, width) and
// [2 width, 3 width), zeros between. A block-sized load from the right place
// gives the byte mask of a range of lanes that starts or ends at the block's
// edge.
template <int width>
constexpr std::array<unsigned char, 3 * width> lane_ramp() {
  std::array<unsigned char, 3 * width> ramp{};
  for (int i = 0; i < 3 * width; ++i) ramp[i] = i < width || i >= 2 * width ? 0xff : 0;
  return ramp;
}

struct Lanes16 {
  static constexpr int width = 16;
  static constexpr std::uint32_t all = 0xffff;
  // Without a bit deposit instruction, spreading the bits of two rows'
  // offers costs more than choosing between the rows at each store.
  static constexpr bool spreads = false;

#ifdef BORDERMASK_SSE2
  using Background = __m128i;
  static Background background(unsigned char colour) {
    return _mm_set1_epi8(static_cast<char>(colour));
  }

  static std::uint32_t unfilled(const Pixel* image, const Pixel* mask, Background background) {
    __m128i same =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(image)), background);
    __m128i set =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)), _mm_set1_epi8(1));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(same, set)));
  }

  alignas(16) static constexpr std::array<unsigned char, 3 * width> ramp = lane_ramp<width>();

  // Clears the mask bytes of lanes [from, to) of a block; one of the two is an
  // edge of the block.
  static void clear(Pixel* mask, int from, int to) {
    const unsigned char* lanes =
        from == 0 ? ramp.data() + width - to : ramp.data() + 2 * width - from;
    __m128i* at = reinterpret_cast<__m128i*>(mask);
    __m128i keep = _mm_andnot_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes)),
                                    _mm_loadu_si128(at));
    _mm_storeu_si128(at, keep);
  }
#else
  using Background = std::uint64_t;
  static Background background(unsigned char colour) {
    return colour * low_bytes;
  }

  static std::uint32_t unfilled(const Pixel* image, const Pixel* mask, Background background) {
    return gather_low_bits(unfilled_word(image, mask, background)) |
           gather_low_bits(unfilled_word(image + 8, mask + 8, background)) << 8;
  }

  static void clear(Pixel* mask, int from, int to) {
    std::memset(mask + from, 0, to - from);
  }
#endif
};
