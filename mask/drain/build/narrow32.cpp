// The drain for images no wider than 32 columns, whose pops read a whole row
// at once (see fill_row_run), with 32 lanes, compiled for AVX2 (see mask/avx2/begin.hpp; choose.cpp
// takes it where the processor has it). A build only instantiates the drain (see choose.cpp).
#include "mask/avx2/begin.hpp"
#include "mask/drain/drain.hpp"
#include "mask/drain/lanes_avx2.hpp"

void drain_narrow32(MaskState& state) {
  drain_rest<Lanes32, DrainKind::rows>(state);
}

#include "mask/avx2/end.hpp"
