// The border mask as a library, for programs that hold their images in
// memory: a page read or written by the caller, and its mask made row by
// row, with the tool's vote, seeds and fill, so that the mask is the tool's
// bit for bit.
//
// A failure is returned, never the end of the process, and every block a
// call takes is given back before it returns, however it ends. Calls on
// different pages may run side by side in threads; one page is masked by
// one call at a time, as the fill works in the bytes the page keeps for it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "bitmap/bitmap.hpp"
#include "mask/output.hpp"

namespace bordermask {

struct Outcome {
  enum Failure { none, out_of_memory, failed };
  Failure failure = none;
  // What went wrong, as the tool reports it after its name ("in.pbm: bad
  // header: the width is 0"); empty when the call succeeded.
  std::string message;
  bool ok() const { return failure == none; }
};

// An image packed as P4 packs it (see PackedRaster), with room after its rows
// for the fill's working set. It owns its block.
class Page {
 public:
  Page() = default;
  ~Page();
  Page(Page&& other) noexcept;
  Page& operator=(Page&& other) noexcept;
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  std::size_t row_bytes() const { return image_.row_bytes; }
  // Row r, (cols + 7) / 8 bytes, the leftmost pixel in the top bit of the
  // first, 1 black; the padding bits after the last pixel must be 0.
  unsigned char* row(int r) const { return image_.row(r); }
  const PackedRaster& image() const { return image_; }

 private:
  friend Outcome make_page(int cols, int rows, Page& page);
  friend Outcome read_page(std::FILE* stream, Page& page);
  void give_back();

  PackedRaster image_;
  int cols_ = 0;
  int rows_ = 0;
};

// A page of cols x rows, both at least 1, for the caller to write every row
// of: its bytes start unspecified. What page held is given back first.
Outcome make_page(int cols, int rows, Page& page);

// Reads one PBM image (P1 or P4) from the stream into page, with the tool's
// checks and messages.
Outcome read_page(std::FILE* stream, Page& page);

// Makes the page's mask and hands each of its rows to sink, in order, packed
// as the page's rows: 1 where the pixel is kept, 0 where the fill from the
// border reached background. With expand, the mask grown by one pixel in all
// eight directions.
Outcome mask_page(const Page& page, bool expand, MaskRowSink sink, void* context);

}  // namespace bordermask
