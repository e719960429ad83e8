// The drain with 32 lanes, on the rasters from its first pop. Compiled for AVX2 (see
// mask/avx2/begin.hpp); a build only instantiates the drain (choose.cpp
// takes it where the processor has AVX2).
#include "mask/avx2/begin.hpp"
#include "mask/drain/drain.hpp"
#include "mask/drain/lanes_avx2.hpp"

void drain_lanes32(MaskState& state) {
  drain_lanes<Lanes32>(state);
}

#include "mask/avx2/end.hpp"
