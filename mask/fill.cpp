// The border vote, the seeds and the push: what starts the fill.
#include "mask/fill.hpp"

#include "mask/stack.hpp"
#include "mask/unfilled.hpp"

namespace {

// The pixel at col of a packed row: 1 black.
inline int packed_pixel(const unsigned char* row, int col) {
  return row[col >> 3] >> (7 - (col & 7)) & 1;
}

// The white pixels of a packed row, from its first byte to its last.
long long white_pixels(const unsigned char* row, int cols) {
  long long black = 0;
  const int whole = cols / 8;
  for (int i = 0; i < whole; ++i) black += __builtin_popcount(row[i]);
  if (cols % 8 != 0) black += __builtin_popcount(row[whole]);
  return cols - black;
}

}  // namespace

// The first and last pixel of every row, and the top and bottom rows
// between them.
void choose_background(MaskState& state) {
  const PackedRaster& image = state.image;
  const int cols = state.cols, rows = state.rows;
  long long white = 0;
  const unsigned char* row = image.bits;
  for (int r = 0; r < rows; ++r, row += image.row_bytes) {
    white += packed_pixel(row, 0) == 0;
    white += packed_pixel(row, cols - 1) == 0;
  }
  if (cols > 2) {
    // The whole top and bottom rows, less their end pixels counted above.
    for (int r : {0, rows - 1}) {
      const unsigned char* edge = image.row(r);
      white += white_pixels(edge, cols) - (packed_pixel(edge, 0) == 0) -
               (packed_pixel(edge, cols - 1) == 0);
    }
  }
  long long threshold = static_cast<long long>(cols) + rows - 2;
  state.background = white >= threshold ? 0 : 1;
}

namespace {

// The seeds of the left and right columns, through a stack held in locals:
// on a tall image they are millions of stores, and fill_store reads the
// stack's fields back from the state after each one.
template <class Index, bool Observed>
void seed_sides(MaskState& state) {
  DrainStack<Index, Observed> stack(state);
  const std::size_t stride = state.unfilled.stride;
  const unsigned char* first = state.unfilled.first_row;
  const int right = state.cols - 1;
  std::size_t r = static_cast<std::size_t>(state.rows) - 1;
  for (std::size_t offset = r * stride;; offset -= 2 * stride) {
    if (unfilled_bit(first + offset, right)) stack.store(right, static_cast<int>(r));
    if (unfilled_bit(first + offset, 0)) stack.store(0, static_cast<int>(r));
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
  if (unfilled_bit(unfilled_row(state.unfilled, row), col)) fill_store(state, col, row);
}

void fill_border(MaskState& state) {
  choose_background(state);
  make_unfilled(state);
  seed_border(state);
  fill_drain(state);
}
