// The rest of a drain for runs of about two pixels, with 32 lanes, compiled for AVX2 (see
// mask/avx2/begin.hpp; choose.cpp takes it where the processor has it). A build only instantiates
// the drain (see choose.cpp).
#include "mask/avx2/begin.hpp"
#include "mask/drain/drain.hpp"
#include "mask/drain/lanes_avx2.hpp"

void drain_pairs32(MaskState& state) {
  drain_rest<Lanes32, DrainKind::pairs>(state);
}

#include "mask/avx2/end.hpp"
