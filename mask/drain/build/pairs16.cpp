// The rest of a drain for runs of about two pixels, with 16 lanes. A build only
// instantiates the drain (see choose.cpp).
#include "mask/drain/drain.hpp"
#include "mask/drain/lanes.hpp"

void drain_pairs16(MaskState& state) {
  drain_rest<Lanes16, DrainKind::pairs>(state);
}
