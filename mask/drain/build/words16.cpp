// The rest of a drain for short runs, its pops by words (see fill_word_run),
// with 16 lanes. A build only instantiates the drain (see choose.cpp).
#include "mask/drain/drain.hpp"
#include "mask/drain/lanes.hpp"

void drain_words16(MaskState& state) {
  drain_rest<Lanes16, DrainKind::words>(state);
}
