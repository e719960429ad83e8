// The rasters seen by a drain on an image no wider than a block.
#pragma once

#include <cstddef>

#include "mask/drain/byte_rows.hpp"

// The rasters of an image no wider than a block: a pop reads its whole row,
// and the rows above and below, as one block each (see fill_row_run), and
// rows are reached by their spacing from the first rather than through the
// row pointers, which on a page 8 pixels wide are as large as the rasters.
template <class Lanes>
struct NarrowRows : ByteRows<Lanes> {
  using typename ByteRows<Lanes>::Row;
  using ByteRows<Lanes>::stride;
  const Pixel* first_image;
  Pixel* first_mask;

  static NarrowRows of(const MaskState& state) {
    return {ByteRows<Lanes>::of(state), state.image[0], state.mask[0]};
  }
  static constexpr bool pops_by_rows = true;
  static constexpr bool tests_shut_in = false;
  static constexpr bool spaced = true;
  Row row(int y) const {
    std::ptrdiff_t at = y * stride;
    return {first_image + at, first_mask + at};
  }
  void prefetch(int y, int col) const { ByteRows<Lanes>::prefetch_at(row(y), col); }
};
