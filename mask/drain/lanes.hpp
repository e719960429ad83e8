// The lanes of a scan: the pixels of a row that one block of the scans tests
// or clears at once, as the bits of one word: 16 here, 32 with the bit
// instructions that come with AVX2 (lanes_avx2.hpp, in the same shape).
#pragma once

#include <cstdint>

#include "mask/words.hpp"

// The scans look at a block of pixels at a time, as a bit mask: bit i stands
// for the pixel i columns right of the block's first, and is 1 where that
// pixel is unfilled background. The unfilled set has zeros before and after
// its rows (see mask/unfilled.hpp), so a block may reach past either end of a
// row; the bits of such pixels are masked off.

// The bits below bit count, for count from 0 to 32.
inline std::uint32_t first_bits(int count) {
  return static_cast<std::uint32_t>((std::uint64_t{1} << count) - 1);
}

struct Lanes16 {
  static constexpr int width = 16;
  static constexpr std::uint32_t all = 0xffff;
  // Without a bit deposit instruction, spreading the bits of two rows'
  // offers costs more than choosing between the rows at each store.
  static constexpr bool spreads = false;
};
