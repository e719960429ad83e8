// The drain, written once for any lanes: pops the stack until it is empty, one
// run cleared per pop. drain.cpp builds it with Lanes16 and drain_avx2.cpp
// with Lanes32; fill_drain chooses between them when the run starts.
#pragma once

#include <cstdint>

#include "mask/fill.hpp"
#include "mask/scan.hpp"
#include "mask/stack.hpp"
#include "mask/state.hpp"

// As the scans: a copy of its own, with internal linkage, in each drain file.
namespace {

// How far ahead, in rows, a fill running along a column asks for its pixels:
// about one memory latency's worth of pops. Measured: 4 beats 8 and 16 on
// text pages; inside a corridor, where every pop is a new row, 16 wins.
inline constexpr int prefetch_rows = 4;
inline constexpr int corridor_prefetch_rows = 16;

// The rows of the image and the mask above and below a pop's row, null
// outside the image; neither pixel is taken as unfilled yet.
template <class D>
inline void set_neighbours(const D& drain, int y, Scan<typename D::Lanes>& scan) {
  scan.up_row = y >= 1 ? y - 1 : -1;
  scan.down_row = y + 1 < drain.rows ? y + 1 : -1;
  scan.up_image = scan.down_image = nullptr;
  scan.up_mask = scan.down_mask = nullptr;
  scan.up_before = scan.down_before = 0;
  if (scan.up_row >= 0) {
    scan.up_image = drain.image[scan.up_row];
    scan.up_mask = drain.mask[scan.up_row];
  }
  if (scan.down_row >= 0) {
    scan.down_image = drain.image[scan.down_row];
    scan.down_mask = drain.mask[scan.down_row];
  }
}

// The rest of a pop once its own pixel and the pixels above and below it are
// done: the scans to the right and to the left.
template <class D>
inline void scan_run(D& drain, int x, const Scan<typename D::Lanes>& scan, bool right, bool left) {
  if (right) scan_right(drain, x, scan);
  if (left) scan_left(drain, x, scan);
}

// One pop: clears (x, y), offers the pixels above and below it, then clears
// the run to its right and to its left. The scan arrives with the colour and
// the pop's own row filled in.
//
// When the run is the pixel alone and the last entry stored is the pixel
// straight above or below, that entry is on top of the stack and still
// unfilled: it is the next pop. The step to it (1 down, -1 up) is returned, so
// that the drain can walk on; otherwise 0.
template <class D>
inline int fill_run(D& drain, int x, int y, Scan<typename D::Lanes> scan) {
  scan.mask[x] = 0;
  set_neighbours(drain, y, scan);
  if (scan.up_row >= 0) {
    scan.up_before = unfilled_at(scan.up_image, scan.up_mask, x, scan.colour);
    if (scan.up_before) drain.stack.store(x, scan.up_row);
  }
  if (scan.down_row >= 0) {
    scan.down_before = unfilled_at(scan.down_image, scan.down_mask, x, scan.colour);
    if (scan.down_before) drain.stack.store(x, scan.down_row);
  }
  // A fill that runs along a column reaches a new row at every pop, and each
  // of those rows is a cache miss: rows lie too far apart for the hardware
  // prefetcher to follow. Ask for the rows a few pops ahead, in the direction
  // the fill is going. Written as rows - prefetch_rows, so that no sum passes
  // INT_MAX at the tallest images.
  if (scan.down_before && y < drain.rows - prefetch_rows) {
    __builtin_prefetch(drain.image[y + prefetch_rows] + x);
    __builtin_prefetch(drain.mask[y + prefetch_rows] + x);
  }
  if (scan.up_before && y >= prefetch_rows) {
    __builtin_prefetch(drain.image[y - prefetch_rows] + x);
    __builtin_prefetch(drain.mask[y - prefetch_rows] + x);
  }
  bool right = run_goes_right(scan, x, drain.cols);
  bool left = run_goes_left(scan, x);
  if (!right && !left) return scan.down_before ? 1 : scan.up_before ? -1 : 0;
  scan_run(drain, x, scan, right, left);
  return 0;
}

// A corridor: the pops that fill_run's step leads to, one row after another,
// each taken off the stack as soon as it is stored, without reading it back.
// Every pop is the one the drain would have made, with the same stores: the
// pixel behind was cleared by the pop before, so its offer is refused without
// a look, and the walk ends where a pop stores anything else or nothing.
template <class D>
inline void walk_corridor(D& drain, Scan<typename D::Lanes> scan, int x, int y, int step) {
  for (;;) {
    drain.stack.drop();  // the entry of (x, y), stored by the pop before
    scan.image = drain.image[y];
    scan.mask = drain.mask[y];
    scan.mask[x] = 0;
    int ahead = y + step;
    bool inside = step > 0 ? ahead < drain.rows : ahead >= 0;
    bool onward = inside && unfilled_at(drain.image[ahead], drain.mask[ahead], x, scan.colour);
    if (onward) drain.stack.store(x, ahead);
    bool right = run_goes_right(scan, x, drain.cols);
    bool left = run_goes_left(scan, x);
    if (right || left) {
      set_neighbours(drain, y, scan);
      (step > 0 ? scan.down_before : scan.up_before) = onward;
      scan_run(drain, x, scan, right, left);
      return;
    }
    if (!onward) return;
    int far = y + step * corridor_prefetch_rows;
    if (step > 0 ? y < drain.rows - corridor_prefetch_rows : y >= corridor_prefetch_rows) {
      __builtin_prefetch(drain.image[far] + x);
      __builtin_prefetch(drain.mask[far] + x);
    }
    y = ahead;
  }
}

template <class Lanes, class Index, bool Observed>
inline void drain_with(MaskState& state) {
  using Stack = DrainStack<Index, Observed>;
  Drain<Lanes, Stack> drain{state.image, state.mask, state.cols, state.rows, Stack(state)};
  Scan<Lanes> scan;
  scan.background = Lanes::background(state.background);
  scan.colour = state.background;
  while (!drain.stack.empty()) {
    int x, y;
    drain.stack.pop(x, y);
    scan.image = drain.image[y];
    scan.mask = drain.mask[y];
    // Entries whose pixel was cleared after they were pushed are dropped.
    if (!unfilled_pixel(scan, x)) continue;
    if (int step = fill_run(drain, x, y, scan); step != 0)
      walk_corridor(drain, scan, x, y + step, step);
  }
  drain.stack.finish();
}

// The drain with the given lanes, for the stack's entry width and for a run
// with or without a store observer. The stack holds entries, so its width is
// already chosen.
template <class Lanes>
inline void drain_lanes(MaskState& state) {
  bool observed = fill_seams::store_hook != nullptr;
  if (state.stack.wide) {
    if (observed)
      drain_with<Lanes, std::int32_t, true>(state);
    else
      drain_with<Lanes, std::int32_t, false>(state);
  } else {
    if (observed)
      drain_with<Lanes, std::int16_t, true>(state);
    else
      drain_with<Lanes, std::int16_t, false>(state);
  }
}

}  // namespace
