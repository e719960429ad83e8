// drain_narrow32: the drain for images no wider than 32 columns, with 32
// lanes, compiled for AVX2 as drain_avx2.cpp is, in a file of its own (see
// drain_narrow.cpp).
#include "mask/avx2_begin.hpp"
#include "mask/drain.hpp"
#include "mask/lanes_avx2.hpp"

void drain_narrow32(MaskState& state) {
  drain_lanes<Lanes32, NarrowRows<Lanes32>>(state);
}

#include "mask/avx2_end.hpp"
