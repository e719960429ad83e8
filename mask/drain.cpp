// The drain: pops the stack until it is empty, one run cleared per pop.
#include "mask/fill.hpp"
#include "mask/scan.hpp"
#include "mask/stack.hpp"

namespace {

// How far ahead, in rows, a fill running along a column asks for its pixels:
// about one memory latency's worth of pops. Measured: 4 beats 8 and 16 on
// text pages; inside a corridor, where every pop is a new row, 16 wins.
constexpr int prefetch_rows = 4;
constexpr int corridor_prefetch_rows = 16;

// The rows of the image and the mask above and below a pop's row, null
// outside the image; neither pixel is taken as unfilled yet.
void set_neighbours(const MaskState& state, int y, Scan& scan) {
  scan.up_row = y >= 1 ? y - 1 : -1;
  scan.down_row = y + 1 < state.rows ? y + 1 : -1;
  scan.up_image = scan.down_image = nullptr;
  scan.up_mask = scan.down_mask = nullptr;
  scan.up_before = scan.down_before = 0;
  if (scan.up_row >= 0) {
    scan.up_image = state.image[scan.up_row];
    scan.up_mask = state.mask[scan.up_row];
  }
  if (scan.down_row >= 0) {
    scan.down_image = state.image[scan.down_row];
    scan.down_mask = state.mask[scan.down_row];
  }
}

// The rest of a pop once its own pixel and the pixels above and below it are
// done: the scans to the right and to the left.
void scan_run(MaskState& state, int x, const Scan& scan, bool right, bool left) {
  if (right) scan_right(state, x, scan);
  if (left) scan_left(state, x, scan);
}

// One pop: clears (x, y), offers the pixels above and below it, then clears
// the run to its right and to its left. The scan arrives with the colour and
// the pop's own row filled in.
//
// When the run is the pixel alone and the last entry stored is the pixel
// straight above or below, that entry is on top of the stack and still
// unfilled: it is the next pop. The step to it (1 down, -1 up) is returned, so
// that the drain can walk on; otherwise 0.
int fill_run(MaskState& state, int x, int y, Scan scan) {
  scan.mask[x] = 0;
  set_neighbours(state, y, scan);
  if (scan.up_row >= 0) {
    scan.up_before = unfilled_at(scan.up_image, scan.up_mask, x, scan.colour);
    if (scan.up_before) fill_store(state, x, scan.up_row);
  }
  if (scan.down_row >= 0) {
    scan.down_before = unfilled_at(scan.down_image, scan.down_mask, x, scan.colour);
    if (scan.down_before) fill_store(state, x, scan.down_row);
  }
  // A fill that runs along a column reaches a new row at every pop, and each
  // of those rows is a cache miss: rows lie too far apart for the hardware
  // prefetcher to follow. Ask for the rows a few pops ahead, in the direction
  // the fill is going. Written as rows - prefetch_rows, so that no sum passes
  // INT_MAX at the tallest images.
  if (scan.down_before && y < state.rows - prefetch_rows) {
    __builtin_prefetch(state.image[y + prefetch_rows] + x);
    __builtin_prefetch(state.mask[y + prefetch_rows] + x);
  }
  if (scan.up_before && y >= prefetch_rows) {
    __builtin_prefetch(state.image[y - prefetch_rows] + x);
    __builtin_prefetch(state.mask[y - prefetch_rows] + x);
  }
  bool right = run_goes_right(scan, x, state.cols);
  bool left = run_goes_left(scan, x);
  if (!right && !left) return scan.down_before ? 1 : scan.up_before ? -1 : 0;
  scan_run(state, x, scan, right, left);
  return 0;
}

// A corridor: the pops that fill_run's step leads to, one row after another,
// each taken off the stack as soon as it is stored, without reading it back.
// Every pop is the one the drain would have made, with the same stores: the
// pixel behind was cleared by the pop before, so its offer is refused without
// a look, and the walk ends where a pop stores anything else or nothing.
void walk_corridor(MaskState& state, Scan scan, int x, int y, int step) {
  for (;;) {
    --state.stack.top;  // the entry of (x, y), stored by the pop before
    scan.image = state.image[y];
    scan.mask = state.mask[y];
    scan.mask[x] = 0;
    int ahead = y + step;
    bool inside = step > 0 ? ahead < state.rows : ahead >= 0;
    bool onward = inside && unfilled_at(state.image[ahead], state.mask[ahead], x, scan.colour);
    if (onward) fill_store(state, x, ahead);
    bool right = run_goes_right(scan, x, state.cols);
    bool left = run_goes_left(scan, x);
    if (right || left) {
      set_neighbours(state, y, scan);
      (step > 0 ? scan.down_before : scan.up_before) = onward;
      scan_run(state, x, scan, right, left);
      return;
    }
    if (!onward) return;
    int far = y + step * corridor_prefetch_rows;
    if (step > 0 ? y < state.rows - corridor_prefetch_rows : y >= corridor_prefetch_rows) {
      __builtin_prefetch(state.image[far] + x);
      __builtin_prefetch(state.mask[far] + x);
    }
    y = ahead;
  }
}

}  // namespace

void fill_drain(MaskState& state) {
  Scan scan;
  scan.background = background_lanes(state.background);
  scan.colour = state.background;
  while (state.stack.top > 0) {
    int x, y;
    fill_pop(state.stack, x, y);
    scan.image = state.image[y];
    scan.mask = state.mask[y];
    // Entries whose pixel was cleared after they were pushed are dropped.
    if (!unfilled_pixel(scan, x)) continue;
    if (int step = fill_run(state, x, y, scan); step != 0)
      walk_corridor(state, scan, x, y + step, step);
  }
}
