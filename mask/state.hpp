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

struct MaskState {
  Raster image = nullptr;  // the input, never written
  Raster mask = nullptr;   // 1 for a kept pixel, 0 for background reached from the border
  int cols = 0;
  int rows = 0;
  unsigned char background = 0;  // the colour the vote chose: 0 white, 1 black
  bool expand = false;
  FillStack stack;
  // While the drain runs on its shadow the mask is idle, and the bytes of
  // its rows from the first huge page on up to mask_given_to, counted from
  // the first pixel of row 0, may have been handed back to the system (see
  // drain/idle_mask.hpp); mask_given_to is 0 while none have.
  bool mask_idle = false;
  std::size_t mask_given_to = 0;
};
