// The pixels shut in: a pop whose four neighbours are none of them unfilled
// clears the pixel alone, and the pops after it go through a tight loop.
#pragma once

#include "mask/drain/scan.hpp"

// As the scans: a copy of its own, with internal linkage, in each drain file.
namespace {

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
// memory. The first entry that is neither stays on the stack. Returns the
// entries taken.
template <class D>
inline std::int64_t pop_shut_in(D& drain) {
  std::int64_t taken = 0;
  for (; !drain.stack.empty(); ++taken) {
    int x, y;
    drain.stack.peek(x, y);
    typename D::Row row = drain.rows.row(y);
    if (D::Rows::still_unfilled(row, x)) {
      if (!shut_in(drain, row, x, y)) break;
      D::Rows::clear_pixel(row, x);
    }
    drain.stack.drop();
  }
  return taken;
}

}  // namespace
