// The mask from bits: the image's byte, turned so that background is 0, and
// the unfilled set's byte, reversed into P4's order of bits, ORed.
#include "mask/mask_row.hpp"

#include <cstdint>
#include <cstring>

#include "mask/unfilled.hpp"

void mask_row(const MaskState& state, int row, unsigned char* out) {
  const unsigned char* image = state.image.row(row);
  const unsigned char* set = unfilled_row(state.unfilled, row);
  const std::size_t bytes = state.image.row_bytes;
  // A black background's pixels are the 1 bits: those of the image are
  // turned over, so that each pixel of the background colour is 0.
  const std::uint64_t flip = state.background != 0 ? ~std::uint64_t{0} : 0;
  // Byte for byte, eight at a time, so the machine's byte order does not matter.
  std::size_t i = 0;
  for (; bytes - i >= 8; i += 8) {
    std::uint64_t kept, open;
    std::memcpy(&kept, image + i, 8);
    std::memcpy(&open, set + i, 8);
    kept = (kept ^ flip) | reverse_bits_of_bytes(open);
    std::memcpy(out + i, &kept, 8);
  }
  for (; i < bytes; ++i)
    out[i] = static_cast<unsigned char>((image[i] ^ flip) | reverse_bits_of_bytes(set[i]));
  out[bytes - 1] &= packed_last_byte_bits(state.cols);
}
