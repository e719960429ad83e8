// The state of one run of the mask tool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/bitmap.hpp"

// Pixels waiting to be filled, one per horizontal run. The columns and rows sit
// in two parallel arrays that grow together: 16-bit entries for images of up
// to 32768 columns and rows, 32-bit ones ("wide") for larger images.
struct FillStack {
  std::int16_t* entry_col = nullptr;
  std::int16_t* entry_row = nullptr;
  std::int32_t* wide_col = nullptr;
  std::int32_t* wide_row = nullptr;
  bool wide = false;
  std::int32_t top = 0;    // entries held; the next push stores at this index
  std::int32_t limit = 0;  // entries each array has room for
};

// The unfilled set: one bit a pixel, 1 where the pixel is background that
// the fill has not reached yet. Rows of (cols + 7) / 8 bytes, the pixel at
// col in bit col % 8 of byte col / 8, stride bytes apart from first_row, with
// zeros around them (see mask/unfilled.hpp).
struct Unfilled {
  unsigned char* first_row = nullptr;
  std::size_t stride = 0;
  bool gaps = false;  // rows are followed by zero bytes, with a zero row either side
  // The set's own block, from bitmap_alloc_pages, where it is not the
  // image's spare bytes; null otherwise.
  unsigned char* own_block = nullptr;
};

struct MaskState {
  PackedRaster image;  // the input, never written
  Unfilled unfilled;   // made once the background is chosen
  int cols = 0;
  int rows = 0;
  unsigned char background = 0;  // the colour the vote chose: 0 white, 1 black
  bool expand = false;
  FillStack stack;
};
