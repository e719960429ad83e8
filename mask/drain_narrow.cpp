// The drain for images no wider than a block of 16 lanes, whose pops read a
// whole row at once (see fill_row_run): in a file of its own, as
// drain_pairs.cpp.
#include "mask/drain.hpp"
#include "mask/lanes.hpp"

void drain_narrow16(MaskState& state) {
  drain_lanes<Lanes16, NarrowRows<Lanes16>>(state);
}
