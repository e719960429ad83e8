// The fill's stack: where entries are stored and taken, and the rule by which
// its two arrays grow.
#pragma once

#include <cstdint>

#include "mask/fill.hpp"
#include "mask/state.hpp"

// One growth step, out of line: it runs about log2(peak / 1000) times per image.
void grow_stack(MaskState& state);

inline void fill_store(MaskState& state, int col, int row) {
  FillStack& stack = state.stack;
  if (stack.top >= stack.limit) grow_stack(state);
  if (stack.wide) {
    stack.wide_col[stack.top] = col;
    stack.wide_row[stack.top] = row;
  } else {
    stack.entry_col[stack.top] = static_cast<std::int16_t>(col);
    stack.entry_row[stack.top] = static_cast<std::int16_t>(row);
  }
  ++stack.top;
  if (fill_seams::store_hook != nullptr) fill_seams::store_hook(col, row, stack.top);
}

inline void fill_pop(FillStack& stack, int& col, int& row) {
  --stack.top;
  if (stack.wide) {
    col = stack.wide_col[stack.top];
    row = stack.wide_row[stack.top];
  } else {
    col = stack.entry_col[stack.top];
    row = stack.entry_row[stack.top];
  }
}
