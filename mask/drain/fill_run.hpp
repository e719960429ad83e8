// One pop: the run through the popped pixel cleared and the pixels above and
// below it offered, on an image no wider than a block as one block a row.
#pragma once

#include "mask/drain/word_pops.hpp"

// As the scans: a copy of its own, with internal linkage, in each drain file.
namespace {

// A pop on an image no wider than a block: the pop's row, and the rows above
// and below it, are one block of bits each, so that the run's ends and the
// stores come from bit operations on them, as in fill_word_run. A narrow
// page's pops clear whole rows, which took a block scan each way.
template <class D>
inline int fill_row_run(D& drain, int x, int y, Scan<typename D::Row>& scan) {
  const std::uint64_t inside = first_bits(drain.cols);
  const std::uint64_t open = drain.rows.bits(scan.row, 0) & inside;
  const int right = std::countr_zero(~(open >> x));
  const int left = std::countl_zero(~(open << (63 - x)));
  set_neighbours(drain, y, scan);
  const std::uint64_t up = neighbour_bits(drain, scan.up, scan.up_row, 0) & inside;
  const std::uint64_t down = neighbour_bits(drain, scan.down, scan.down_row, 0) & inside;
  drain.rows.clear(scan.row, x - left + 1, 0, left + right - 1);
  drain.cleared += left + right - 2;
  return store_word_run(drain, x, y, scan, 0, x, word_run(x, left, right), up, down);
}

// One pop: clears (x, y), offers the pixels above and below it, then clears
// the run to its right and to its left. The scan arrives with the pop's own
// row filled in.
//
// When the run is the pixel alone and the last entry stored is the pixel
// straight above or below, that entry is on top of the stack and still
// unfilled: it is the next pop. The step to it (1 down, -1 up) is returned, so
// that the drain can walk on; otherwise 0.
template <class D>
inline int fill_run(D& drain, int x, int y, Scan<typename D::Row> scan) {
  if constexpr (D::Rows::pops_by_rows) return fill_row_run(drain, x, y, scan);
  if constexpr (D::Rows::pops_by_words) {
    int step;
    if (fill_word_run(drain, x, y, scan, step)) return step;
  }
  D::Rows::clear_pixel(scan.row, x);
  set_neighbours(drain, y, scan);
  if (scan.up_row >= 0) {
    scan.up_before = drain.rows.unfilled(scan.up, x);
    if (scan.up_before) drain.stack.store(x, scan.up_row);
  }
  if (scan.down_row >= 0) {
    scan.down_before = drain.rows.unfilled(scan.down, x);
    if (scan.down_before) drain.stack.store(x, scan.down_row);
  }
  prefetch_onward(drain, scan, x, y);
  bool right = run_goes_right(drain, scan.row, x);
  bool left = run_goes_left(drain, scan.row, x);
  if (!right && !left) return alone_step<D>(scan);
  scan_pop_run(drain, x, scan, right, left);
  return 0;
}

}  // namespace
