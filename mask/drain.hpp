// The drain, written once for any lanes: pops the stack until it is empty, one
// run cleared per pop. drain.cpp builds it with Lanes16 and drain_avx2.cpp
// with Lanes32; fill_drain chooses between them when the run starts.
#pragma once

#include <algorithm>
#include <cstdint>

#include "mask/fill.hpp"
#include "mask/rows.hpp"
#include "mask/scan.hpp"
#include "mask/shadow.hpp"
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

// The stores of a pop whose run is known in a word of 64 columns, column low
// in bit 0 and x in bit p: the run is bits [p - left + 1, p + right), and up
// and down are the words of the rows above and below, 0 outside the image and
// the row. The pixels above and below x come first, then the first pixel of
// each run above and below right of x, in rising columns, and left of x in
// falling columns: the block scans' order. Returns the step of the pixel
// alone, as fill_run does.
template <class D>
inline int store_word_run(D& drain, int x, int y, Scan<typename D::Row>& scan, int low, int p,
                          std::uint64_t run, std::uint64_t up, std::uint64_t down) {
  constexpr std::uint64_t ones = ~std::uint64_t{0};
  scan.up_before = up >> p & 1;
  if (scan.up_before) drain.stack.store(x, scan.up_row);
  scan.down_before = down >> p & 1;
  if (scan.down_before) drain.stack.store(x, scan.down_row);
  prefetch_onward(drain, scan, x, y);
  if (run == std::uint64_t{1} << p) return alone_step<D>(scan);
  // Right of x: a pixel starts a run when the one left of it is not open,
  // x's own standing before the first; left of x, the mirror image.
  const std::uint64_t rising = run & ones << (p + 1);
  const std::uint64_t falling = run & ~(ones << p);
  store_rising(drain, scan, low, up & rising & ~(up << 1), down & rising & ~(down << 1));
  store_falling(drain, scan, low, up & falling & ~(up >> 1), down & falling & ~(down >> 1));
  return 0;
}

// The first offer of a word of spread offers whose bit pair i stands for
// column col + i, in store_rising_spread's order, taken off the word. When the
// word is 0 the entry is made up (the count of zeros is 64), for a caller that
// writes it without keeping it.
struct Offer {
  int col, row;
};
inline Offer next_rising(std::uint64_t& both, int col, int up_row) {
  int bit = std::countr_zero(both);
  both &= both - 1;
  return {col + (bit >> 1), up_row + 2 * (bit & 1)};
}

// The same in store_falling_spread's order, the highest bit first (bit is -1
// when the word is 0, and the shift clears bit 63, which is not set then).
inline Offer next_falling(std::uint64_t& both, int col, int up_row) {
  int zeros = std::countl_zero(both);
  int bit = 63 - zeros;
  both &= ~(std::uint64_t{1} << 63 >> (zeros & 63));
  return {col + (bit >> 1), up_row + 2 * (~bit & 1)};
}

// Stores the offers of a word in next's order, with a look at the stack's
// room at each.
template <class Stack, class Next>
inline void store_offers(Stack& stack, std::uint64_t both, int col, int up_row, Next next) {
  while (both != 0) {
    Offer offer = next(both, col, up_row);
    stack.store(offer.col, offer.row);
  }
}

// Writes the first offer of a word, made by next, and keeps it when there was
// one; returns the rest. On noise at 70 %, 78 % of the pops offer nothing on
// a side and 9.6 % more than one, where a second offer written without a
// branch too took 12 % more instructions and 1.05 x the time.
template <class Stack, class Next>
inline std::uint64_t put_first_offer(Stack& stack, std::uint64_t both, int col, int up_row,
                                     Next next) {
  bool any = both != 0;
  Offer first = next(both, col, up_row);
  stack.put(first.col, first.row);
  stack.keep(any);
  return both;
}

// How many entries store_word_offers writes from the top without a look: the
// offer at x (two, where both the pixels above and below x are offered), and
// the first of each side's.
constexpr int unlooked_offers = 4;

// How far a run of store_word_offers may reach either side of x: 16 columns
// (on noise at 70 %, 0.3 % of the runs reach further on a side).
constexpr int offers_reach = 16;

// store_word_run where the lanes spread bits and the stack has room for
// unlooked_offers entries, the run reaching offers_reach columns either side
// of x at most: the same stores, with no branch on whether each is made. The
// offer at x, and the first of each side, are written and then kept or not;
// the rest go through the stack's store() (see put_first_offer). On noise,
// where the pixels' openness is a coin toss, the tests of store_word_run and
// its loops mispredicted 1.3 times a pop. The pop makes no corridor step:
// the next pop is the entry kept last, as the walk's would be.
template <class D>
inline void store_word_offers(D& drain, int x, int y, int p, std::uint64_t run, std::uint64_t up,
                              std::uint64_t down) {
  auto& stack = drain.stack;
  // The pixel above or below x, seldom both: the pop came from one of them.
  const int above = up >> p & 1, below = down >> p & 1;
  stack.put(x, y + 1 - 2 * above);
  stack.keep(above | below);
  if (above & below) stack.store(x, y + 1);
  // The first pixel of each run above and below, right of x (whose left
  // neighbour is not open) and left of x (the mirror image), within the run.
  const std::uint64_t up_rising = up & ~(up << 1) & run;
  const std::uint64_t down_rising = down & ~(down << 1) & run;
  const std::uint64_t up_falling = up & ~(up >> 1) & run;
  const std::uint64_t down_falling = down & ~(down >> 1) & run;
  // Columns x + 1 on in bits 0 to 15, and x - 16 to x - 1 in bits 16 to 31:
  // the shifts drop x and everything on its other side. One spread of each
  // puts the row above first at every column, in the order of each side.
  const auto sides = [p](std::uint64_t rising, std::uint64_t falling) {
    return static_cast<std::uint32_t>(rising >> (p + 1) | falling << (32 - p));
  };
  const std::uint64_t both = D::Lanes::spread(sides(up_rising, down_falling)) |
                             D::Lanes::spread(sides(down_rising, up_falling)) << 1;
  const std::uint64_t right = put_first_offer(stack, both & 0xffffffff, x + 1, y - 1, next_rising);
  const int left_col = x - offers_reach;
  if (right != 0) {
    // The rest of the right side may take the room that the left side's
    // first offer had: that side is stored with a look too.
    store_offers(stack, right, x + 1, y - 1, next_rising);
    return store_offers(stack, both >> 32, left_col, y - 1, next_falling);
  }
  const std::uint64_t left = put_first_offer(stack, both >> 32, left_col, y - 1, next_falling);
  store_offers(stack, left, left_col, y - 1, next_falling);
}

// The bits [p - left + 1, p + right) of a word.
inline std::uint64_t word_run(int p, int left, int right) {
  constexpr std::uint64_t ones = ~std::uint64_t{0};
  return ones << (p - left + 1) & ones >> (64 - p - right);
}

// A pop on the shadow whose run lies inside the word of 64 columns around x
// (x in bit 24 to 31): the run's ends, and the first pixel of each run above
// and below it, come from bit operations on one word of each row, read before
// anything is cleared. On noise most runs are a few pixels, and the scans'
// one-pixel tests and block loops were branches that mispredicted. false,
// with nothing done, when the run reaches an edge of the word and may go on
// past it. The shadow has gaps and rows of zeros above and below the image,
// so the words' bits outside the image are 0: masking them off by the
// image's edges, and the tests for the first and last rows, were 11 % of
// the instructions on noise. A row outside the image is never stored, its
// word being 0.
template <class D>
inline bool fill_word_run(D& drain, int x, int y, Scan<typename D::Row>& scan, int& step) {
  const int byte = (x >> 3) - 3;
  const int low = 8 * byte;  // the column of bit 0, -24 or more
  const int p = x - low;
  const std::uint64_t open = D::Rows::word(scan.row, byte);
  const int right = std::countr_zero(~(open >> p));        // x and the run right of it
  const int left = std::countl_zero(~(open << (63 - p)));  // x and the run left of it
  if (p + right >= 64 || p - left < 0) return false;
  scan.up_row = y - 1;
  scan.down_row = y + 1;
  const std::uint64_t up = D::Rows::word(drain.rows.next(scan.row, -1), byte);
  const std::uint64_t down = D::Rows::word(drain.rows.next(scan.row, 1), byte);
  const std::uint64_t run = word_run(p, left, right);
  D::Rows::set_word(scan.row, byte, open & ~run);
  drain.cleared += left + right - 2;
  step = store_word_run(drain, x, y, scan, low, p, run, up, down);
  return true;
}

// fill_word_run for a pop of pop_words, whose entry is on top of the stack:
// false, with nothing done, where the run reaches further than offers_reach
// either side of x (within the word: x lies in bit 24 to 31), or the stack
// has no room for store_word_offers.
template <class D>
[[gnu::always_inline]] inline bool pop_word(D& drain, typename D::Row row, int x, int y) {
  const int byte = (x >> 3) - 3;
  const int p = x - 8 * byte;
  const std::uint64_t open = D::Rows::word(row, byte);
  const int right = std::countr_zero(~(open >> p));
  const int left = std::countl_zero(~(open << (63 - p)));
  if (std::max(left, right) > offers_reach + 1 || !drain.stack.has_room(unlooked_offers))
    return false;
  drain.stack.drop();
  const std::uint64_t up = D::Rows::word(drain.rows.next(row, -1), byte);
  const std::uint64_t down = D::Rows::word(drain.rows.next(row, 1), byte);
  const std::uint64_t run = word_run(p, left, right);
  D::Rows::set_word(row, byte, open & ~run);
  store_word_offers(drain, x, y, p, run, up, down);
  return true;
}

// The pops of a drain on the shadow by words, where the lanes spread bits:
// store_word_offers for every pop it can take, in a loop of its own, which
// holds the stack and the rows in registers. Returns when the stack is empty
// or the entry on top is a pop that pop_word cannot take, left on the stack.
template <class D>
[[gnu::noinline]] D pop_words(D drain) {
  while (!drain.stack.empty()) {
    int x, y;
    drain.stack.peek(x, y);
    typename D::Row row = drain.rows.row(y);
    if (!D::Rows::still_unfilled(row, x))
      drain.stack.drop();
    else if (!pop_word(drain, row, x, y))
      break;
  }
  return drain;
}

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

// What a drain has done so far: its pops, and how many of them were made in
// how many corridor walks.
struct Tally {
  std::int64_t pops = 0;
  std::int64_t walks = 0;
  std::int64_t walked = 0;
};

// A drain and what it has done, handed from one part of a drain to the next.
template <class D>
struct Drained {
  D drain;
  Tally tally;
};

// Whether none of the four neighbours of (x, y) is unfilled: then its pop
// clears the pixel alone and stores nothing. A test a pixel, each a branch,
// the image's byte first: where pixels are shut in a row at a time (the
// alternating rows), every branch goes the same way, and the mask's byte of
// a black pixel is not read (the rows 0.85 x against all eight bytes read
// and combined without a branch). One four-byte read of the pixel and the
// two beside it waited for the store to the pixel two pops before to land.
template <class D>
inline bool shut_in(const D& drain, typename D::Row row, int x, int y) {
  if (x > 0 && drain.rows.unfilled(row, x - 1)) return false;
  if (x + 1 < drain.cols && drain.rows.unfilled(row, x + 1)) return false;
  if (y > 0 && drain.rows.unfilled(drain.rows.next(row, -1), x)) return false;
  return !(y + 1 < drain.height && drain.rows.unfilled(drain.rows.next(row, 1), x));
}

// The pops after one whose pixel was shut in, for as long as the entry on top
// is cleared already or shut in too: the pops of the alternating rows once
// their full rows are cleared, a pixel alone or an entry dropped each. Here
// they take one tight loop, where the drain's whole pop kept its values in
// memory. The first entry that is neither stays on the stack.
template <class D>
inline void pop_shut_in(D& drain) {
  while (!drain.stack.empty()) {
    int x, y;
    drain.stack.peek(x, y);
    typename D::Row row = drain.rows.row(y);
    if (D::Rows::still_unfilled(row, x)) {
      if (!shut_in(drain, row, x, y)) return;
      D::Rows::clear_pixel(row, x);
    }
    drain.stack.drop();
  }
}

// One pop, and the corridor it leads into; walked(n) is told of the n pops
// of a corridor. Entries whose pixel was cleared after they were pushed are
// dropped.
template <class D, class Walked>
[[gnu::always_inline]] inline void pop_one(D& drain, Scan<typename D::Row>& scan, Walked walked) {
  int x, y;
  drain.stack.pop(x, y);
  scan.row = drain.rows.row(y);
  if (!D::Rows::still_unfilled(scan.row, x)) return;
  ++drain.cleared;
  int step = fill_run(drain, x, y, scan);
  if (D::Rows::tests_shut_in && step == shut_in_step) {
    // Only in the last part of a drain, whose pops nobody counts.
    if constexpr (!D::counted) pop_shut_in(drain);
  } else if (step != 0) {
    std::int64_t pops = walk_corridor(drain, scan, x, y + step, step);
    drain.cleared += pops;
    walked(pops);
  }
}

// Both parts of a drain are built with everything they call inside them
// (gnu::flatten), but for sanitized builds, which leave it to the compiler
// (see CMakeLists.txt).
#ifdef BORDERMASK_NO_FLATTEN
#define BORDERMASK_FLATTEN
#else
#define BORDERMASK_FLATTEN gnu::flatten
#endif

// Pops until the stack is empty or at least pops entries have been taken,
// those of corridors counted too. The drain comes and goes by value, so that
// no pixel store can reach it and all it holds stays in registers; and the
// scans are built into it, which the compiler left out of line: the
// alternating rows make half their stores in the first few thousand pops, a
// dive down the image through the full rows, and out of line the stack's top
// went back to memory at every store (the rows 0.97 x, 11 pinned pairs).
template <class D>
[[gnu::noinline, BORDERMASK_FLATTEN]] Drained<D> drain_for(D drain, std::int64_t pops,
                                                           Tally tally) {
  Scan<typename D::Row> scan{};
  std::int64_t left = pops;
  for (; left > 0 && !drain.stack.empty(); --left) {
    pop_one(drain, scan, [&](std::int64_t walked) {
      left -= walked;
      tally.walked += walked;
      ++tally.walks;
    });
  }
  tally.pops += pops - left;
  return {drain, tally};
}

// Pops until the stack is empty, the drain's last part: nothing it does is
// counted, since nothing is judged after it, and the registers the counts
// took are the pop's. Everything it calls is built into it: the compiler's
// own choice of what to inline here moved with unrelated code elsewhere in
// the file (a scan left out of line: the corridors 4 % more instructions, a
// text page 6 %), and flattened, the narrow page's drain runs 3.5 % fewer.
template <class D>
[[gnu::noinline, BORDERMASK_FLATTEN]] void drain_all(const D& counted) {
  auto drain = uncounted(counted);
  Scan<typename D::Row> scan{};
  while (!drain.stack.empty()) {
    if constexpr (D::Rows::pops_by_words && D::Lanes::spreads) {
      drain = pop_words(drain);
      if (drain.stack.empty()) break;
    }
    pop_one(drain, scan, [](std::int64_t) {});
  }
  drain.stack.finish();
}

// A drain whose pops are mostly long walks down columns reaches a new row at
// nearly every pop, far from the rows it touched last; that is where the
// shadow's smaller rows pay for the passes that make and apply it. Elsewhere
// (text pages, short corridors, narrow images) the two passes cost more than
// the shadow saves.
inline bool walks_down_columns(const Tally& tally) {
  constexpr std::int64_t long_walk = 64;
  return tally.walked >= long_walk * tally.walks && 4 * tally.walked >= 3 * tally.pops;
}

// A drain whose pops clear a few pixels each (noise and the halftone or
// dither screens a scanner makes of grey, diagonal patterns) reaches a new
// row at nearly every pop, as a walk down a column does, and each pop's rows
// of bytes are cache lines of their own; the shadow's rows are an eighth of
// their size. Measured with the shadow from the first pop: 0.83 x on noise
// that is 65 % white, 0.70 x on diagonal lattices, where a text page or a
// real scan, whose pops clear runs of 12 to 50 pixels, was 1.03 to 1.11 x.
inline bool clears_short_runs(const Tally& tally, std::int64_t cleared) {
  constexpr std::int64_t short_run = 4;
  return cleared < short_run * tally.pops;
}

// Runs of two pixels or so on average, the diagonal patterns' (2.0), where
// noise's are 3 and more; a drain that walks corridors (the mazes; the
// branching corridors, 1.1 pixels a pop) spends its time in the walk, which
// the pairs' extra test only slowed (+10 %).
inline bool clears_pairs(const Tally& tally, std::int64_t cleared) {
  return 3 * tally.pops <= 2 * cleared && 2 * cleared < 5 * tally.pops &&
         !walks_down_columns(tally);
}

// A drain that walks corridors with most of its pops (97 % on the branching
// corridors, all but a few on the mazes) pops pixels alone, where a pop by
// words costs more than the tests it saves (the corridors 1.06 x); noise
// walks 12 % of its pops and takes them (0.89 x).
inline bool walks_mostly(const Tally& tally) {
  return 2 * tally.walked >= tally.pops;
}

// Whether a drain that has done what start holds goes on over the shadow. A
// drain judged before its first pop (an image of under 64 pixels, whose
// budget is 0) has shown nothing that the shadow would pay for.
template <class D>
bool takes_shadow(const Drained<D>& start) {
  if (fill_seams::shadow_after >= 0) return true;
  return start.tally.pops != 0 &&
         (walks_down_columns(start.tally) || clears_short_runs(start.tally, start.drain.cleared));
}

// Drains on the rasters until the shadow is judged: after an eighth of the
// budget of pops, and when that does not take it, after the whole budget.
// Where the drain takes the shadow for short runs, the first look takes it
// too (the diagonal patterns, noise); on a 16384-square staircase the pops
// on the rasters before the shadow were 13 % of the run, each a cache miss
// or two, where the shadow's are a fraction of that. A drain that walks
// corridors waits for the whole budget, as before: the branching corridors
// were 2 % slower with the shadow taken at the first look. The first look
// comes after fill_seams::first_look pops at least (see drain.cpp).
template <class D>
Drained<D> drain_to_judgement(D drain, std::int64_t budget) {
  const std::int64_t first = fill_seams::shadow_after >= 0
                                 ? budget
                                 : std::min(budget, std::max(budget / 8, fill_seams::first_look));
  Drained<D> start = drain_for(drain, first, Tally{});
  if (first == budget || start.drain.stack.empty()) return start;
  if (takes_shadow(start) && !walks_mostly(start.tally)) return start;
  return drain_for(start.drain, budget - first, start.tally);
}

// The drain on the rasters; once the shadow is judged (see
// drain_to_judgement), and when the drain has walked down columns or cleared
// short runs, on the shadow (when one can be had), and then the mask brought
// up to date from it.
template <class Lanes, class Index, bool Observed, class Bytes>
void drain_with(MaskState& state) {
  using Stack = DrainStack<Index, Observed>;
  using OnBytes = Drain<Lanes, Bytes, Stack>;
  Drained<OnBytes> start =
      drain_to_judgement(OnBytes{Bytes::of(state), state.cols, state.rows, Stack(state)},
                         fill_seams::shadow_budget(state));
  if (start.drain.stack.empty()) return start.drain.stack.finish();
  bool take = takes_shadow(start);
  // Released however the drain ends, a failed growth step included.
  Shadow shadow;
  if (!take || !make_shadow(state, shadow)) return drain_all(start.drain);
  // The drains for runs of about two pixels and for short runs are built in
  // files of their own (see drain_pairs.cpp), the stack handed over through
  // the state; a drain that walks corridors, and one of short runs on a
  // shadow of narrow rows, without gaps, goes on here.
  if (clears_pairs(start.tally, start.drain.cleared)) {
    start.drain.stack.finish();
    if constexpr (Lanes::width == 32)
      drain_pairs32(state, shadow);
    else
      drain_pairs16(state, shadow);
  } else if (!walks_mostly(start.tally) && shadow.gaps) {
    start.drain.stack.finish();
    if constexpr (Lanes::width == 32)
      drain_words32(state, shadow);
    else
      drain_words16(state, shadow);
  } else {
    using Bits = ShadowRows<Lanes>;
    using OnShadow = Drain<Lanes, Bits, Stack>;
    OnShadow on_shadow{Bits{shadow.first_row, shadow.stride}, state.cols, state.rows,
                       start.drain.stack};
    drain_all(on_shadow);
  }
  apply_shadow(state, shadow);
}

// The rest of a drain on the shadow seen as Rows, from the state's stack.
template <class Lanes, class Index, bool Observed, class Rows>
void drain_rest_with(MaskState& state, const Shadow& shadow) {
  using OnShadow = Drain<Lanes, Rows, DrainStack<Index, Observed>>;
  OnShadow on_shadow{Rows{shadow.first_row, shadow.stride}, state.cols, state.rows,
                     DrainStack<Index, Observed>(state)};
  drain_all(on_shadow);
}

// The drain with the given lanes, on the rasters seen as Bytes at first.
template <class Lanes, class Bytes = ByteRows<Lanes>>
void drain_lanes(MaskState& state) {
  for_stack_kind(state, [&]<class Index, bool Observed>() {
    drain_with<Lanes, Index, Observed, Bytes>(state);
  });
}

// The rest of a drain on the shadow seen as Rows, with the given lanes (see
// drain_pairs16 and drain_words16).
template <class Lanes, class Rows>
void drain_rest_lanes(MaskState& state, const Shadow& shadow) {
  for_stack_kind(state, [&]<class Index, bool Observed>() {
    drain_rest_with<Lanes, Index, Observed, Rows>(state, shadow);
  });
}

}  // namespace
