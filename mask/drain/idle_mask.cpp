// Handing back the mask's pages while the drain runs on the shadow.
#include "mask/drain/idle_mask.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "bitmap/bitmap.hpp"
#include "bitmap/memory.hpp"

namespace fill_seams {
std::int64_t idle_stack_bytes = -1;
std::size_t mask_bytes_given_back = 0;
}  // namespace fill_seams

namespace {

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

}  // namespace

// Rasters are aligned to huge pages (see pm_allocarray), and their pages are
// handed back in whole ones, so that none is split into small pages.
void give_back_mask(MaskState& state) {
#ifdef MADV_DONTNEED
  const std::size_t stack = stack_bytes(state.stack);
  const std::size_t allowance = stack_allowance(state);
  if (stack <= allowance) return;
  const auto first = reinterpret_cast<std::uintptr_t>(state.mask[0]);
  const std::uintptr_t from = round_up_to_huge_page(first);
  const std::uintptr_t end = (first + rows_bytes(state)) / huge_page * huge_page;
  if (end <= from) return;
  const std::size_t wanted = round_up_to_huge_page(stack - allowance);
  const std::uintptr_t to = std::min<std::uintptr_t>(end, from + wanted);
  const std::uintptr_t given = state.mask_given_to != 0 ? first + state.mask_given_to : from;
  if (to <= given) return;
  // Recorded first: whatever the call does, those rows are rewritten whole.
  state.mask_given_to = to - first;
  if (madvise(reinterpret_cast<void*>(given), to - given, MADV_DONTNEED) == 0)
    fill_seams::mask_bytes_given_back += to - given;
#else
  (void)state;
#endif
}

GivenRows given_back_rows(const MaskState& state) {
  if (state.mask_given_to == 0) return {};
  const std::size_t stride = pm_rowstride(state.cols, 1);
  const auto first = reinterpret_cast<std::uintptr_t>(state.mask[0]);
  return {static_cast<int>((round_up_to_huge_page(first) - first) / stride),
          static_cast<int>((state.mask_given_to - 1) / stride + 1)};
}
