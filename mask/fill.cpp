// The border flood fill.
#include "mask/fill.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// The scans look at eight pixels at a time. A "lane word" holds one byte per
// pixel, the pixel at the lowest column in the lowest byte; a lane is 1 where
// its pixel is unfilled background and 0 elsewhere. Pixels are 0 or 1, so the
// test needs no comparison per pixel: lane = (image == background) & mask.
// Rasters have slack before and after their rows (see pm_allocarray), so a
// word may reach past either end of a row; such lanes are masked off.
constexpr std::uint64_t low_bits = 0x0101010101010101u;

inline std::uint64_t load_word(const Pixel* pixels) {
  std::uint64_t word;
  std::memcpy(&word, pixels, 8);
  return word;
}

// One row of the image and the same row of the mask.
struct RowPair {
  const Pixel* image;
  Pixel* mask;
};

// Lanes of the eight pixels from column col of a row.
inline std::uint64_t unfilled_lanes(RowPair row, int col, std::uint64_t background) {
  return ~(load_word(row.image + col) ^ background) & load_word(row.mask + col) & low_bits;
}

// Clears the mask pixels of the given lanes, from column col of a row.
inline void clear_lanes(RowPair row, int col, std::uint64_t lanes) {
  std::uint64_t word = load_word(row.mask + col) & ~(lanes * 0xff);
  std::memcpy(row.mask + col, &word, 8);
}

// The lanes below lane count.
inline std::uint64_t first_lanes(int count) {
  return count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
}

// What a scan works on: the scanned row, the rows above and below it, and
// whether the pixel scanned just before (the pop's own pixel at first) was
// unfilled in each of those. Copied out of the state once per pop, so that the
// stores in between do not make the compiler fetch them again.
struct Scan {
  RowPair row, up, down;
  int up_row, down_row;  // -1 where the row lies outside the image
  std::uint64_t background;
  std::uint64_t up_before, down_before;
};

// Stores the pixels of a block whose entries a scan to the right makes: up
// before down at each column, columns in rising order. Each bit 0 of a lane
// is an entry in the row above, each bit 1 one in the row below.
void store_rising(MaskState& state, const Scan& scan, int col, std::uint64_t entries) {
  while (entries != 0) {
    int bit = std::countr_zero(entries);
    entries &= entries - 1;
    store(state, col + bit / 8, bit % 8 == 0 ? scan.up_row : scan.down_row);
  }
}

// The same for a scan to the left, columns in falling order: bit 1 of a lane
// is an entry in the row above, bit 0 one in the row below.
void store_falling(MaskState& state, const Scan& scan, int col, std::uint64_t entries) {
  while (entries != 0) {
    int bit = 63 - std::countl_zero(entries);
    entries &= ~(std::uint64_t{1} << bit);
    store(state, col + bit / 8, bit % 8 == 1 ? scan.up_row : scan.down_row);
  }
}

// Clears the run of unfilled background right of (x, y). A pixel of the row
// above or below is offered when it is unfilled and the one left of it was not:
// the first pixel of each run there. Nothing in those rows changes during a
// scan, so their lanes are read once per block, and only the accepted offers
// reach the stack, in the order in which they would have been made.
void scan_right(MaskState& state, int x, Scan scan) {
  const int cols = state.cols;
  for (int col = x + 1; col < cols; col += 8) {
    std::uint64_t run = unfilled_lanes(scan.row, col, scan.background) & first_lanes(cols - col);
    std::uint64_t stops = ~run & low_bits;
    int length = stops == 0 ? 8 : std::countr_zero(stops) / 8;
    if (length == 0) return;
    std::uint64_t in_run = first_lanes(length) & low_bits;
    std::uint64_t entries = 0;
    if (scan.up_row >= 0) {
      std::uint64_t u = unfilled_lanes(scan.up, col, scan.background) & in_run;
      entries |= u & ~(u << 8 | scan.up_before);
      scan.up_before = u >> (8 * (length - 1)) & 1;
    }
    if (scan.down_row >= 0) {
      std::uint64_t d = unfilled_lanes(scan.down, col, scan.background) & in_run;
      entries |= (d & ~(d << 8 | scan.down_before)) << 1;
      scan.down_before = d >> (8 * (length - 1)) & 1;
    }
    clear_lanes(scan.row, col, in_run);
    if (entries != 0) store_rising(state, scan, col, entries);
    if (length < 8) return;
  }
}

// The mirror image of scan_right: blocks of eight pixels ending at column end,
// the run growing towards lower columns.
void scan_left(MaskState& state, int x, Scan scan) {
  for (int end = x - 1; end >= 0; end -= 8) {
    int col = end - 7;
    std::uint64_t valid = col >= 0 ? ~std::uint64_t{0} : ~first_lanes(-col);
    std::uint64_t run = unfilled_lanes(scan.row, col, scan.background) & valid;
    std::uint64_t stops = ~run & low_bits;
    int first = stops == 0 ? 0 : (63 - std::countl_zero(stops)) / 8 + 1;  // lowest lane of the run
    if (first == 8) return;
    std::uint64_t in_run = ~first_lanes(first) & low_bits;
    std::uint64_t entries = 0;
    if (scan.up_row >= 0) {
      std::uint64_t u = unfilled_lanes(scan.up, col, scan.background) & in_run;
      entries |= (u & ~(u >> 8 | scan.up_before << 56)) << 1;
      scan.up_before = u >> (8 * first) & 1;
    }
    if (scan.down_row >= 0) {
      std::uint64_t d = unfilled_lanes(scan.down, col, scan.background) & in_run;
      entries |= d & ~(d >> 8 | scan.down_before << 56);
      scan.down_before = d >> (8 * first) & 1;
    }
    clear_lanes(scan.row, col, in_run);
    if (entries != 0) store_falling(state, scan, col, entries);
    if (first > 0) return;
  }
}

RowPair row_pair(const MaskState& state, int row) {
  return row >= 0 ? RowPair{state.image[row], state.mask[row]} : RowPair{nullptr, nullptr};
}

// One pop: clears (x, y), offers the pixels above and below it, then clears
// the run to its right and to its left.
void fill_run(MaskState& state, int x, int y) {
  state.mask[y][x] = 0;
  Scan scan{};
  scan.up_row = y >= 1 ? y - 1 : -1;
  scan.down_row = y + 1 < state.rows ? y + 1 : -1;
  scan.row = row_pair(state, y);
  scan.up = row_pair(state, scan.up_row);
  scan.down = row_pair(state, scan.down_row);
  scan.background = state.background * low_bits;
  if (scan.up_row >= 0) {
    scan.up_before = unfilled(state, x, scan.up_row);
    if (scan.up_before) store(state, x, scan.up_row);
  }
  if (scan.down_row >= 0) {
    scan.down_before = unfilled(state, x, scan.down_row);
    if (scan.down_before) store(state, x, scan.down_row);
  }
  scan_right(state, x, scan);
  scan_left(state, x, scan);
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
