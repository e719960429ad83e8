// fill_drain: the drain with the widest lanes this processor runs.
#include "mask/drain.hpp"

#include "mask/lanes.hpp"

#ifdef BORDERMASK_AVX2
#include <cpuid.h>
#endif

// The drains for images no wider than a block, each in a file of its own
// (drain_narrow.cpp, drain_narrow_avx2.cpp), as the shadow's drains are.
void drain_narrow16(MaskState& state);
#ifdef BORDERMASK_AVX2
// In drain_avx2.cpp, compiled for AVX2; called only where the processor has it.
void drain_avx2(MaskState& state);
void drain_narrow32(MaskState& state);
#endif

namespace fill_seams {
int widest_lanes = 32;
std::int64_t shadow_after = -1;
int shadows_made = 0;

// By 32768 pops a fill of scattered specks (noise that is half white: 22,690
// pops in all at 4096 square) is done, without a shadow that its few pops
// could not pay for.
std::int64_t first_look = 32768;

// The drain looks at what it has done after a sixtyfourth of the pixels in
// pops: enough corridor walks to judge them by, and few enough that a drain
// which goes over to the shadow has most of its work still ahead.
std::int64_t shadow_budget(const MaskState& state) {
  if (shadow_after >= 0) return shadow_after;
  return static_cast<std::int64_t>(state.cols) * state.rows / 64;
}

#ifdef BORDERMASK_AVX2
// AVX2 and the bit instructions the 32 lanes are compiled with (see
// avx2_begin.hpp). LZCNT is asked of the processor directly, since not
// every compiler knows it by name.
static bool has_avx2_lanes() {
  unsigned eax, ebx, ecx = 0, edx;
  bool lzcnt = __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) && (ecx >> 5 & 1);
  return lzcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}
#endif

int lanes_in_use() {
#ifdef BORDERMASK_AVX2
  static const bool avx2 = has_avx2_lanes();
  if (widest_lanes >= 32 && avx2) return 32;
#endif
  return 16;
}
}  // namespace fill_seams

void fill_drain(MaskState& state) {
  if (state.stack.top == 0) return;
#ifdef BORDERMASK_AVX2
  if (fill_seams::lanes_in_use() == 32)
    return state.cols <= 32 ? drain_narrow32(state) : drain_avx2(state);
#endif
  if (state.cols <= Lanes16::width) return drain_narrow16(state);
  drain_lanes<Lanes16>(state);
}
