// Making the unfilled set: each byte of the packed image, reversed (P4 keeps
// the leftmost pixel in the high bit, the set in the low one) and turned to
// 1 for the background colour.
#include "mask/unfilled.hpp"

#include <cstdint>
#include <cstring>

#include "bitmap/memory.hpp"

namespace {

constexpr std::size_t slack = 8;

// The zero bytes before the first row, and after the last row's gap.
std::size_t edge_bytes(int cols) {
  return slack + (unfilled_gaps(cols) ? unfilled_stride(cols) : 0);
}

// One row of the set from a packed row: flip is 0xff for a white
// background, whose pixels are the 0 bits. Byte for byte, so the machine's
// byte order does not matter.
void unfilled_row_of(const unsigned char* packed, std::size_t bytes, std::uint64_t flip, int cols,
                     unsigned char* bits) {
  std::size_t i = 0;
  for (; bytes - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, packed + i, 8);
    word = reverse_bits_of_bytes(word ^ flip);
    std::memcpy(bits + i, &word, 8);
  }
  for (; i < bytes; ++i)
    bits[i] = static_cast<unsigned char>(reverse_bits_of_bytes((packed[i] ^ flip) & 0xff));
  // The padding bits after the last pixel are no pixels.
  if (cols % 8 != 0) bits[bytes - 1] &= static_cast<unsigned char>((1u << (cols % 8)) - 1);
}

}  // namespace

bool unfilled_gaps(int cols) {
  return packed_row_bytes(cols) >= 16;
}

// Rows a power of two apart (2048 bytes at 16384 columns) put a column of
// every row into the same few cache sets; an odd number of lines spreads
// them over all the sets. The gap fits in the lines' rounding at widths of
// a power of two from 4096 columns on.
std::size_t unfilled_stride(int cols) {
  constexpr std::size_t line = 64, spread_from = 512;
  std::size_t bytes = packed_row_bytes(cols) + (unfilled_gaps(cols) ? 8 : 0);
  if (bytes < spread_from) return bytes;
  return ((bytes + line - 1) / line | 1) * line;
}

std::size_t unfilled_bytes(int cols, int rows) {
  return unfilled_stride(cols) * static_cast<std::size_t>(rows) + 2 * edge_bytes(cols);
}

// The block is the one the reader left after the image where it could (see
// unfilled_bytes), or one of the layer's allocator for large buffers: one
// block backs both on the fewest pages, huge ones from a few on. A 2048-square
// white page took 1.2 x the time of a run on byte rasters with the two
// apart, for its 260 faults of small pages. Huge pages also matter to the
// drain: a walk down a column of a set 16384 pixels wide
// reached a new small page at every other row, each a miss of the address
// cache (the mazes 0.78 x, the spiral 0.81 x at 16384 square with huge
// pages). Every byte of it is written here, the zeros with the rows they
// lie among.
void make_unfilled(MaskState& state) {
  Unfilled& set = state.unfilled;
  set.stride = unfilled_stride(state.cols);
  set.gaps = unfilled_gaps(state.cols);
  const std::size_t edge = edge_bytes(state.cols);
  const std::size_t rows_bytes = set.stride * static_cast<std::size_t>(state.rows);
  unsigned char* block = state.image.spare;
  if (block == nullptr)
    block = set.own_block = static_cast<unsigned char*>(bitmap_alloc_pages(rows_bytes + 2 * edge));
  set.first_row = block + edge;
  std::memset(block, 0, edge);
  std::memset(set.first_row + rows_bytes, 0, edge);
  const std::size_t bytes = state.image.row_bytes;
  const std::size_t gap = set.stride - bytes;
  const std::uint64_t flip = state.background == 0 ? ~std::uint64_t{0} : 0;
  for (int row = 0; row < state.rows; ++row) {
    unsigned char* bits = unfilled_row(set, row);
    unfilled_row_of(state.image.row(row), bytes, flip, state.cols, bits);
    if (gap != 0) std::memset(bits + bytes, 0, gap);
  }
}
