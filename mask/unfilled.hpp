// The unfilled set, made from the packed image once the vote has chosen the
// background: its layout, and the test on one of its pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mask/state.hpp"

// Rows of 16 bytes or more are followed by eight zero bytes at least (gaps),
// with a row of zeros before the first row and after the last, so that a
// word read around any column of a row, or of the rows above and below it,
// has only that row's own pixels set; narrower rows lie end to end, where the
// gaps would cost more than the bits. Either way eight zero bytes lie before
// the first row and after the last: a block read at a column left of 0 or
// past the end lands there, or in the next row, and its bits outside the row
// are masked off by the scans. Rows of 512 bytes or more start an odd number
// of cache lines apart, so that a walk down a column does not keep evicting
// its own lines.
std::size_t unfilled_stride(int cols);
bool unfilled_gaps(int cols);

// Sets state.unfilled from the image and state.background: a pixel's bit is
// 1 where it is of the background colour. Exhaustion ends the run.
void make_unfilled(MaskState& state);

// The bytes of memory the unfilled set of an image this wide and tall takes,
// its zeros around the rows included: what the run asks the reader to leave
// after the image, in the same block.
std::size_t unfilled_bytes(int cols, int rows);

inline unsigned char* unfilled_row(const Unfilled& set, int row) {
  return set.first_row + static_cast<std::size_t>(row) * set.stride;
}

inline bool unfilled_bit(const unsigned char* row, int col) {
  return row[col >> 3] >> (col & 7) & 1;
}

// The bits of each byte of a word in reverse order: the unfilled set keeps a
// row's first pixel in a byte's low bit, P4 in its high bit.
inline std::uint64_t reverse_bits_of_bytes(std::uint64_t word) {
  word = (word & 0xf0f0f0f0f0f0f0f0u) >> 4 | (word & 0x0f0f0f0f0f0f0f0fu) << 4;
  word = (word & 0xccccccccccccccccu) >> 2 | (word & 0x3333333333333333u) << 2;
  return (word & 0xaaaaaaaaaaaaaaaau) >> 1 | (word & 0x5555555555555555u) << 1;
}
