// The expansion's row loops, written once: expand.cpp builds them for any
// processor and avx2.cpp for AVX2, each a copy of its own (internal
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

// A row is expanded a segment at a time, through a scratch row small enough
// to stay in the first-level cache and to live on the stack, whatever the
// image's width.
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
    row_or(columns, length, out + start);
  }
}

// Whether rows [first, last) of a raster hold only 0, up to the first 1.
bool rows_clear(const Raster raster, int cols, int first, int last) {
  for (int row = first; row < last; ++row) {
    Pixel any = 0;
    for (int c = 0; c < cols; ++c) any |= raster[row][c];
    if (any != 0) return false;
  }
  return true;
}

// Rows of the result are taken in bands of 4 MiB or more. A band with no 1
// in the mask rows that touch it is 0 throughout, and is left unwritten
// where the new raster reads 0 there already: on fresh memory, whose pages
// read as the system's shared page of zeros until written, the white areas
// of the expanded mask then take no memory of their own (all of it for a
// white or a black page). Only such bands are read, and they are wide
// enough to hold whole huge pages of 2 MiB: the system maps a huge page of
// zeros for a read and breaks it into small pages at the first write, as a
// test of every segment did all over a text page.
constexpr std::size_t band_bytes = std::size_t{4} << 20;

// Every row of expanded from the state's mask.
void expand_rows(const MaskState& state, Raster expanded) {
  const std::size_t stride = pm_rowstride(state.cols, 1);
  const int band = stride >= band_bytes ? 1 : static_cast<int>(band_bytes / stride);
  for (int first = 0; first < state.rows; first += band) {
    int last = state.rows - first < band ? state.rows : first + band;
    int above = first > 0 ? first - 1 : 0;
    int below = last < state.rows ? last + 1 : last;
    if (rows_clear(state.mask, state.cols, above, below) &&
        rows_clear(expanded, state.cols, first, last))
      continue;
    for (int row = first; row < last; ++row) expand_row(state, row, expanded[row]);
  }
}

}  // namespace
