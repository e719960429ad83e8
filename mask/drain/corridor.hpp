// The corridor walk: the pops that a pop's step leads to, one row after
// another, each taken off the stack as soon as it is stored.
#pragma once

#include <cstdint>

#include "mask/drain/fill_run.hpp"

// As the scans: a copy of its own, with internal linkage, in each drain file.
namespace {

// A corridor: the pops that fill_run's step leads to, one row after another,
// each taken off the stack as soon as it is stored, without reading it back.
// Every pop is the one the drain would have made, with the same stores: the
// pixel behind was cleared by the pop before, so its offer is refused without
// a look, and the walk ends where a pop stores anything else or nothing.
//
// Returns the pops it made. One loop for each direction, the row reached by
// its row spacing rather than through the row pointers, and the pixel's two
// sides tested at once.
template <int Step, class D>
inline std::int64_t walk_towards(D& drain, Scan<typename D::Row> scan, int x, int y) {
  // The columns either side that lie inside the image, as near's bits.
  const std::uint32_t sides = (x > 0 ? 1u : 0u) | (x + 1 < drain.cols ? 4u : 0u);
  const int last = Step > 0 ? drain.height - 1 : 0;  // no row lies beyond it
  typename D::Row row = drain.rows.row(y);
  // The test on (x - 1 ... x + 1, y), read before the pixel is cleared: a
  // read that spans a byte just written waits for the store to land. The
  // same read of the row ahead tells whether the walk goes on, and is the
  // next step's.
  std::uint32_t here = drain.rows.near(row, x);
  for (std::int64_t pops = 1;; ++pops) {
    // The entry of (x, y), stored by the pop before, is on top: it is taken
    // off, and the pixel ahead stored in its place when it is unfilled.
    std::uint32_t open = here & sides;
    D::Rows::clear_pixel(row, x);
    typename D::Row ahead = drain.rows.next(row, y != last ? Step : 0);
    here = y != last ? drain.rows.near(ahead, x) : 0;
    bool onward = here >> 1 & 1;
    if (onward)
      drain.stack.replace_row(x, y + Step);
    else
      drain.stack.drop();
    if (open != 0) {
      scan.row = row;
      set_neighbours(drain, y, scan);
      (Step > 0 ? scan.down_before : scan.up_before) = onward;
      scan_run(drain, x, scan, open & 4, open & 1);
      return pops;
    }
    if (!onward) return pops;
    if (Step > 0 ? y < drain.height - corridor_prefetch_rows : y >= corridor_prefetch_rows)
      D::Rows::prefetch_at(drain.rows.next(row, Step * corridor_prefetch_rows), x);
    row = ahead;
    y += Step;
  }
}

template <class D>
inline std::int64_t walk_corridor(D& drain, Scan<typename D::Row> scan, int x, int y, int step) {
  return step > 0 ? walk_towards<1>(drain, scan, x, y) : walk_towards<-1>(drain, scan, x, y);
}

}  // namespace
