// The fill's stack: where entries are stored and taken, and the rule by which
// its two arrays grow.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "mask/state.hpp"

// The largest width and height whose coordinates fit 16-bit stack entries.
constexpr int narrow_limit = 32768;

// Seams for tests: the allocator behind the stack, and an observer of every
// entry stored. The defaults are malloc, realloc, free and no observer.
namespace fill_seams {
using MallocHook = void* (*)(std::size_t bytes);
using ReallocHook = void* (*)(void* block, std::size_t bytes);
using FreeHook = void (*)(void* block);
using StoreHook = void (*)(int col, int row, std::int32_t top);
extern MallocHook malloc_hook;
extern ReallocHook realloc_hook;
extern FreeHook free_hook;
extern StoreHook store_hook;
}  // namespace fill_seams

// Whether the stack's entries are 32-bit: as its first growth step chose, or
// will choose, from the image's size.
bool wide_entries(const MaskState& state);

// Calls call.template operator()<Index, Observed>() for the state's stack
// entry width and for a run with or without a store observer: one loop of
// stores (a drain, the side seeds) is built for each pair, and the choice is
// made once per loop.
template <class Call>
void for_stack_kind(const MaskState& state, Call call) {
  bool observed = fill_seams::store_hook != nullptr;
  if (wide_entries(state)) {
    if (observed)
      call.template operator()<std::int32_t, true>();
    else
      call.template operator()<std::int32_t, false>();
  } else {
    if (observed)
      call.template operator()<std::int16_t, true>();
    else
      call.template operator()<std::int16_t, false>();
  }
}

// One growth step, out of line: it runs about log2(peak / 1000) times per image.
void grow_stack(MaskState& state);

// Gives back the stack's arrays and leaves it empty, as before its first step.
void free_stack(FillStack& stack);

// The index up to which entries from top on can be stored without a look:
// the limit, but on large arrays the end of the next stretch of both, whose
// pages are faulted in at once here (see stack.cpp).
std::int32_t ready_stack(const FillStack& stack, std::int32_t top);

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

// The stack as a drain holds it: the top, the limit and the two arrays in
// locals, so that the scans' pixel stores, which may alias anything a char
// may, do not make the compiler read them back after each one. Index is the
// entry type that the first growth step chose; Observed says whether a store
// observer is installed, so that a run without one never tests for it. The
// top is written back before every growth step and when the drain ends.
template <class Index, bool Observed>
class DrainStack {
 public:
  explicit DrainStack(MaskState& state) : state_(&state) { load(); }

  bool empty() const { return top_ == 0; }

  void store(int col, int row) {
    if (top_ >= limit_) [[unlikely]]
      grow();
    cols_[top_] = static_cast<Index>(col);
    rows_[top_] = static_cast<Index>(row);
    ++top_;
    if constexpr (Observed) fill_seams::store_hook(col, row, hook_top());
  }

  void pop(int& col, int& row) {
    --top_;
    col = cols_[top_];
    row = rows_[top_];
  }

  // The top entry, left on the stack.
  void peek(int& col, int& row) const {
    col = cols_[top_ - 1];
    row = rows_[top_ - 1];
  }

  // Takes off the top entry without reading it: the caller knows it.
  void drop() { --top_; }

  // Whether n entries can be written from the top on without a look: put()
  // and keep() n times, without a growth step in between.
  bool has_room(std::ptrdiff_t n) const { return limit_ - top_ >= n; }

  // Writes an entry at the top without storing it: keep(true) stores it,
  // keep(false) leaves it to be written over. A pop whose offers are worked
  // out without a branch writes each one and keeps those it makes.
  void put(int col, int row) {
    cols_[top_] = static_cast<Index>(col);
    rows_[top_] = static_cast<Index>(row);
  }
  void keep(bool kept) {
    top_ += kept;
    if constexpr (Observed) {
      if (kept) fill_seams::store_hook(cols_[top_ - 1], rows_[top_ - 1], hook_top());
    }
  }

  // drop() and then store() of an entry in the same column as the top one,
  // which the caller knows is col: the arrays always have room for it, so it
  // is neither a growth step nor a move of the top, and the column stands.
  void replace_row(int col, int row) {
    rows_[top_ - 1] = static_cast<Index>(row);
    if constexpr (Observed) fill_seams::store_hook(col, row, hook_top());
  }

  void finish() { state_->stack.top = static_cast<std::int32_t>(top_); }

 private:
  // A growth step when the arrays are full; either way the stretch from top_
  // on made ready (see ready_stack), limit_ standing at its end.
  void grow() {
    if (top_ >= state_->stack.limit) {
      finish();
      grow_stack(*state_);
      load();
    }
    limit_ = ready_stack(state_->stack, static_cast<std::int32_t>(top_));
  }

  // The arrays and the top from the state; limit_ at the top, so that the
  // first store makes its stretch ready.
  void load() {
    const FillStack& stack = state_->stack;
    if constexpr (sizeof(Index) == sizeof(std::int16_t)) {
      cols_ = stack.entry_col;
      rows_ = stack.entry_row;
    } else {
      cols_ = stack.wide_col;
      rows_ = stack.wide_row;
    }
    top_ = stack.top;
    limit_ = std::min(stack.top, stack.limit);
  }

  MaskState* state_;  // a pointer, so that a drain can be assigned (see drain_all)
  Index* cols_;
  Index* rows_;
  std::int32_t hook_top() const { return static_cast<std::int32_t>(top_); }

  // Pointer-wide, so that an index into the arrays needs no widening on the
  // way from one pop's entry to the next's.
  std::ptrdiff_t top_;
  std::ptrdiff_t limit_;  // entries below it are stored without a look
};
