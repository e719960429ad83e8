// The drain with 16 lanes (SSE2, or portable words), on the rasters from its first pop. A build
// only instantiates the drain (see choose.cpp).
#include "mask/drain/drain.hpp"
#include "mask/drain/lanes.hpp"

void drain_lanes16(MaskState& state) {
  drain_lanes<Lanes16>(state);
}
