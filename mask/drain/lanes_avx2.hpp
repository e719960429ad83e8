// Thirty-two lanes, with the bit deposit instruction of BMI2. Included only
// where the code around it is compiled for AVX2 and its bit instructions (see
// mask/avx2/begin.hpp and build/*32.cpp).
#pragma once

#include <immintrin.h>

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
};
