// The drain for images no wider than 32 columns, whose pops read a whole row
// at once (see fill_row_run), with 32 lanes. Compiled for AVX2 (see
// mask/avx2/begin.hpp); a build only instantiates the drain (choose.cpp
// takes it where the processor has AVX2).
#include "mask/avx2/begin.hpp"
#include "mask/drain/drain.hpp"
#include "mask/drain/lanes_avx2.hpp"

void drain_narrow32(MaskState& state) {
  drain_lanes<Lanes32, NarrowRows<Lanes32>>(state);
}

#include "mask/avx2/end.hpp"
