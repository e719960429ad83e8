// The pops whose run is known in a word of 64 columns: the run's ends and the
// first pixels of the runs above and below from bit operations, and their
// offers written without a branch on each, where the lanes spread bits.
#pragma once

#include <cstdint>

#include "mask/drain/scan.hpp"

// As the scans: a copy of its own, with internal linkage, in each drain file.
namespace {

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
[[gnu::always_inline]] inline void store_word_offers(D& drain, int x, int y, int p,
                                                     std::uint64_t run, std::uint64_t up,
                                                     std::uint64_t down) {
  auto& stack = drain.stack;
  // The pixel above or below x, seldom both: the pop came from one of them.
  const int above = up >> p & 1, below = down >> p & 1;
  stack.put(x, y + 1 - 2 * above);
  stack.keep(above | below);
  if (above & below) [[unlikely]]
    stack.store(x, y + 1);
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
  if (right != 0) [[unlikely]] {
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

// A pop whose run lies inside the word of 64 columns around x
// (x in bit 24 to 31): the run's ends, and the first pixel of each run above
// and below it, come from bit operations on one word of each row, read before
// anything is cleared. On noise most runs are a few pixels, and the scans'
// one-pixel tests and block loops were branches that mispredicted. false,
// with nothing done, when the run reaches an edge of the word and may go on
// past it. The unfilled set has gaps and rows of zeros above and below the image,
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
      [[unlikely]]
    return false;
  drain.stack.drop();
  const std::uint64_t up = D::Rows::word(drain.rows.next(row, -1), byte);
  const std::uint64_t down = D::Rows::word(drain.rows.next(row, 1), byte);
  const std::uint64_t run = word_run(p, left, right);
  D::Rows::set_word(row, byte, open & ~run);
  store_word_offers(drain, x, y, p, run, up, down);
  return true;
}

// The pops of pop_words: no limit, for the drain's last part, or a number of
// them left, for a timed stretch (each entry taken counts, as in drain_for).
struct NoLimit {
  static bool reached() { return false; }
  void count(std::int64_t) {}
};
struct PopLimit {
  std::int64_t left;
  bool reached() const { return left <= 0; }
  void count(std::int64_t pops) { left -= pops; }
};
template <class D, class Limit>
struct WordPops {
  D drain;
  [[no_unique_address]] Limit limit;
};

// The pops of a drain by words, where the lanes spread bits:
// store_word_offers for every pop it can take, in a loop of its own, which
// holds the stack and the rows in registers. Returns when the stack is empty,
// the limit is reached, or the entry on top is a pop that pop_word cannot
// take, left on the stack.
template <class D, class Limit = NoLimit>
[[gnu::noinline]] WordPops<D, Limit> pop_words(D drain, Limit limit = {}) {
  while (!drain.stack.empty() && !limit.reached()) {
    int x, y;
    drain.stack.peek(x, y);
    typename D::Row row = drain.rows.row(y);
    if (!D::Rows::still_unfilled(row, x))
      drain.stack.drop();
    else if (!pop_word(drain, row, x, y)) [[unlikely]]
      break;
    limit.count(1);
  }
  return {drain, limit};
}

}  // namespace
