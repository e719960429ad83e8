// The rest of a drain for long runs beside pixels shut in (see
// pop_shut_in), with 32 lanes, compiled for AVX2 (see mask/avx2/begin.hpp; choose.cpp takes it
// where the processor has it). A build only instantiates the drain (see choose.cpp).
#include "mask/avx2/begin.hpp"
#include "mask/drain/drain.hpp"
#include "mask/drain/lanes_avx2.hpp"

void drain_shut_in32(MaskState& state) {
  drain_rest<Lanes32, DrainKind::shut_in>(state);
}

#include "mask/avx2/end.hpp"
