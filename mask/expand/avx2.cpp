// The expansion's rows compiled for AVX2 (see mask/avx2/begin.hpp).
#include "mask/avx2/begin.hpp"
#include "mask/expand/rows.hpp"

void expand_rows_avx2(const MaskState& state, Raster expanded) {
  expand_rows(state, expanded);
}

#include "mask/avx2/end.hpp"
