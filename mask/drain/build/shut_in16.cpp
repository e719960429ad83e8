// The rest of a drain for long runs beside pixels shut in (see
// pop_shut_in), with 16 lanes. A build only instantiates the drain (see choose.cpp).
#include "mask/drain/drain.hpp"
#include "mask/drain/lanes.hpp"

void drain_shut_in16(MaskState& state) {
  drain_rest<Lanes16, DrainKind::shut_in>(state);
}
