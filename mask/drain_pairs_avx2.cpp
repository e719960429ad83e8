// drain_pairs32: the drain on the shadow for runs of about two pixels, with 32
// lanes, compiled for AVX2 as drain_avx2.cpp is, in a file of its own (see
// drain_pairs.cpp).
#include "mask/avx2_begin.hpp"
#include "mask/drain.hpp"
#include "mask/lanes_avx2.hpp"

void drain_pairs32(MaskState& state, const Shadow& shadow) {
  drain_rest_lanes<Lanes32, ShadowRows<Lanes32, true>>(state, shadow);
}

#include "mask/avx2_end.hpp"
