// Mask expansion on bits: each word of the three rows' OR, shifted one pixel
// either way, the pixels across a word's edge carried in from its neighbours.
#include "mask/expand/expand.hpp"

#include <cstdint>
#include <cstring>

#include "mask/mask_row.hpp"
#include "mask/words.hpp"

ExpandedRows::ExpandedRows(const MaskState& state)
    : state_(state),
      words_((state.image.row_bytes + 7) / 8),
      ring_(3 * words_ * 8),
      zeros_(words_ * 8) {
  std::memset(ring_.get(), 0, 3 * words_ * 8);
  std::memset(zeros_.get(), 0, words_ * 8);
}

// Mask row row, made when first asked for; the ring holds the last three
// made, each with zeros after its bytes to a whole word.
const unsigned char* ExpandedRows::mask_row_at(int row) {
  if (row < 0 || row >= state_.rows) return zeros_.get();
  for (; made_ <= row; ++made_)
    mask_row(state_, made_, ring_.get() + static_cast<std::size_t>(made_ % 3) * words_ * 8);
  return ring_.get() + static_cast<std::size_t>(row % 3) * words_ * 8;
}

void ExpandedRows::make(int row, unsigned char* out) {
  const unsigned char* below = mask_row_at(row + 1);
  const unsigned char* above = mask_row_at(row - 1);
  const unsigned char* middle = mask_row_at(row);
  auto column = [&](std::size_t k) {
    return load_pixels(above + 8 * k) | load_pixels(middle + 8 * k) | load_pixels(below + 8 * k);
  };
  // Pixel col + 1 is the next lower bit: a shift right by one gives each
  // pixel its left neighbour, a shift left its right one.
  std::uint64_t previous = 0, current = column(0);
  for (std::size_t k = 0; k < words_; ++k) {
    const std::uint64_t next = k + 1 < words_ ? column(k + 1) : 0;
    store_pixels(out + 8 * k, current | current >> 1 | current << 1 | previous << 63 | next >> 63);
    previous = current;
    current = next;
  }
  const std::size_t bytes = state_.image.row_bytes;
  out[bytes - 1] &= packed_last_byte_bits(state_.cols);
}
