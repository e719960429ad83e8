// The drain on the shadow for runs of about two pixels, with 16 lanes: in a
// file of its own, so that the compiler's inlining of the other drains stays
// what it is without it.
#include "mask/drain.hpp"
#include "mask/lanes.hpp"

void drain_pairs16(MaskState& state, const Shadow& shadow) {
  drain_rest_lanes<Lanes16, ShadowRows<Lanes16, true>>(state, shadow);
}
