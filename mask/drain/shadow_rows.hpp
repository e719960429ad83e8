// The one-bit shadow seen by a drain as rows: the same tests and clears as
// on the rasters, on one bit a pixel (see shadow.hpp).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "mask/drain/byte_rows.hpp"
#include "mask/drain/lanes.hpp"

// Pairs: the drain's runs are mostly of about two pixels (diagonal patterns),
// so that its pops look one pixel further for a run that ends there (see
// scan_pop_run).
// Words: the drain's runs are short and it does not walk corridors (noise),
// so that its pops find a run inside one word with bit operations (see
// fill_word_run).
template <class Lanes, bool Pairs = false, bool Words = false>
struct ShadowRows {
  using Row = unsigned char*;
  unsigned char* first_row;
  std::size_t stride;

  Row row(int y) const { return first_row + static_cast<std::size_t>(y) * stride; }
  Row next(Row row, int step) const { return row + step * static_cast<std::ptrdiff_t>(stride); }
  // The test on columns x - 1, x and x + 1, in bits 0 to 2.
  static std::uint32_t near(Row row, int x) { return bits(row, x - 1) & 7; }
  static constexpr bool extends_by_one = Pairs;
  static constexpr bool pops_by_words = Words;
  static constexpr bool pops_by_rows = false;
  static constexpr bool tests_shut_in = false;
  // See ByteRows: for the drains of pairs and words; the one that walks
  // corridors ran 3 % slower with it on the branching corridors.
  static constexpr bool spaced = Pairs || Words;
  // Eight bytes from byte on (from before the row or past it too, as bits()),
  // column 8 byte in bit 0; and back.
  static std::uint64_t word(Row row, int byte) { return load_word(row + byte); }
  static void set_word(Row row, int byte, std::uint64_t bits) { store_word(row + byte, bits); }
  static bool unfilled(Row row, int col) { return row[col >> 3] >> (col & 7) & 1; }
  static bool still_unfilled(Row row, int col) { return unfilled(row, col); }
  static std::uint32_t bits(Row row, int col) {
    return static_cast<std::uint32_t>(load_word(row + (col >> 3)) >> (col & 7)) & Lanes::all;
  }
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
