// The drain on the shadow for short runs whose pops go by words (see
// fill_word_run), with 16 lanes: in a file of its own, as drain_pairs.cpp.
#include "mask/drain.hpp"
#include "mask/lanes.hpp"

void drain_words16(MaskState& state, const Shadow& shadow) {
  drain_rest_lanes<Lanes16, ShadowRows<Lanes16, false, true>>(state, shadow);
}
