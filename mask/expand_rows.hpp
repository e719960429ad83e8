// The expansion's row loops, written once: expand.cpp builds them for any
// processor and expand_avx2.cpp for AVX2, each a copy of its own (internal
// linkage), chosen when the run starts as the drain's lanes are.
#pragma once

#include "mask/state.hpp"

namespace {

// Pixels are 0 or 1, so a 3 x 3 block holds a 1 exactly when the OR of its
// pixels is 1. The three source rows are first combined column by column, and
// that column OR is then combined with its left and right neighbours. Both
// are ORs of bytes in plain loops, which the compiler turns into vector
// operations of the processor it builds for (16 bytes at a time with SSE2,
// 32 with AVX2); __restrict tells it that the rows written never overlap the
// rows read.
void column_or(const Pixel* __restrict above, const Pixel* __restrict middle,
               const Pixel* __restrict below, int count, Pixel* __restrict out) {
  for (int c = 0; c < count; ++c) out[c] = above[c] | middle[c] | below[c];
}

// columns[-1] and columns[cols] hold the column ORs just outside the range,
// 0 outside the image.
void row_or(const Pixel* __restrict columns, int cols, Pixel* __restrict out) {
  for (int c = 0; c < cols; ++c) out[c] = columns[c - 1] | columns[c] | columns[c + 1];
}

// Whether count pixels are all 0.
bool all_clear(const Pixel* pixels, int count) {
  Pixel any = 0;
  for (int c = 0; c < count; ++c) any |= pixels[c];
  return any == 0;
}

// A row is expanded a segment at a time, through a scratch row small enough
// to stay in the first-level cache and to live on the stack, whatever the
// image's width. A segment with no 1 in or beside it is left unwritten
// where the new raster holds 0 there already: on fresh memory, whose pages
// read as the system's shared page of zeros until written, the white areas
// of the expanded mask take no memory of their own (all of it for a white
// or black page).
constexpr int segment = 4096;

void expand_row(const MaskState& state, int row, Pixel* out) {
  Pixel scratch[segment + 2 * 8];
  const Pixel* middle = state.mask[row];
  const Pixel* above = row > 0 ? state.mask[row - 1] : middle;
  const Pixel* below = row + 1 < state.rows ? state.mask[row + 1] : middle;
  // columns[i] stands for column start + i, for i from -1 to length: one
  // column either side is combined too, or is 0 at the image's edge. Every
  // sum stays within the row, so none passes INT_MAX at the widest rows.
  Pixel* columns = scratch + 8;
  for (int start = 0, length = 0; start < state.cols; start += length) {
    // No std::min: a template built here for AVX2 could stand in for the
    // same one elsewhere at link time.
    length = state.cols - start < segment ? state.cols - start : segment;
    int left = start > 0 ? 1 : 0;
    int right = state.cols - start > length ? 1 : 0;
    columns[-1] = 0;
    columns[length] = 0;
    int from = start - left;
    column_or(above + from, middle + from, below + from, length + left + right, columns - left);
    if (!all_clear(columns - 1, length + 2) || !all_clear(out + start, length))
      row_or(columns, length, out + start);
  }
}

// Every row of expanded from the state's mask.
void expand_rows(const MaskState& state, Raster expanded) {
  for (int row = 0; row < state.rows; ++row) expand_row(state, row, expanded[row]);
}

}  // namespace
