/*
 * Builds the inputs the in-process tests need and turns results back into grids of 'W' and 'B'
 * that can be compared. Loading it installs an allocator hook that records each block it hands
 * out, and FilledBlocks swaps in a filling variant for its lifetime. A text grid is packed into a
 * state's image, the fill steps work on that state, and the mask is read back row by row.
 */
#include "tests/support.hpp"

#include <cstring>
#include <deque>

#include "bitmap/failure.hpp"
#include "bitmap/memory.hpp"
#include "bitmap/seams.hpp"
#include "mask/fill.hpp"
#include "mask/mask_row.hpp"
#include "mask/unfilled.hpp"

namespace {
// Never destroyed, so that they still hold everything when the leak checker
// looks at the end of the process.
std::deque<MaskState>& states = *new std::deque<MaskState>;
std::vector<void*>& blocks = *new std::vector<void*>;

void* keeping_alloc(std::size_t alignment, std::size_t bytes) {
  void* block = nullptr;
  // posix_memalign rejects an alignment that is not a multiple of the pointer size, so a smaller
  // request, such as 1, is raised to it.
  if (posix_memalign(&block, alignment < sizeof(void*) ? sizeof(void*) : alignment, bytes) != 0)
    return nullptr;
  blocks.push_back(block);
  return block;
}

// The comma expression sets both seams during static initialization; zeroes is false because
// posix_memalign does not clear memory.
const bool installed =
    (bitmap_seams::alloc_hook = keeping_alloc, bitmap_seams::alloc_zeroes = false, true);

unsigned char filling = 0;
void* filled_alloc(std::size_t alignment, std::size_t bytes) {
  void* block = keeping_alloc(alignment, bytes);
  if (block != nullptr) std::memset(block, filling, bytes);
  return block;
}

}  // namespace

FilledBlocks::FilledBlocks(unsigned char byte, bool zeroes) {
  filling = byte;
  bitmap_seams::alloc_hook = filled_alloc;
  bitmap_seams::alloc_zeroes = zeroes;
}

// Puts back the defaults, not the values found at construction, so lifetimes must not overlap: the
// first to end stops the filling for both.
FilledBlocks::~FilledBlocks() {
  bitmap_seams::alloc_hook = keeping_alloc;
  bitmap_seams::alloc_zeroes = false;
}

// Only RunFailure is caught; another exception passes through to the caller.
std::string fatal_line(const std::function<void()>& code) {
  try {
    code();
  } catch (const RunFailure& failure) {
    return failure.line();
  }
  return "no error";
}

// Starts with one row so that back() is valid from the first character; empty text therefore gives
// one empty row.
Grid parse_grid(const std::string& text) {
  Grid grid(1);
  for (char c : text) {
    if (c == '/')
      grid.emplace_back();
    else if (c != ' ')
      grid.back() += c;
  }
  return grid;
}

std::string format_grid(const Grid& grid) {
  std::string text;
  for (const auto& row : grid) text += (text.empty() ? "" : " / ") + row;
  return text;
}

Raster make_raster(const Grid& grid) {
  int rows = static_cast<int>(grid.size());
  int cols = static_cast<int>(grid[0].size());
  Raster raster = pm_allocarray(cols, rows, 1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      char p = grid[r][c];
      raster[r][c] = (p == 'B' || p == '1' || p == '#') ? 1 : 0;
    }
  return raster;
}

Grid raster_grid(Raster raster, int cols, int rows) {
  Grid grid(rows, std::string(cols, 'W'));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (raster[r][c] == 1) grid[r][c] = 'B';
  return grid;
}

PackedRaster make_packed(const Grid& grid) {
  int rows = static_cast<int>(grid.size());
  int cols = static_cast<int>(grid[0].size());
  PackedRaster packed{nullptr, (static_cast<std::size_t>(cols) + 7) / 8};
  // Calls keeping_alloc directly, so FilledBlocks has no effect here; the extra byte keeps the
  // size above zero.
  packed.bits = static_cast<unsigned char*>(keeping_alloc(1, packed.row_bytes * rows + 1));
  std::memset(packed.bits, 0, packed.row_bytes * rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      char p = grid[r][c];
      // The leftmost pixel is the high bit: column 10 sets 0x80 >> 2 = 0x20 in byte 1.
      if (p == 'B' || p == '1' || p == '#') packed.row(r)[c / 8] |= 0x80 >> (c % 8);
    }
  return packed;
}

Grid packed_grid(const unsigned char* packed, int cols, int rows) {
  const std::size_t row_bytes = (static_cast<std::size_t>(cols) + 7) / 8;
  Grid grid(rows, std::string(cols, 'W'));
  for (int r = 0; r < rows; ++r, packed += row_bytes)
    for (int c = 0; c < cols; ++c)
      if (packed[c / 8] >> (7 - c % 8) & 1) grid[r][c] = 'B';
  return grid;
}

MaskState& kept_state() {
  // Growing a deque at its end leaves references to earlier states valid.
  return states.emplace_back();
}

MaskState& make_state(const Grid& image) {
  MaskState& state = kept_state();
  state.rows = static_cast<int>(image.size());
  state.cols = static_cast<int>(image[0].size());
  state.image = make_packed(image);
  return state;
}

Grid mask_grid(const MaskState& state) {
  std::vector<unsigned char> row(state.image.row_bytes);
  Grid grid;
  for (int r = 0; r < state.rows; ++r) {
    // The one-row buffer is reused, so each row is unpacked before the next call.
    mask_row(state, r, row.data());
    grid.push_back(packed_grid(row.data(), state.cols, 1)[0]);
  }
  return grid;
}

Grid run_fill(MaskState& state) {
  choose_background(state);
  make_unfilled(state);
  seed_border(state);
  fill_drain(state);
  return mask_grid(state);
}
