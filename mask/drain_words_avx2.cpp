// drain_words32: the drain on the shadow for short runs, with 32 lanes,
// compiled for AVX2 as drain_avx2.cpp is, in a file of its own (see
// drain_words.cpp).
#include "mask/avx2_begin.hpp"
#include "mask/drain.hpp"
#include "mask/lanes_avx2.hpp"

void drain_words32(MaskState& state, const Shadow& shadow) {
  drain_rest_lanes<Lanes32, ShadowRows<Lanes32, false, true>>(state, shadow);
}

#include "mask/avx2_end.hpp"
