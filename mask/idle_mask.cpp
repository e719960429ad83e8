// Handing back the mask's pages while the drain runs on the shadow.
#include "mask/idle_mask.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "bitmap/bitmap.hpp"

namespace fill_seams {
std::int64_t idle_stack_bytes = -1;
std::size_t mask_bytes_given_back = 0;
}  // namespace fill_seams

namespace {

// Rasters are aligned to huge pages (see pm_allocarray), and handed back in
// whole ones, so that none is split into small pages.
constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;

std::size_t rows_bytes(const MaskState& state) {
  return pm_rowstride(state.cols, 1) * static_cast<std::size_t>(state.rows);
}

// The bytes the stack's arrays may take before pages are handed back. With
// both rasters and the shadow a run holds 2.18 bytes a pixel, and the stacks
// of noise take up to 0.1 more, of the diagonal patterns 0.02: an allowance
// of 0.01 keeps every run at 2.2 or under. Below 64 MiB of mask (8192
// square) nothing is handed back: there the run's own few megabytes take it
// past 2.2 bytes a pixel anyway (reading and writing alone take 2.21 at 4096
// square).
std::size_t stack_allowance(const MaskState& state) {
  if (fill_seams::idle_stack_bytes >= 0)
    return static_cast<std::size_t>(fill_seams::idle_stack_bytes);
  constexpr std::size_t smallest_mask = std::size_t{64} << 20;
  if (rows_bytes(state) < smallest_mask) return SIZE_MAX;
  return static_cast<std::size_t>(state.cols) * static_cast<std::size_t>(state.rows) / 100;
}

std::size_t stack_bytes(const FillStack& stack) {
  std::size_t entry = stack.wide ? sizeof(std::int32_t) : sizeof(std::int16_t);
  return 2 * entry * static_cast<std::size_t>(stack.limit);
}

// Hands back the whole pages inside an array of entries.
template <class Entry>
void give_back_entries(Entry* entries, std::int32_t limit) {
#ifdef MADV_DONTNEED
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(entries);
  const std::uintptr_t from = (start + page - 1) / page * page;
  const std::uintptr_t to = (start + sizeof(Entry) * static_cast<std::size_t>(limit)) / page * page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
  (void)entries, (void)limit;
#endif
}

}  // namespace

void give_back_mask(MaskState& state) {
#ifdef MADV_DONTNEED
  const std::size_t stack = stack_bytes(state.stack);
  const std::size_t allowance = stack_allowance(state);
  if (stack <= allowance) return;
  const auto first = reinterpret_cast<std::uintptr_t>(state.mask[0]);
  const std::uintptr_t from = (first + huge_page - 1) / huge_page * huge_page;
  const std::uintptr_t end = (first + rows_bytes(state)) / huge_page * huge_page;
  if (end <= from) return;
  const std::size_t wanted = (stack - allowance + huge_page - 1) / huge_page * huge_page;
  const std::uintptr_t to = std::min<std::uintptr_t>(end, from + wanted);
  const std::uintptr_t given = state.mask_given_to != 0 ? first + state.mask_given_to : from;
  if (to <= given) return;
  // Recorded first: whatever the call does, those rows are rewritten whole.
  state.mask_given_from = from - first;
  state.mask_given_to = to - first;
  if (madvise(reinterpret_cast<void*>(given), to - given, MADV_DONTNEED) == 0)
    fill_seams::mask_bytes_given_back += to - given;
#else
  (void)state;
#endif
}

void give_back_stack(MaskState& state) {
  const FillStack& stack = state.stack;
  if (state.mask_given_to == 0 || stack.top != 0) return;
  if (stack.wide) {
    give_back_entries(stack.wide_col, stack.limit);
    give_back_entries(stack.wide_row, stack.limit);
  } else {
    give_back_entries(stack.entry_col, stack.limit);
    give_back_entries(stack.entry_row, stack.limit);
  }
}

GivenRows given_back_rows(const MaskState& state) {
  if (state.mask_given_to == 0) return {};
  const std::size_t stride = pm_rowstride(state.cols, 1);
  return {static_cast<int>(state.mask_given_from / stride),
          static_cast<int>((state.mask_given_to - 1) / stride + 1)};
}
