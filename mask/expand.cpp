// Mask expansion, a row at a time.
#include "mask/expand.hpp"

#include <memory>

namespace {

// Pixels are 0 or 1, so a 3 x 3 block holds a 1 exactly when the OR of its
// pixels is 1. The three source rows are combined first, column by column, and
// that vertical OR is then combined with its left and right neighbours. Both
// loops are plain byte ORs over whole rows, which the compiler vectorises.
void vertical_or(const MaskState& state, int row, Pixel* out) {
  const Pixel* middle = state.mask[row];
  const Pixel* above = row > 0 ? state.mask[row - 1] : middle;
  const Pixel* below = row + 1 < state.rows ? state.mask[row + 1] : middle;
  for (int c = 0; c < state.cols; ++c) out[c] = above[c] | middle[c] | below[c];
}

void horizontal_or(const Pixel* column_or, int cols, Pixel* out) {
  if (cols == 1) {
    out[0] = column_or[0];
    return;
  }
  out[0] = column_or[0] | column_or[1];
  for (int c = 1; c < cols - 1; ++c) out[c] = column_or[c - 1] | column_or[c] | column_or[c + 1];
  out[cols - 1] = column_or[cols - 2] | column_or[cols - 1];
}

}  // namespace

Raster expand_mask(const MaskState& state) {
  Raster expanded = pm_allocarray(state.cols, state.rows, 1);
  std::unique_ptr<Pixel[]> column_or(new Pixel[state.cols]);
  for (int row = 0; row < state.rows; ++row) {
    vertical_or(state, row, column_or.get());
    horizontal_or(column_or.get(), state.cols, expanded[row]);
  }
  return expanded;
}
