// The mask from the image and the unfilled set, a packed row at a time.
#pragma once

#include "mask/state.hpp"

// Row row of the mask, packed as P4 packs it: a pixel is 1 (kept) where it
// is not of the background colour or the fill has not reached it, that is
// (image bit != background) | still unfilled; the padding bits 0.
void mask_row(const MaskState& state, int row, unsigned char* out);
