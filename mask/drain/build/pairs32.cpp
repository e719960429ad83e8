// The rest of a drain on the shadow for runs of about two pixels, with 32 lanes. Compiled for AVX2
// (see mask/avx2/begin.hpp); a build only instantiates the drain (choose.cpp takes it where the
// processor has AVX2).
#include "mask/avx2/begin.hpp"
#include "mask/drain/drain.hpp"
#include "mask/drain/lanes_avx2.hpp"

bool drain_pairs32(MaskState& state, const Shadow& shadow, const Stretch& rasters) {
  return drain_rest_lanes<Lanes32, ShadowRows<Lanes32, true>>(state, shadow, rasters);
}

#include "mask/avx2/end.hpp"
