// The drain with 32 lanes, compiled for AVX2 (see avx2_begin.hpp).
#include "mask/avx2_begin.hpp"
#include "mask/drain.hpp"
#include "mask/lanes_avx2.hpp"

void drain_avx2(MaskState& state) {
  drain_lanes<Lanes32>(state);
}

#include "mask/avx2_end.hpp"
