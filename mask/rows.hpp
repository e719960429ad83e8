// How a drain reaches the pixels of a row: the unfilled-background test on
// one pixel, on a block of them as bits, and the clearing of pixels. The
// drain starts on the rasters themselves (ByteRows) and, when it runs long,
// goes on over a one-bit copy of that test (ShadowRows, in shadow.hpp).
#pragma once

#include <cstdint>

#include "bitmap/bitmap.hpp"
#include "mask/lanes.hpp"

// A row of the image and the same row of the mask.
struct ByteRow {
  const Pixel* image;
  Pixel* mask;
};

template <class Lanes>
struct ByteRows {
  using Row = ByteRow;
  Raster image;
  Raster mask;
  typename Lanes::Background background;
  unsigned char colour;

  Row row(int y) const { return {image[y], mask[y]}; }
  bool unfilled(Row row, int col) const { return unfilled_at(row.image, row.mask, col, colour); }
  std::uint32_t bits(Row row, int col) const {
    return Lanes::unfilled(row.image + col, row.mask + col, background);
  }
  // Clears lanes [from, to) of the block at col; one of the two is an edge of
  // the block.
  static void clear(Row row, int col, int from, int to) { Lanes::clear(row.mask + col, from, to); }
  static void clear_pixel(Row row, int col) { row.mask[col] = 0; }
  void prefetch(int y, int col) const {
    __builtin_prefetch(image[y] + col);
    __builtin_prefetch(mask[y] + col);
  }
};
