// The rest of a drain on the shadow for short runs, its pops by words (see
// fill_word_run), with 16 lanes. A build only
// instantiates the drain (see choose.cpp).
#include "mask/drain/drain.hpp"
#include "mask/drain/lanes.hpp"

bool drain_words16(MaskState& state, const Shadow& shadow, const Stretch& rasters) {
  return drain_rest_lanes<Lanes16, ShadowRows<Lanes16, false, true>>(state, shadow, rasters);
}
