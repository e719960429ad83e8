// Linked into a test binary, holds its drain to sixteen lanes, so that the
// SSE2 drain is tested on processors where fill_drain would take 32.
#include "mask/fill.hpp"

namespace {
const bool held_to_sixteen = (fill_seams::widest_lanes = 16, true);
}  // namespace
