// The rest of a drain on the shadow for runs of about two pixels, with 16 lanes. A build only
// instantiates the drain (see choose.cpp).
#include "mask/drain/drain.hpp"
#include "mask/drain/lanes.hpp"

bool drain_pairs16(MaskState& state, const Shadow& shadow, const Stretch& rasters) {
  return drain_rest_lanes<Lanes16, ShadowRows<Lanes16, true>>(state, shadow, rasters);
}
