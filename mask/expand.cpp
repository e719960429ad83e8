// Mask expansion, a row at a time, eight pixels per operation.
#include "mask/expand.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Pixels are 0 or 1, so a 3 x 3 block holds a 1 exactly when the OR of its
// pixels is 1. The three source rows are first combined column by column, and
// that column OR is then combined with its left and right neighbours. Both are
// plain ORs of eight-byte words, whatever the optimiser does.
constexpr int word = 8;

inline std::uint64_t load(const Pixel* pixels) {
  std::uint64_t value;
  std::memcpy(&value, pixels, word);
  return value;
}

inline void store(Pixel* pixels, std::uint64_t value) {
  std::memcpy(pixels, &value, word);
}

// The column OR of count columns of a row from column from on, into out.
void column_or(const MaskState& state, int row, int from, int count, Pixel* out) {
  const Pixel* middle = state.mask[row] + from;
  const Pixel* above = row > 0 ? state.mask[row - 1] + from : middle;
  const Pixel* below = row + 1 < state.rows ? state.mask[row + 1] + from : middle;
  int c = 0;
  for (; c <= count - word; c += word)
    store(out + c, load(above + c) | load(middle + c) | load(below + c));
  for (; c < count; ++c) out[c] = above[c] | middle[c] | below[c];
}

// columns[-1] and columns[cols] hold the column ORs just outside the range,
// 0 outside the image.
void row_or(const Pixel* columns, int cols, Pixel* out) {
  int c = 0;
  for (; c <= cols - word; c += word)
    store(out + c, load(columns + c - 1) | load(columns + c) | load(columns + c + 1));
  for (; c < cols; ++c) out[c] = columns[c - 1] | columns[c] | columns[c + 1];
}

// A row is expanded a segment at a time, through a scratch row small enough
// to stay in the first-level cache and to live on the stack, whatever the
// image's width.
constexpr int segment = 4096;

void expand_row(const MaskState& state, int row, Pixel* out) {
  Pixel scratch[segment + 2 * word];
  // columns[i] stands for column start + i, for i from -1 to length: one
  // column either side is combined too, or is 0 at the image's edge. Every
  // sum stays within the row, so none passes INT_MAX at the widest rows.
  Pixel* columns = scratch + word;
  for (int start = 0, length = 0; start < state.cols; start += length) {
    length = std::min(segment, state.cols - start);
    bool left = start > 0;
    bool right = state.cols - start > length;
    columns[-1] = 0;
    columns[length] = 0;
    column_or(state, row, start - left, length + left + right, columns - left);
    row_or(columns, length, out + start);
  }
}

}  // namespace

Raster expand_mask(const MaskState& state) {
  Raster expanded = pm_allocarray(state.cols, state.rows, 1);
  for (int row = 0; row < state.rows; ++row) expand_row(state, row, expanded[row]);
  return expanded;
}
