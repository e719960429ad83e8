// The drain for any image, judged on its way, with 32 lanes, compiled for AVX2 (see
// mask/avx2/begin.hpp; choose.cpp takes it where the processor has it). A build only instantiates
// the drain (see choose.cpp).
#include "mask/avx2/begin.hpp"
#include "mask/drain/drain.hpp"
#include "mask/drain/lanes_avx2.hpp"

void drain_lanes32(MaskState& state) {
  drain_lanes<Lanes32>(state);
}

#include "mask/avx2/end.hpp"
