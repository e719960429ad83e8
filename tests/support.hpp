// Helpers shared by the in-process tests: images written as strings, and the
// line of a run's failure, caught so that a refusal can be read.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mask/state.hpp"

// Runs the code and returns the line of the failure that ended it, as the
// tool would print it, or "no error" when it returned.
std::string fatal_line(const std::function<void()>& code);

// A grid of pixels, one string per row: 'W' (or '0', '.') is 0, 'B' (or '1', '#') is 1.
using Grid = std::vector<std::string>;

// "W W / B B" to {"WW", "BB"}: rows split at '/', blanks dropped.
Grid parse_grid(const std::string& text);
std::string format_grid(const Grid& grid);

// The tool never frees a raster or the stack, and neither do the tests: every
// raster block is kept reachable by the tests' allocator, and every state made
// here lives until the tests end, so the leak checker stays quiet.

// While it lives, every block of the layer's allocator comes filled with
// byte, and the reader is told that blocks come zeroed only when zeroes is
// true, so that a test can show what a new raster's contents do not change.
class FilledBlocks {
 public:
  explicit FilledBlocks(unsigned char byte, bool zeroes = false);
  ~FilledBlocks();
  FilledBlocks(const FilledBlocks&) = delete;
  FilledBlocks& operator=(const FilledBlocks&) = delete;
};

// A run's state with the image taken from the grid, packed, ready for
// choose_background. It lives until the tests end.
MaskState& make_state(const Grid& image);
Raster make_raster(const Grid& grid);
// The grid packed as P4 packs it, in a block the tests keep.
PackedRaster make_packed(const Grid& grid);

// An empty run's state that, like those above, lives until the tests end.
MaskState& kept_state();
Grid raster_grid(Raster raster, int cols, int rows);
// Rows of packed pixels, (cols + 7) / 8 bytes each, end to end, as a grid.
Grid packed_grid(const unsigned char* packed, int cols, int rows);

// The state's mask as mask_row makes it.
Grid mask_grid(const MaskState& state);

// Runs the vote, makes the unfilled set, runs the seeds and the drain, and
// returns the mask.
Grid run_fill(MaskState& state);
