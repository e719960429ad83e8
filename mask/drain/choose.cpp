// fill_drain, and the one table it chooses the drain from: the widest lanes
// this processor runs, then the build for the image's width; the drain's
// judgement later takes the build of the kind it chose from the same row.
#include "mask/drain/choose.hpp"

#include <cstdint>

#include "mask/fill.hpp"

#ifdef BORDERMASK_AVX2
#include <cpuid.h>
#endif

namespace {

constexpr DrainBuilds lanes16 = {
    16, drain_lanes16, drain_narrow16, drain_pairs16, drain_words16, drain_shut_in16};
#ifdef BORDERMASK_AVX2
// Compiled for AVX2 (see mask/avx2/begin.hpp); taken only where the processor has it.
constexpr DrainBuilds lanes32 = {
    32, drain_lanes32, drain_narrow32, drain_pairs32, drain_words32, drain_shut_in32};
#endif

}  // namespace

const DrainBuilds& drain_builds(int lanes) {
#ifdef BORDERMASK_AVX2
  if (lanes == 32) return lanes32;
#endif
  (void)lanes;
  return lanes16;
}

namespace fill_seams {
int widest_lanes = 32;
std::int64_t judge_after = -1;
int drain_kind = -1;
KindHook kind_hook = nullptr;

// By 32768 pops a fill of scattered specks (noise that is half white: 22,690
// pops in all at 4096 square) is done, and the kind it drains with matters
// little.
std::int64_t first_look = 32768;

// The drain looks at what it has done after a sixtyfourth of the pixels in
// pops: enough corridor walks to judge them by, and few enough that the
// kind it chooses has most of the work still ahead.
std::int64_t judgement_budget(const MaskState& state) {
  if (judge_after >= 0) return judge_after;
  return static_cast<std::int64_t>(state.cols) * state.rows / 64;
}

#ifdef BORDERMASK_AVX2
// AVX2 and the bit instructions the 32 lanes are compiled with (see
// mask/avx2/begin.hpp). LZCNT is asked of the processor directly, since not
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
  const DrainBuilds& builds = drain_builds(fill_seams::lanes_in_use());
  (state.cols <= builds.lanes ? builds.narrow : builds.wide)(state);
}
