// The drain's builds, one for each pair of lanes and rows (build/), and the
// one table that a run's drain is chosen from: the lanes by the processor
// (fill_seams::lanes_in_use), the build by the image's width and, once the
// drain has judged the shadow (judge.hpp), by its runs.
#pragma once

#include "mask/drain/shadow.hpp"
#include "mask/drain/trial.hpp"
#include "mask/state.hpp"

// The drain from its first pop, on the rasters: for any image
// (build/lanes16.cpp, build/lanes32.cpp) and for one no wider than a block
// of the lanes, whose pops read a whole row at once (build/narrow16.cpp,
// build/narrow32.cpp).
void drain_lanes16(MaskState& state);
void drain_lanes32(MaskState& state);
void drain_narrow16(MaskState& state);
void drain_narrow32(MaskState& state);

// The rest of a drain on the shadow, the stack handed over in the state: for
// runs of about two pixels (build/pairs16.cpp, build/pairs32.cpp) and for
// short runs on a shadow with gaps (build/words16.cpp, build/words32.cpp),
// each in a file of its own, so that the compiler's inlining of the other
// drains is the same as without them.
// Each times a stretch first against the rasters' (see trial.hpp), and
// returns false, having handed the stack back, where the shadow was slower.
bool drain_pairs16(MaskState& state, const Shadow& shadow, const Stretch& rasters);
bool drain_pairs32(MaskState& state, const Shadow& shadow, const Stretch& rasters);
bool drain_words16(MaskState& state, const Shadow& shadow, const Stretch& rasters);
bool drain_words32(MaskState& state, const Shadow& shadow, const Stretch& rasters);

// The builds of one width of lanes.
struct DrainBuilds {
  int lanes;  // the columns a block of the lanes holds
  void (*wide)(MaskState&);
  void (*narrow)(MaskState&);  // for images of at most `lanes` columns
  bool (*pairs)(MaskState&, const Shadow&, const Stretch&);
  bool (*words)(MaskState&, const Shadow&, const Stretch&);
};

// The builds of the given lanes (16, or 32 where the processor runs them).
const DrainBuilds& drain_builds(int lanes);
