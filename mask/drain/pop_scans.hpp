// The scans of a pop around its own pixel: the rows above and below it, the
// run's rest to the right and the left, a run that goes on by one pixel, the
// rows asked for ahead of a fill along a column, and the step to the entry a
// pop whose run is the pixel alone stored last.
#pragma once

#include <algorithm>
#include <cstdint>

#include "mask/drain/rows.hpp"
#include "mask/drain/scan.hpp"
#include "mask/fill.hpp"
#include "mask/stack.hpp"
#include "mask/state.hpp"

// As the scans: a copy of its own, with internal linkage, in each drain file.
namespace {

// How far ahead, in rows, a fill running along a column asks for its pixels:
// about one memory latency's worth of pops. Measured: 4 beats 8 and 16 on
// text pages; inside a corridor, where every pop is a new row, 16 wins.
constexpr int prefetch_rows = 4;
constexpr int corridor_prefetch_rows = 16;

// The rows above and below a pop's row (-1 outside the image, where the row
// given is never read); neither pixel is taken as unfilled yet.
template <class D>
inline void set_neighbours(const D& drain, int y, Scan<typename D::Row>& scan) {
  scan.up_row = y >= 1 ? y - 1 : -1;
  scan.down_row = y + 1 < drain.height ? y + 1 : -1;
  if constexpr (D::Rows::spaced) {
    scan.up = scan.up_row >= 0 ? drain.rows.next(scan.row, -1) : scan.row;
    scan.down = scan.down_row >= 0 ? drain.rows.next(scan.row, 1) : scan.row;
  } else {
    scan.up = scan.up_row >= 0 ? drain.rows.row(scan.up_row) : scan.row;
    scan.down = scan.down_row >= 0 ? drain.rows.row(scan.down_row) : scan.row;
  }
  scan.up_before = scan.down_before = 0;
}

// The rest of a pop once its own pixel and the pixels above and below it are
// done: the scans to the right and to the left.
template <class D>
[[gnu::always_inline]] inline void scan_run(D& drain, int x, const Scan<typename D::Row>& scan,
                                            bool right, bool left) {
  if (right) scan_right(drain, x, scan);
  if (left) scan_left(drain, x, scan);
}

// A run that goes on by one pixel only, at column col beside the pop's x:
// what a block scan would do for it, without the block. The pixel is
// cleared, and the pixels above and below it are offered, the one above
// first, when unfilled and the pop's own were not.
template <class D>
inline void extend_by_one(D& drain, int col, const Scan<typename D::Row>& scan) {
  D::Rows::clear_pixel(scan.row, col);
  ++drain.cleared;
  if (scan.up_row >= 0 && !scan.up_before && drain.rows.unfilled(scan.up, col))
    drain.stack.store(col, scan.up_row);
  if (scan.down_row >= 0 && !scan.down_before && drain.rows.unfilled(scan.down, col))
    drain.stack.store(col, scan.down_row);
}

// scan_run for a pop. On rows that extend by one (the shadow of a drain whose
// runs are of about two pixels: diagonal patterns), a run that goes on by one
// pixel only is told by one more pixel's test and spares the block scan.
// Where runs are longer or vary (noise), that test is a branch that
// mispredicts (+13 % mispredictions, +4 % time).
template <class D>
[[gnu::always_inline]] inline void scan_pop_run(D& drain, int x, const Scan<typename D::Row>& scan,
                                                bool right, bool left) {
  if constexpr (!D::Rows::extends_by_one) {
    scan_run(drain, x, scan, right, left);
  } else {
    if (right) {
      if (x + 2 < drain.cols && drain.rows.unfilled(scan.row, x + 2))
        scan_right(drain, x, scan);
      else
        extend_by_one(drain, x + 1, scan);
    }
    if (left) {
      if (x >= 2 && drain.rows.unfilled(scan.row, x - 2))
        scan_left(drain, x, scan);
      else
        extend_by_one(drain, x - 1, scan);
    }
  }
}

// A fill that runs along a column reaches a new row at every pop, and each
// of those rows is a cache miss: rows lie too far apart for the hardware
// prefetcher to follow. Asks for the rows a few pops ahead of a pop at
// (x, y), in the direction the fill is going. Written as height -
// prefetch_rows, so that no sum passes INT_MAX at the tallest images.
template <class D>
inline void prefetch_onward(const D& drain, const Scan<typename D::Row>& scan, int x, int y) {
  if (scan.down_before && y < drain.height - prefetch_rows)
    drain.rows.prefetch(y + prefetch_rows, x);
  if (scan.up_before && y >= prefetch_rows) drain.rows.prefetch(y - prefetch_rows, x);
}

// What fill_run returns for a pop whose run is the pixel alone and which
// stored nothing: none of the pixel's four neighbours was unfilled.
constexpr int shut_in_step = 2;

// The step of a pop whose run is the pixel alone: to the entry it stored
// last, straight below (1) or above (-1); when it stored none, shut_in_step
// on rows that test for it (see pop_shut_in), 0 on others.
template <class D>
inline int alone_step(const Scan<typename D::Row>& scan) {
  constexpr int none = D::Rows::tests_shut_in ? shut_in_step : 0;
  return scan.down_before ? 1 : scan.up_before ? -1 : none;
}

}  // namespace
