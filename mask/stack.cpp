// The growth of the fill's stack: malloc for the first 1000 entries, then
// realloc to twice the limit, both arrays in one step, and the faulting-in of
// large arrays' pages ahead of the stores.
#include "mask/stack.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "bitmap/bitmap.hpp"

namespace fill_seams {
MallocHook malloc_hook = std::malloc;
ReallocHook realloc_hook = std::realloc;
FreeHook free_hook = std::free;
StoreHook store_hook = nullptr;
}  // namespace fill_seams

namespace {

constexpr std::int32_t first_limit = 1000;

// One growth step of the two arrays: malloc for the first 1000 entries, then
// realloc to twice the limit. Both arrays are asked for before either answer
// is tested, so a failure always comes after the whole step. The blocks that
// were given are kept either way, so that the stack can be given back whole.
template <class Entry>
void grow(Entry*& cols, Entry*& rows, std::int32_t& limit) {
  void* col_block;
  void* row_block;
  std::int32_t new_limit;
  if (limit == 0) {
    new_limit = first_limit;
    col_block = fill_seams::malloc_hook(new_limit * sizeof(Entry));
    row_block = fill_seams::malloc_hook(new_limit * sizeof(Entry));
  } else {
    // A limit that cannot double in 32 bits is as good as exhausted memory.
    if (limit > INT32_MAX / 2) pm_error("out of memory");
    new_limit = limit * 2;
    std::size_t bytes = static_cast<std::size_t>(new_limit) * sizeof(Entry);
    col_block = fill_seams::realloc_hook(cols, bytes);
    row_block = fill_seams::realloc_hook(rows, bytes);
  }
  if (col_block != nullptr) cols = static_cast<Entry*>(col_block);
  if (row_block != nullptr) rows = static_cast<Entry*>(row_block);
  if (col_block == nullptr || row_block == nullptr) pm_error("out of memory");
  limit = new_limit;
}

// Large arrays are made ready a stretch at a time: their pages faulted in by
// one call for each array instead of a fault for every page as stores first
// reach it, which cost about 4 microseconds a page on a virtual machine (256
// MB took 258 ms by faults, 170 ms in stretches of 256 KiB; the alternating
// rows, whose stack is 2 bytes a pixel, ran 0.9 x). A system without the call,
// or one that refuses it, faults the pages in as before. Small arrays are
// ready to the limit.
constexpr std::int32_t stretch = 1 << 16;

// The system's page size, to which the calls on the arrays' pages round.
std::uintptr_t page_bytes() {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// Calls call(entries) on each of the stack's two arrays.
template <class Call>
void on_both_arrays(const FillStack& stack, Call call) {
  if (stack.wide) {
    call(stack.wide_col);
    call(stack.wide_row);
  } else {
    call(stack.entry_col);
    call(stack.entry_row);
  }
}

}  // namespace

std::int32_t ready_stack(const FillStack& stack, std::int32_t top) {
  if (stack.limit < 4 * stretch || stack.limit - top <= stretch) return stack.limit;
  std::int32_t end = top + stretch;
#ifdef MADV_POPULATE_WRITE
  on_both_arrays(stack, [&](auto* entries) {
    // From the page that holds entry top on.
    auto first = reinterpret_cast<std::uintptr_t>(entries + top) & ~(page_bytes() - 1);
    auto last = reinterpret_cast<std::uintptr_t>(entries + end);
    madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  });
#endif
  return end;
}

bool wide_entries(const MaskState& state) {
  if (state.stack.limit != 0) return state.stack.wide;
  return state.cols > narrow_limit || state.rows > narrow_limit;
}

void grow_stack(MaskState& state) {
  FillStack& stack = state.stack;
  if (stack.limit == 0) stack.wide = wide_entries(state);
  if (stack.wide)
    grow(stack.wide_col, stack.wide_row, stack.limit);
  else
    grow(stack.entry_col, stack.entry_row, stack.limit);
}

void free_stack(FillStack& stack) {
  for (void* block : {static_cast<void*>(stack.entry_col), static_cast<void*>(stack.entry_row),
                      static_cast<void*>(stack.wide_col), static_cast<void*>(stack.wide_row)})
    if (block != nullptr) fill_seams::free_hook(block);
  stack = FillStack{};
}
