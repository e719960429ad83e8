// The trial of the shadow, which decides by the clock of the processor that
// runs it, on the image at hand, and by no figure of any one processor's: a
// stretch of pops timed on the rasters; where a sample of rows shows that the
// shadow could pay for its passes, the shadow made and the same number of
// pops timed on it; and whichever popped faster drains the rest. Where the
// rasters pop faster (a processor whose caches hold what the shadow saves),
// the drain hands back to them after its stretch on the shadow, the mask
// brought up to date, having paid the two passes and one stretch.
#pragma once

#include <cstdint>

#include "mask/drain/shadow.hpp"
#include "mask/fill.hpp"

// A stretch of pops and the nanoseconds it took.
struct Stretch {
  std::int64_t pops = 0;
  std::int64_t ns = 0;
};

// What the judgement's pops cleared: pixels a pop, for the rest of the drain.
struct Judged {
  std::int64_t pops = 0;
  std::int64_t cleared = 0;
};

// Whether the shadow is worth trying after the rasters' stretch: where the
// rest of the drain on the rasters, the sample's unfilled pixels at the
// judgement's pixels a pop and the stretch's time a pop, is at least twice
// the passes that make and apply the shadow, so that a drain on it that pops
// twice as fast would pay for them. Elsewhere (a text page, whose pops clear
// long runs; the alternating rows, done within the stretch) the passes would
// cost more than the shadow could save.
inline bool shadow_may_pay(const Judged& judged, const Stretch& rasters,
                           const ShadowSample& sample) {
  if (judged.pops <= 0 || judged.cleared <= 0 || rasters.pops <= 0 || sample.ns <= 0) return false;
  const double rest_pops = static_cast<double>(sample.open) * static_cast<double>(judged.pops) /
                           static_cast<double>(judged.cleared);
  const double rest_ns =
      rest_pops * static_cast<double>(rasters.ns) / static_cast<double>(rasters.pops);
  return rest_ns >= 2.0 * static_cast<double>(sample.ns);
}

// The pops of each timed stretch, rasters' and shadow's: few enough that the
// slower drain's stretch costs little, and enough to time many cache misses.
constexpr std::int64_t stretch_pops = 8192;

// Whether a stretch took less time a pop than another.
inline bool faster(const Stretch& one, const Stretch& other) {
  // Cross-multiplied in doubles: the products of large stretches may not fit
  // in 64 bits.
  return static_cast<double>(one.ns) * static_cast<double>(other.pops) <
         static_cast<double>(other.ns) * static_cast<double>(one.pops);
}

// Whether the shadow's stretch took less time a pop than the rasters'. The
// passes that make the shadow and apply it are not weighed: once it is made,
// both are paid whichever drain goes on, the mask being brought up to date
// from the shadow at a hand-back as at the end.
inline bool shadow_pops_faster(const Stretch& rasters, const Stretch& shadow) {
  if (fill_seams::hand_back_after >= 0) return false;
  return faster(shadow, rasters);
}

// The pops of the shadow's timed stretch, but for a hand-back forced after a
// given number.
inline std::int64_t shadow_stretch_pops() {
  return fill_seams::hand_back_after >= 0 ? fill_seams::hand_back_after : stretch_pops;
}

// Whether the drain is made to keep to the shadow, untimed.
inline bool shadow_forced() {
  return fill_seams::shadow_after >= 0 && fill_seams::hand_back_after < 0;
}
