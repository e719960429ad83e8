// The scans of one pop: the drain they work for, the run of unfilled
// background through the popped pixel cleared block by block, the first pixel
// of each touching run in the rows above and below stored in the order a
// pixel-by-pixel scan would offer it, and around them the pop's own pixel:
// its neighbours, a run that goes on by one pixel, the rows asked for ahead
// of a fill along a column, and the step to the entry a pop whose run is the
// pixel alone stored last. Written once for any lanes (Lanes16, Lanes32), any
// kind of rows and any drain stack.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "mask/drain/lanes.hpp"
#include "mask/drain/rows.hpp"
#include "mask/stack.hpp"
#include "mask/state.hpp"

// Each drain file builds its own copy of the scans for its own lanes, with
// internal linkage: nothing built for one processor's instructions can stand
// in for another's at link time, and the optimiser folds them into the drain.
namespace {

// The count of cleared pixels of a drain whose count nobody reads: the last
// part of a drain, after which nothing is judged. Kept as a number, the count
// was a store to memory at every pop there.
struct Uncounted {
  void operator+=(std::int64_t) {}
  void operator++() {}
};

// What a drain works on, held in locals for the same reason as its stack:
// the rows, the size and the stack, with the lanes the scans use. A timed
// stretch of a drain's last part is a type of its own (Timed), and the rest
// after it comes back counted, as the judgement hands it on, so that the
// stretch and the rest each build their own pops: handed on uncounted, the
// rest left its pop out of line (the lattice 1.8 x).
template <class LanesType, class RowsType, class Stack, bool Counted = true, bool Timed = false>
struct Drain {
  using Lanes = LanesType;
  using Rows = RowsType;
  using Row = typename Rows::Row;
  static constexpr bool counted = Counted;
  Rows rows;
  int cols;
  int height;
  Stack stack;
  // Pixels cleared so far, for the drain's choice of rows.
  [[no_unique_address]] std::conditional_t<Counted, std::int64_t, Uncounted> cleared{};
};

// The same drain, its count of cleared pixels dropped.
template <class L, class R, class S, bool Counted, bool Timed>
Drain<L, R, S, false, Timed> uncounted(const Drain<L, R, S, Counted, Timed>& drain) {
  return {drain.rows, drain.cols, drain.height, drain.stack};
}

// The same drain as a timed stretch of its last part, uncounted, and as the
// rest after one, counted as the rest of a drain comes.
template <class L, class R, class S, bool Counted>
Drain<L, R, S, false, true> timed(const Drain<L, R, S, Counted>& drain) {
  return {drain.rows, drain.cols, drain.height, drain.stack};
}
template <class L, class R, class S>
Drain<L, R, S> untimed(const Drain<L, R, S, false, true>& drain) {
  return {drain.rows, drain.cols, drain.height, drain.stack};
}

// What a scan works on: the scanned row, the rows above and below it, and
// whether the pixel scanned just before (the pop's own pixel at first) was
// unfilled in each of those.
template <class Row>
struct Scan {
  Row row, up, down;
  int up_row, down_row;  // -1 where the row lies outside the image
  std::uint32_t up_before, down_before;
};

// The bits of a neighbouring row's block, 0 where there is no such row.
template <class D>
inline std::uint32_t neighbour_bits(const D& drain, typename D::Row row, int y, int col) {
  return y >= 0 ? drain.rows.bits(row, col) : 0;
}

// The stores of store_rising for 32 columns, where the lanes spread bits:
// the offers of the row above in the even bits of one word and those of the
// row below in the odd bits, so that the lowest bit set is the next entry,
// whichever row it is in. Where the choice between the rows was a branch at
// each store, on noise it mispredicted a third of the time. Every row's
// neighbours are y - 1 and y + 1 (up_row is -1 on the first row, which is
// y - 1 too), and bits are only set for rows inside the image.
template <class D>
inline void store_rising_spread(D& drain, const Scan<typename D::Row>& scan, int col,
                                std::uint32_t up, std::uint32_t down) {
  std::uint64_t both = D::Lanes::spread(up) | D::Lanes::spread(down) << 1;
  while (both != 0) {
    int bit = std::countr_zero(both);
    drain.stack.store(col + (bit >> 1), scan.up_row + 2 * (bit & 1));
    both &= both - 1;
  }
}

// The same for store_falling: the row above in the odd bits, so that at each
// column it is the higher bit and comes first.
template <class D>
inline void store_falling_spread(D& drain, const Scan<typename D::Row>& scan, int col,
                                 std::uint32_t up, std::uint32_t down) {
  std::uint64_t both = D::Lanes::spread(up) << 1 | D::Lanes::spread(down);
  while (both != 0) {
    int bit = 63 - std::countl_zero(both);
    drain.stack.store(col + (bit >> 1), scan.up_row + 2 * (~bit & 1));
    both ^= std::uint64_t{1} << bit;
  }
}

// Stores the entries of a block that a scan to the right makes: columns in
// rising order, the row above before the row below at each column. Bit i of
// up and down stands for column col + i; Bits is the block's word, of 32 or
// 64 bits.
template <class D, class Bits>
inline void store_rising(D& drain, const Scan<typename D::Row>& scan, int col, Bits up, Bits down) {
  if constexpr (D::Lanes::spreads && sizeof(Bits) == 4) {
    store_rising_spread(drain, scan, col, up, down);
  } else {
    while ((up | down) != 0) {
      int u = std::countr_zero(up);
      int d = std::countr_zero(down);
      if (u <= d) {
        drain.stack.store(col + u, scan.up_row);
        up &= up - 1;
      } else {
        drain.stack.store(col + d, scan.down_row);
        down &= down - 1;
      }
    }
  }
}

// The same for a scan to the left: columns in falling order.
template <class D, class Bits>
inline void store_falling(D& drain, const Scan<typename D::Row>& scan, int col, Bits up,
                          Bits down) {
  if constexpr (D::Lanes::spreads && sizeof(Bits) == 4) {
    store_falling_spread(drain, scan, col, up, down);
  } else {
    constexpr int top = std::numeric_limits<Bits>::digits - 1;
    while ((up | down) != 0) {
      int u = top - std::countl_zero(up);
      int d = top - std::countl_zero(down);
      if (u >= d) {
        drain.stack.store(col + u, scan.up_row);
        up &= ~(Bits{1} << u);
      } else {
        drain.stack.store(col + d, scan.down_row);
        down &= ~(Bits{1} << d);
      }
    }
  }
}

// Whether the run through x goes on to its right, or to its left. Many runs
// end where they start; one pixel tells, before a whole block is scanned.
template <class D>
inline bool run_goes_right(const D& drain, typename D::Row row, int x) {
  return x + 1 < drain.cols && drain.rows.unfilled(row, x + 1);
}
template <class D>
inline bool run_goes_left(const D& drain, typename D::Row row, int x) {
  return x > 0 && drain.rows.unfilled(row, x - 1);
}

// How far ahead of a scan, in blocks, the rows above and below it are asked
// for. A text page's pops clear runs of some 20 pixels and jump from row to
// row, too short and too scattered for the hardware prefetcher to follow the
// four streams of those rows, and a third of the drain's time went on
// waiting for them. Measured on a 16384-square page, against no prefetch:
// 2 blocks 0.81 x, 8 blocks 0.76 x, 16 the same, 32 slower; the scan's own
// row gained nothing, nor did asking only once a run had passed its first
// block (1.20 x). Rows of up to two such distances ask for nothing: they
// are a few cache lines, and on a narrow page the requests cost 4 %.
constexpr int ahead_blocks = 8;

// Asks for the rows above and below at col, a column inside the row.
template <class D>
inline void prefetch_ahead(const Scan<typename D::Row>& scan, int col) {
  D::Rows::prefetch_at(scan.up, col);
  D::Rows::prefetch_at(scan.down, col);
}

// Clears the run of unfilled background right of (x, y), which run_goes_right
// has found to go on. A pixel of the row above or below is offered when it is
// unfilled and the one left of it was not: the first pixel of each run there.
// Nothing in those rows changes during a scan, so their bits are read once per
// block, and only the accepted offers reach the stack, in the order in which
// they would have been made.
template <class D>
inline void scan_right(D& drain, int x, Scan<typename D::Row> scan) {
  using Lanes = typename D::Lanes;
  constexpr int block = Lanes::width;
  const int cols = drain.cols;
  // col only moves on by a whole block when the block lay inside the row, so
  // it never passes cols, nor INT_MAX at the widest rows.
  for (int col = x + 1; col < cols; col += block) {
    constexpr int ahead = ahead_blocks * block;
    if (cols > 2 * ahead) prefetch_ahead<D>(scan, cols - 1 - col < ahead ? cols - 1 : col + ahead);
    std::uint32_t valid = cols - col >= block ? Lanes::all : first_bits(cols - col);
    std::uint32_t run = drain.rows.bits(scan.row, col) & valid;
    int length = std::countr_zero(~run);  // the run's bits past the block are 0
    if (length == 0) return;
    std::uint32_t in_run = first_bits(length);
    std::uint32_t u = neighbour_bits(drain, scan.up, scan.up_row, col) & in_run;
    std::uint32_t d = neighbour_bits(drain, scan.down, scan.down_row, col) & in_run;
    std::uint32_t up = u & ~(u << 1 | scan.up_before);
    std::uint32_t down = d & ~(d << 1 | scan.down_before);
    scan.up_before = u >> (length - 1) & 1;
    scan.down_before = d >> (length - 1) & 1;
    drain.rows.clear(scan.row, col, 0, length);
    drain.cleared += length;
    if ((up | down) != 0) store_rising(drain, scan, col, up, down);
    if (length < block) return;
  }
}

// The mirror image of scan_right, for a run that run_goes_left: blocks ending
// at column end, the run growing towards lower columns.
template <class D>
inline void scan_left(D& drain, int x, Scan<typename D::Row> scan) {
  using Lanes = typename D::Lanes;
  constexpr int block = Lanes::width;
  for (int end = x - 1; end >= 0; end -= block) {
    int col = end - (block - 1);
    constexpr int ahead = ahead_blocks * block;
    if (drain.cols > 2 * ahead) prefetch_ahead<D>(scan, col < ahead ? 0 : col - ahead);
    std::uint32_t valid = col >= 0 ? Lanes::all : Lanes::all & ~first_bits(-col);
    std::uint32_t run = drain.rows.bits(scan.row, col) & valid;
    std::uint32_t stops = ~run & Lanes::all;
    int first = stops == 0 ? 0 : 32 - std::countl_zero(stops);  // the run's lowest lane
    if (first == block) return;
    std::uint32_t in_run = Lanes::all & ~first_bits(first);
    std::uint32_t u = neighbour_bits(drain, scan.up, scan.up_row, col) & in_run;
    std::uint32_t d = neighbour_bits(drain, scan.down, scan.down_row, col) & in_run;
    std::uint32_t up = u & ~(u >> 1 | scan.up_before << (block - 1));
    std::uint32_t down = d & ~(d >> 1 | scan.down_before << (block - 1));
    scan.up_before = u >> first & 1;
    scan.down_before = d >> first & 1;
    drain.rows.clear(scan.row, col, first, block);
    drain.cleared += block - first;
    if ((up | down) != 0) store_falling(drain, scan, col, up, down);
    if (first > 0) return;
  }
}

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

// scan_run for a pop. On rows that extend by one (the pairs' drain, whose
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
