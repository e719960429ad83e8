// The drain for any image, judged on its way, with 16 lanes. A build only
// instantiates the drain (see choose.cpp).
#include "mask/drain/drain.hpp"
#include "mask/drain/lanes.hpp"

void drain_lanes16(MaskState& state) {
  drain_lanes<Lanes16>(state);
}
