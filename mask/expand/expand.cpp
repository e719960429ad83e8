// Mask expansion: a new raster, its rows built with the widest vectors this
// processor runs.
#include "mask/expand/expand.hpp"

#include "mask/expand/rows.hpp"
#include "mask/fill.hpp"

#ifdef BORDERMASK_AVX2
// In avx2.cpp, compiled for AVX2; called only where the processor has
// it, as the drain's 32 lanes are.
void expand_rows_avx2(const MaskState& state, Raster expanded);
#endif

Raster expand_mask(const MaskState& state) {
  Raster expanded = pm_allocarray(state.cols, state.rows, 1);
#ifdef BORDERMASK_AVX2
  if (fill_seams::lanes_in_use() == 32) {
    expand_rows_avx2(state, expanded);
    return expanded;
  }
#endif
  expand_rows(state, expanded);
  return expanded;
}
