// Mask expansion, a row at a time, eight pixels per operation.
#include "mask/expand.hpp"

#include <cstdint>
#include <cstring>
#include <memory>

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

void column_or(const MaskState& state, int row, Pixel* out) {
  const Pixel* middle = state.mask[row];
  const Pixel* above = row > 0 ? state.mask[row - 1] : middle;
  const Pixel* below = row + 1 < state.rows ? state.mask[row + 1] : middle;
  int c = 0;
  for (; c + word <= state.cols; c += word)
    store(out + c, load(above + c) | load(middle + c) | load(below + c));
  for (; c < state.cols; ++c) out[c] = above[c] | middle[c] | below[c];
}

// columns[-1] and columns[cols] are 0: outside the image nothing is set.
void row_or(const Pixel* columns, int cols, Pixel* out) {
  int c = 0;
  for (; c + word <= cols; c += word)
    store(out + c, load(columns + c - 1) | load(columns + c) | load(columns + c + 1));
  for (; c < cols; ++c) out[c] = columns[c - 1] | columns[c] | columns[c + 1];
}

}  // namespace

Raster expand_mask(const MaskState& state) {
  Raster expanded = pm_allocarray(state.cols, state.rows, 1);
  std::unique_ptr<Pixel[]> buffer(new Pixel[state.cols + 2 * word]());
  Pixel* columns = buffer.get() + word;
  for (int row = 0; row < state.rows; ++row) {
    column_or(state, row, columns);
    row_or(columns, state.cols, expanded[row]);
  }
  return expanded;
}
