// The border vote, the seeds and the push: what starts the fill.
#include "mask/fill.hpp"

#include "mask/drain/lanes.hpp"
#include "mask/stack.hpp"

// Rows of a raster are evenly spaced in one block (see pm_allocarray), so the
// vote and the seeds reach the border columns by a stepped offset from the
// first row rather than through the row pointers: on a tall, narrow image
// the pointers alone are 8 bytes a row, read for 1 or 2 pixels each.

void choose_background(MaskState& state) {
  const Raster image = state.image;
  const std::size_t stride = pm_rowstride(state.cols, 1);
  const Pixel* row = image[0];
  long long white = 0;
  for (int r = 0; r < state.rows; ++r, row += stride) {
    white += row[0] == 0;
    white += row[state.cols - 1] == 0;
  }
  for (int c = 1; c <= state.cols - 2; ++c) {
    white += image[0][c] == 0;
    white += image[state.rows - 1][c] == 0;
  }
  long long threshold = static_cast<long long>(state.cols) + state.rows - 2;
  state.background = white >= threshold ? 0 : 1;
}

namespace {

// The seeds of the left and right columns, through a stack held in locals:
// on a tall image they are millions of stores, and fill_store reads the
// stack's fields back from the state after each one.
template <class Index, bool Observed>
void seed_sides(MaskState& state) {
  DrainStack<Index, Observed> stack(state);
  const std::size_t stride = pm_rowstride(state.cols, 1);
  const Pixel* image = state.image[0];
  const Pixel* mask = state.mask[0];
  const int right = state.cols - 1;
  std::size_t r = static_cast<std::size_t>(state.rows) - 1;
  for (std::size_t offset = r * stride;; offset -= 2 * stride) {
    if (unfilled_at(image + offset, mask + offset, right, state.background))
      stack.store(right, static_cast<int>(r));
    if (unfilled_at(image + offset, mask + offset, 0, state.background))
      stack.store(0, static_cast<int>(r));
    if (r < 2) break;
    r -= 2;
  }
  stack.finish();
}

}  // namespace

void seed_border(MaskState& state) {
  for (int c = state.cols - 3; c > 1; c -= 2) {
    fill_push(state, c, state.rows - 1);
    fill_push(state, c, 0);
  }
  for_stack_kind(state, [&]<class Index, bool Observed>() { seed_sides<Index, Observed>(state); });
}

void fill_push(MaskState& state, int col, int row) {
  if (unfilled_at(state.image[row], state.mask[row], col, state.background))
    fill_store(state, col, row);
}
