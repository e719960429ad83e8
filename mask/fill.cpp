// The border flood fill.
#include "mask/fill.hpp"

#include <cstdint>
#include <cstdlib>

namespace fill_seams {
MallocHook malloc_hook = std::malloc;
ReallocHook realloc_hook = std::realloc;
StoreHook store_hook = nullptr;
}  // namespace fill_seams

namespace {

constexpr std::int32_t first_limit = 1000;

// The one test behind every push, every pop and every step of a scan.
inline bool unfilled(const MaskState& state, int col, int row) {
  return state.image[row][col] == state.background && state.mask[row][col] == 1;
}

// Makes room for limit more entries: malloc for the first 1000, then realloc
// to twice the size. Both arrays are asked for before either answer is
// tested, so a failure always comes after the whole step.
template <class Entry>
void grow(Entry*& cols, Entry*& rows, std::int32_t& limit) {
  void* col_block;
  void* row_block;
  std::int32_t new_limit;
  if (limit == 0) {
    new_limit = first_limit;
    col_block = fill_seams::malloc_hook(new_limit * sizeof(Entry));
    row_block = fill_seams::malloc_hook(new_limit * sizeof(Entry));
  } else {
    // A limit that cannot double in 32 bits is as good as exhausted memory.
    if (limit > INT32_MAX / 2) pm_error("out of memory");
    new_limit = limit * 2;
    std::size_t bytes = static_cast<std::size_t>(new_limit) * sizeof(Entry);
    col_block = fill_seams::realloc_hook(cols, bytes);
    row_block = fill_seams::realloc_hook(rows, bytes);
  }
  if (col_block == nullptr || row_block == nullptr) pm_error("out of memory");
  cols = static_cast<Entry*>(col_block);
  rows = static_cast<Entry*>(row_block);
  limit = new_limit;
}

void store(MaskState& state, int col, int row) {
  FillStack& stack = state.stack;
  if (stack.top >= stack.limit) {
    if (stack.limit == 0) stack.wide = state.cols > narrow_limit || state.rows > narrow_limit;
    if (stack.wide)
      grow(stack.wide_col, stack.wide_row, stack.limit);
    else
      grow(stack.entry_col, stack.entry_row, stack.limit);
  }
  if (stack.wide) {
    stack.wide_col[stack.top] = col;
    stack.wide_row[stack.top] = row;
  } else {
    stack.entry_col[stack.top] = static_cast<std::int16_t>(col);
    stack.entry_row[stack.top] = static_cast<std::int16_t>(row);
  }
  ++stack.top;
  if (fill_seams::store_hook != nullptr) fill_seams::store_hook(col, row, stack.top);
}

void pop(FillStack& stack, int& col, int& row) {
  --stack.top;
  if (stack.wide) {
    col = stack.wide_col[stack.top];
    row = stack.wide_row[stack.top];
  } else {
    col = stack.entry_col[stack.top];
    row = stack.entry_row[stack.top];
  }
}

// One step of a scan: clears (col, row) and offers the pixels above and below
// it unless the pixel scanned just before (in column from) already led there.
void scan_step(MaskState& state, int col, int row, int from) {
  state.mask[row][col] = 0;
  if (row >= 1 && !unfilled(state, from, row - 1)) fill_push(state, col, row - 1);
  if (row + 1 < state.rows && !unfilled(state, from, row + 1)) fill_push(state, col, row + 1);
}

void fill_run(MaskState& state, int x, int y) {
  state.mask[y][x] = 0;
  if (y >= 1) fill_push(state, x, y - 1);
  if (y + 1 < state.rows) fill_push(state, x, y + 1);
  for (int c = x + 1; c < state.cols && unfilled(state, c, y); ++c) scan_step(state, c, y, c - 1);
  for (int c = x - 1; c >= 0 && unfilled(state, c, y); --c) scan_step(state, c, y, c + 1);
}

}  // namespace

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
  if (unfilled(state, col, row)) store(state, col, row);
}

void fill_drain(MaskState& state) {
  while (state.stack.top > 0) {
    int x, y;
    pop(state.stack, x, y);
    // Entries whose pixel was cleared after they were pushed are dropped.
    if (unfilled(state, x, y)) fill_run(state, x, y);
  }
}
