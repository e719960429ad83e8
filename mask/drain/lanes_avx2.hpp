// Thirty-two lanes with AVX2, in the shape of Lanes16. Included only where
// the code around it is compiled for AVX2 (see mask/avx2/begin.hpp and build/*32.cpp).
#pragma once

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "mask/drain/lanes.hpp"

struct Lanes32 {
  static constexpr int width = 32;
  static constexpr std::uint32_t all = 0xffffffff;

  // Bit i of bits in bit 2i, the odd bits 0: with a second word spread and
  // shifted by one, two rows' offers side by side, in one word (see
  // store_rising in scan.hpp).
  static constexpr bool spreads = true;
  static std::uint64_t spread(std::uint32_t bits) { return _pdep_u64(bits, 0x5555555555555555u); }

  using Background = __m256i;
  static Background background(unsigned char colour) {
    return _mm256_set1_epi8(static_cast<char>(colour));
  }

  static std::uint32_t unfilled(const Pixel* image, const Pixel* mask, Background background) {
    __m256i same =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(image)), background);
    __m256i set = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask)),
                                    _mm256_set1_epi8(1));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(same, set)));
  }

  // See lane_ramp.
  alignas(32) static constexpr std::array<unsigned char, 3 * width> ramp = lane_ramp<width>();

  static void clear(Pixel* mask, int from, int to) {
    const unsigned char* lanes =
        from == 0 ? ramp.data() + width - to : ramp.data() + 2 * width - from;
    __m256i* at = reinterpret_cast<__m256i*>(mask);
    __m256i keep = _mm256_andnot_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes)),
                                       _mm256_loadu_si256(at));
    _mm256_storeu_si256(at, keep);
  }
};
