// Mask expansion: growth by one pixel in all eight directions, a packed row
// at a time, from the mask's rows as mask_row makes them.
#pragma once

#include <cstddef>

#include "bitmap/memory.hpp"
#include "mask/state.hpp"

// A pixel of the expanded mask is 1 exactly when a mask pixel in its 3 x 3
// block (inside the image) is 1. The mask's rows are made once each, into a
// ring of three, and no raster of the whole mask is held.
class ExpandedRows {
 public:
  explicit ExpandedRows(const MaskState& state);

  // Row row of the expanded mask, packed, into out, which has room for 8
  // bytes past the row that need not be kept. Rows are asked for in order.
  void make(int row, unsigned char* out);
  std::size_t row_bytes() const { return state_.image.row_bytes; }

 private:
  const unsigned char* mask_row_at(int row);

  const MaskState& state_;
  std::size_t words_;  // the 64-pixel words of a row
  BitmapBlock ring_;   // mask rows row - 1 to row + 1, each words_ words, zeros past the row
  BitmapBlock zeros_;  // a row outside the image
  int made_ = 0;       // the mask rows made so far
};
