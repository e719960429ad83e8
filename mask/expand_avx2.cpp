// The expansion's rows compiled for AVX2 (see avx2_begin.hpp).
#include "mask/avx2_begin.hpp"
#include "mask/expand_rows.hpp"

void expand_rows_avx2(const MaskState& state, Raster expanded) {
  expand_rows(state, expanded);
}

#include "mask/avx2_end.hpp"
