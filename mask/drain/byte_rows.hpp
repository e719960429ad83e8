// How a drain reaches the pixels of the rasters themselves: the
// unfilled-background test on one pixel of the image and the mask, on a
// block of them as bits, and the clearing of pixels. A drain starts here and,
// when it runs long, goes on over the one-bit shadow (shadow_rows.hpp).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bitmap/bitmap.hpp"
#include "mask/drain/lanes.hpp"
#include "mask/state.hpp"

// A row of the image and the same row of the mask.
struct ByteRow {
  const Pixel* image;
  Pixel* mask;
};

// Four bytes as a number, byte i in bits 8i to 8i + 7 whatever the machine's
// byte order.
inline std::uint32_t load_quad(const unsigned char* bytes) {
  std::uint32_t quad;
  std::memcpy(&quad, bytes, 4);
  if constexpr (std::endian::native == std::endian::big) quad = __builtin_bswap32(quad);
  return quad;
}

template <class Lanes>
struct ByteRows {
  using Row = ByteRow;
  Raster image;
  Raster mask;
  typename Lanes::Background background;
  unsigned char colour;
  std::ptrdiff_t stride;  // from one row to the next, the same in both rasters

  static ByteRows of(const MaskState& state) {
    return {state.image, state.mask, Lanes::background(state.background), state.background,
            static_cast<std::ptrdiff_t>(pm_rowstride(state.cols, 1))};
  }
  Row row(int y) const { return {image[y], mask[y]}; }
  // The row step rows on (1 down, -1 up), without the row pointers.
  Row next(Row row, int step) const {
    return {row.image + step * stride, row.mask + step * stride};
  }
  // The unfilled-background test on columns x - 1, x and x + 1, in bits 0 to
  // 2: one four-byte read of each raster. The bytes either side of a row are
  // its neighbours', a gap's or the slack, all written, and masked off by the
  // caller where they lie outside the row.
  std::uint32_t near(Row row, int x) const {
    std::uint32_t same = ~(load_quad(row.image + x - 1) ^ (colour * 0x01010101u));
    std::uint32_t lanes = same & load_quad(row.mask + x - 1) & 0x00010101u;
    return (lanes | lanes >> 7 | lanes >> 14) & 7;
  }
  static constexpr bool extends_by_one = false;
  static constexpr bool pops_by_words = false;
  static constexpr bool pops_by_rows = false;
  // See pop_shut_in.
  static constexpr bool tests_shut_in = true;
  // Whether row(y) is found by its spacing from the first row, so that the
  // rows above and below a row are next(row, -1) and next(row, 1), without a
  // multiplication each; ByteRows reads its row pointers, which measured
  // faster there than the spacing.
  static constexpr bool spaced = false;
  bool unfilled(Row row, int col) const { return unfilled_at(row.image, row.mask, col, colour); }
  // The test on a popped entry's pixel. Every entry is stored where the pixel
  // is unfilled background, and the image does not change, so whether it is
  // still unfilled is the mask's alone: half the pops on the alternating rows
  // are such entries, dropped.
  static bool still_unfilled(Row row, int col) { return row.mask[col] == 1; }
  std::uint32_t bits(Row row, int col) const {
    return Lanes::unfilled(row.image + col, row.mask + col, background);
  }
  // Clears lanes [from, to) of the block at col; one of the two is an edge of
  // the block.
  static void clear(Row row, int col, int from, int to) { Lanes::clear(row.mask + col, from, to); }
  static void clear_pixel(Row row, int col) { row.mask[col] = 0; }
  void prefetch(int y, int col) const { prefetch_at(row(y), col); }
  static void prefetch_at(Row row, int col) {
    __builtin_prefetch(row.image + col);
    __builtin_prefetch(row.mask + col);
  }
};
