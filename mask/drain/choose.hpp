// The drain's builds, one for each pair of lanes and kind (build/), and the
// one table that a run's drain is chosen from: the lanes by the processor
// (fill_seams::lanes_in_use), the build by the image's width and, once the
// drain has judged its first pops (judge.hpp), by its runs.
#pragma once

#include "mask/drain/rows.hpp"
#include "mask/state.hpp"

// The drain from its first pop, judged on its way: for any image
// (build/lanes16.cpp, build/lanes32.cpp), and for one no wider than a block
// of the lanes, whose pops read a whole row at once (build/narrow16.cpp,
// build/narrow32.cpp).
void drain_lanes16(MaskState& state);
void drain_lanes32(MaskState& state);
void drain_narrow16(MaskState& state);
void drain_narrow32(MaskState& state);

// The rest of a drain after the judgement, the stack handed over in the
// state, for runs of about two pixels (build/pairs*.cpp), short runs
// (build/words*.cpp) and long runs beside pixels shut in (build/shut_in*.cpp):
// each in a file of its own, so that the compiler's inlining of the other
// drains is the same as without them.
void drain_pairs16(MaskState& state);
void drain_pairs32(MaskState& state);
void drain_words16(MaskState& state);
void drain_words32(MaskState& state);
void drain_shut_in16(MaskState& state);
void drain_shut_in32(MaskState& state);

// The builds of one width of lanes.
struct DrainBuilds {
  using Build = void (*)(MaskState&);
  int lanes;     // the columns a block of the lanes holds
  Build wide;    // judged on its way
  Build narrow;  // for images of at most `lanes` columns
  Build pairs;
  Build words;
  Build shut_in;
  // The rest of a drain of the given kind: pairs, words or shut_in.
  Build rest(DrainKind kind) const {
    return kind == DrainKind::pairs ? pairs : kind == DrainKind::words ? words : shut_in;
  }
};

// The builds of the given lanes (16, or 32 where the processor runs them).
const DrainBuilds& drain_builds(int lanes);
