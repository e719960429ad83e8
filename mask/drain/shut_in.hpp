// The pixels shut in: a pop whose four neighbours are none of them unfilled
// clears the pixel alone, and the pops after it go through a tight loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mask/drain/scan.hpp"

// As the scans: a copy of its own, with internal linkage, in each drain file.
namespace {

// The pops after one whose pixel was shut in, for as long as the entry on top
// is cleared already or shut in too: the pops of the alternating rows once
// their full rows are cleared, a pixel alone or an entry dropped each. Here
// they take one tight loop, where the drain's whole pop kept its values in
// memory. The first entry that is neither stays on the stack. Returns the
// entries taken.
//
// Each test reads whole bytes of the set: the pixel's, and the ones either
// side of it for its left and right neighbours, gathered into one word, and
// the same byte of the rows above and below. The pixels shut in a row at a
// time lie two apart, mostly in the byte the pop before has just written,
// and a read of a wider word across that byte would wait for the store to
// land. The bytes either side of a row's are the set's zeros or the next
// row's, and the sides are masked off at the image's edges.
template <class D>
inline std::int64_t pop_shut_in(D& drain) {
  const auto stride = static_cast<std::ptrdiff_t>(drain.rows.stride);
  std::int64_t taken = 0;
  for (; !drain.stack.empty(); ++taken) {
    int x, y;
    drain.stack.peek(x, y);
    unsigned char* at = drain.rows.row(y) + (x >> 3);
    const int bit = x & 7;
    const std::uint32_t byte = *at;
    if (byte >> bit & 1) {
      // Columns x - 1, x and x + 1 in bits 0 to 2.
      const std::uint32_t near = (at[-1] | byte << 8 | std::uint32_t{at[1]} << 16) >> (bit + 7);
      const std::uint32_t sides = (x > 0 ? 1u : 0u) | (x + 1 < drain.cols ? 4u : 0u);
      if ((near & sides) != 0) break;
      if (y > 0 && (at[-stride] >> bit & 1)) break;
      if (y + 1 < drain.height && (at[stride] >> bit & 1)) break;
      *at = static_cast<unsigned char>(byte & ~(1u << bit));
    }
    drain.stack.drop();
  }
  return taken;
}

}  // namespace
