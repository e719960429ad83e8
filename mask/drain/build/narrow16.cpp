// The drain for images no wider than 16 columns, whose pops read a whole row
// at once (see fill_row_run), with 16 lanes. A build only instantiates the drain
// (see choose.cpp).
#include "mask/drain/drain.hpp"
#include "mask/drain/lanes.hpp"

void drain_narrow16(MaskState& state) {
  drain_rest<Lanes16, DrainKind::rows>(state);
}
