// The unfilled set seen by a drain as rows: the unfilled-background test on
// one pixel, on a block of pixels as bits and on a word, and the clearing of
// pixels, each a few bit operations on the set's rows (see mask/unfilled.hpp).
// A kind of drain is a kind of rows: what its pops look at first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mask/drain/lanes.hpp"
#include "mask/state.hpp"

// The kinds of drain, each of which stores what any other would, in the same
// order (see choose.hpp for how one is chosen).
enum class DrainKind {
  bits,     // the block scans alone: long runs that vary, and corridors (mazes)
  pairs,    // runs of about two pixels (diagonal patterns): a pop looks one pixel
            // further for a run that ends there (see scan_pop_run)
  words,    // short runs, few corridors walked (noise): a pop finds a run inside
            // one word with bit operations (see fill_word_run); only on rows with gaps
  shut_in,  // long runs beside pixels shut in on all sides (pages, the alternating
            // rows): the pops after a pixel shut in take a loop of their own
            // (see pop_shut_in)
  rows,     // an image no wider than a block: a pop reads its whole row at once
            // (see fill_row_run)
};

template <class Lanes, DrainKind Kind = DrainKind::bits>
struct UnfilledRows {
  using Row = unsigned char*;
  unsigned char* first_row;
  std::size_t stride;

  static UnfilledRows of(const MaskState& state) {
    return {state.unfilled.first_row, state.unfilled.stride};
  }
  Row row(int y) const { return first_row + static_cast<std::size_t>(y) * stride; }
  Row next(Row row, int step) const { return row + step * static_cast<std::ptrdiff_t>(stride); }
  // The test on columns x - 1, x and x + 1, in bits 0 to 2.
  static std::uint32_t near(Row row, int x) { return bits(row, x - 1) & 7; }
  static constexpr bool extends_by_one = Kind == DrainKind::pairs;
  static constexpr bool pops_by_words = Kind == DrainKind::words;
  static constexpr bool pops_by_rows = Kind == DrainKind::rows;
  static constexpr bool tests_shut_in = Kind == DrainKind::shut_in;
  // Whether the rows above and below a row are found as next(row, -1) and
  // next(row, 1) rather than by a multiplication each: for the drains of
  // pairs, words and rows; the one that walks corridors ran 3 % slower with
  // it on the branching corridors.
  static constexpr bool spaced =
      Kind == DrainKind::pairs || Kind == DrainKind::words || Kind == DrainKind::rows;
  // Eight bytes from byte on (from before the row or past it too, as bits()),
  // column 8 byte in bit 0; and back.
  static std::uint64_t word(Row row, int byte) { return load_word(row + byte); }
  static void set_word(Row row, int byte, std::uint64_t bits) { store_word(row + byte, bits); }
  static bool unfilled(Row row, int col) { return row[col >> 3] >> (col & 7) & 1; }
  // The test on a popped entry's pixel.
  static bool still_unfilled(Row row, int col) { return unfilled(row, col); }
  static std::uint32_t bits(Row row, int col) {
    return static_cast<std::uint32_t>(load_word(row + (col >> 3)) >> (col & 7)) & Lanes::all;
  }
  // Clears lanes [from, to) of the block at col.
  static void clear(Row row, int col, int from, int to) {
    std::uint64_t lanes = std::uint64_t{first_bits(to) & ~first_bits(from)} << (col & 7);
    unsigned char* at = row + (col >> 3);
    store_word(at, load_word(at) & ~lanes);
  }
  static void clear_pixel(Row row, int col) {
    row[col >> 3] &= static_cast<unsigned char>(~(1u << (col & 7)));
  }
  void prefetch(int y, int col) const { prefetch_at(row(y), col); }
  static void prefetch_at(Row row, int col) { __builtin_prefetch(row + (col >> 3)); }
};
