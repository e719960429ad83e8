// The border vote, the seeds and the push: what starts the fill.
#include "mask/fill.hpp"

#include "mask/lanes.hpp"
#include "mask/stack.hpp"

void choose_background(MaskState& state) {
  const Raster image = state.image;
  long long white = 0;
  for (int r = 0; r < state.rows; ++r) {
    white += image[r][0] == 0;
    white += image[r][state.cols - 1] == 0;
  }
  for (int c = 1; c <= state.cols - 2; ++c) {
    white += image[0][c] == 0;
    white += image[state.rows - 1][c] == 0;
  }
  long long threshold = static_cast<long long>(state.cols) + state.rows - 2;
  state.background = white >= threshold ? 0 : 1;
}

void seed_border(MaskState& state) {
  for (int c = state.cols - 3; c > 1; c -= 2) {
    fill_push(state, c, state.rows - 1);
    fill_push(state, c, 0);
  }
  for (int r = state.rows - 1; r >= 0; r -= 2) {
    fill_push(state, state.cols - 1, r);
    fill_push(state, 0, r);
  }
}

void fill_push(MaskState& state, int col, int row) {
  if (unfilled_at(state.image[row], state.mask[row], col, state.background))
    fill_store(state, col, row);
}
