// The shadow of a long drain: one bit a pixel, 1 where the pixel is unfilled
// background, so that a drain that has run long goes on in 1/16 of the memory
// and the rows it comes back to are still in the cache. Every test on the
// shadow gives the answer the rasters would give, so the drain stores and
// pops what it would have; the mask is brought up to date once at the end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.hpp"
#include "mask/drain/lanes.hpp"
#include "mask/state.hpp"

// Rows of (cols + 7) / 8 bytes, the pixel at col in bit col % 8 of byte
// col / 8, with eight zero bytes before the first row and after the last: a
// block read at a column left of 0 or past the end lands there, or in the
// next row, and its bits outside the row are masked off by the scans. Rows of
// 16 bytes or more are followed by eight zero bytes at least (gaps), with a
// row of zeros before the first row and after the last, so that a word read
// around any column of a row, or of the rows above and below it, has only
// that row's own pixels set; narrower rows lie end to end, where the gaps
// would cost more than the bits.
// Rows of 512 bytes or more start an odd number of cache lines apart, so that
// a walk down a column does not keep evicting its own lines.
struct Shadow {
  Shadow() = default;
  Shadow(const Shadow&) = delete;
  Shadow& operator=(const Shadow&) = delete;
  ~Shadow() { std::free(block); }

  unsigned char* block = nullptr;
  unsigned char* first_row = nullptr;
  std::size_t stride = 0;
  bool gaps = false;
};

// Builds the shadow of the state's rasters as they stand; false, with none
// built, when its memory cannot be had.
bool make_shadow(MaskState& state, Shadow& shadow);

// What making a shadow of the state's rasters as they stand, and applying it,
// would take, judged from a sample of rows made and applied into rows of its
// own: the nanoseconds of both passes, and the unfilled background pixels,
// scaled to the whole image; none, all 0, when its rows cannot be had.
struct ShadowSample {
  std::int64_t ns = 0;
  std::int64_t open = 0;
};
ShadowSample sample_shadow(const MaskState& state);

// Frees the shadow's memory, leaving none.
void release_shadow(Shadow& shadow);

// Clears in the mask every pixel that the drain has cleared in the shadow,
// and rewrites the rows whose pages were handed back (see idle_mask.hpp).
void apply_shadow(MaskState& state, const Shadow& shadow);
