// The shadow of a long drain: one bit a pixel, 1 where the pixel is unfilled
// background, so that a drain that has run long goes on in 1/16 of the memory
// and the rows it comes back to are still in the cache. Every test on the
// shadow gives the answer the rasters would give, so the drain stores and
// pops what it would have; the mask is brought up to date once at the end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.hpp"
#include "mask/lanes.hpp"
#include "mask/state.hpp"

// Rows of (cols + 7) / 8 bytes, the pixel at col in bit col % 8 of byte
// col / 8, with eight zero bytes before the first row and after the last: a
// block read at a column left of 0 or past the end lands there, or in the
// next row, and its bits outside the row are masked off by the scans. Rows of
// 16 bytes or more are followed by eight zero bytes at least (gaps), with a
// row of zeros before the first row and after the last, so that a word read
// around any column of a row, or of the rows above and below it, has only
// that row's own pixels set; narrower rows lie end to end, where the gaps
// would cost more than the bits.
// Rows of 512 bytes or more start an odd number of cache lines apart, so that
// a walk down a column does not keep evicting its own lines.
struct Shadow {
  Shadow() = default;
  Shadow(const Shadow&) = delete;
  Shadow& operator=(const Shadow&) = delete;
  ~Shadow() { std::free(block); }

  unsigned char* block = nullptr;
  unsigned char* first_row = nullptr;
  std::size_t stride = 0;
  bool gaps = false;
};

// Builds the shadow of the state's rasters as they stand; false, with none
// built, when its memory cannot be had.
bool make_shadow(MaskState& state, Shadow& shadow);

// Clears in the mask every pixel that the drain has cleared in the shadow,
// and rewrites the rows whose pages were handed back (see idle_mask.hpp).
void apply_shadow(MaskState& state, const Shadow& shadow);

// The rest of a drain on the shadow for runs of about two pixels, with 16 or
// 32 lanes, each built in a file of its own (drain_pairs.cpp,
// drain_pairs_avx2.cpp), so that the compiler's inlining of the other drains
// is the same as without them. The stack is the state's.
void drain_pairs16(MaskState& state, const Shadow& shadow);
void drain_pairs32(MaskState& state, const Shadow& shadow);
// The same for short runs in a drain that does not walk corridors (noise),
// in drain_words.cpp and drain_words_avx2.cpp, on a shadow with gaps.
void drain_words16(MaskState& state, const Shadow& shadow);
void drain_words32(MaskState& state, const Shadow& shadow);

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
