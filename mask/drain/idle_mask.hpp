// The mask while a drain runs on its shadow: from make_shadow to apply_shadow
// nothing reads or writes it, and apply_shadow writes every pixel of it anew.
// On noise the stack grows large in that time, and with both rasters and the
// shadow it took a run past 2.2 bytes a pixel; so as the stack grows, pages
// of the mask are handed back to the system, as many as the stack has taken
// beyond a small allowance, and apply_shadow rewrites those rows whole, once
// the pages of the emptied stack are handed back in their turn. The stack's
// growth calls in here (give_back_mask); nothing here calls the stack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mask/state.hpp"

// After a growth step of the stack while the mask is idle: hands back whole
// huge pages of the mask's rows, from the first, until they make up for the
// stack's arrays beyond the allowance (see fill_seams::idle_stack_bytes).
void give_back_mask(MaskState& state);

// The rows whose bytes lie, in part at least, in the pages handed back: rows
// [first, last), empty when none were.
struct GivenRows {
  int first = 0;
  int last = 0;
};
GivenRows given_back_rows(const MaskState& state);

namespace fill_seams {
// The bytes the stack's arrays may take while the mask is idle before its
// pages are handed back, whatever the image's size; below 0 (the default),
// 0.01 bytes a pixel, and never below 64 MiB of mask.
extern std::int64_t idle_stack_bytes;
// The bytes of mask pages handed back so far.
extern std::size_t mask_bytes_given_back;
}  // namespace fill_seams
