// The judgement: what a drain's first pops show of the image, when it tries
// the one-bit shadow, and with which of its drains.
#pragma once

#include <algorithm>
#include <cstdint>

#include "mask/drain/parts.hpp"

// As the scans: a copy of its own, with internal linkage, in each drain file.
namespace {

// A drain whose pops are mostly long walks down columns (the staircase, the
// spiral), which clear a pixel or two a row as the diagonal patterns do, but
// spend their time in the walk.
inline bool walks_down_columns(const Tally& tally) {
  constexpr std::int64_t long_walk = 64;
  return tally.walked >= long_walk * tally.walks && 4 * tally.walked >= 3 * tally.pops;
}

// Runs of two pixels or so on average, the diagonal patterns' (2.0), where
// noise's are 3 and more; a drain that walks corridors (the mazes; the
// branching corridors, 1.1 pixels a pop) spends its time in the walk, which
// the pairs' extra test only slowed (+10 %).
inline bool clears_pairs(const Tally& tally, std::int64_t cleared) {
  return 3 * tally.pops <= 2 * cleared && 2 * cleared < 5 * tally.pops &&
         !walks_down_columns(tally);
}

// A drain that walks corridors with most of its pops (97 % on the branching
// corridors, all but a few on the mazes) pops pixels alone, where a pop by
// words costs more than the tests it saves (the corridors 1.06 x); noise
// walks 12 % of its pops and takes them (0.89 x).
inline bool walks_mostly(const Tally& tally) {
  return 2 * tally.walked >= tally.pops;
}

// Whether a drain that has done what start holds tries the shadow. A drain
// judged before its first pop (an image of under 64 pixels, whose budget is
// 0) has shown nothing to time.
template <class D>
bool tries_shadow(const Drained<D>& start) {
  return fill_seams::shadow_after >= 0 || start.tally.pops != 0;
}

// Which drain goes on over the shadow, once a drain has taken it.
enum class OnShadow {
  pairs,  // runs of about two pixels (diagonal patterns): the pairs' build
  words,  // short runs, and few corridors walked (noise): the words' build
  bits,   // corridors (mazes), or short runs on a shadow without gaps: the same drain
};

// Runs of about two pixels take the pairs; short runs of a drain that does
// not walk corridors mostly take the words, on a shadow whose rows have gaps
// (see shadow.hpp); the rest goes on as it was, on the shadow's bits.
template <class D>
OnShadow shadow_drain(const Drained<D>& start, bool gaps) {
  if (clears_pairs(start.tally, start.drain.cleared)) return OnShadow::pairs;
  if (!walks_mostly(start.tally) && gaps) return OnShadow::words;
  return OnShadow::bits;
}

// Drains on the rasters until the shadow is tried: after an eighth of the
// budget of pops, but for a drain that walks corridors with most of its pops,
// which waits for the whole budget, so that its choice of drain on the
// shadow rests on enough walks. On a 16384-square staircase the pops on the
// rasters before the shadow were 13 % of the run, each a cache miss or two,
// where the shadow's are a fraction of that. The first look comes after
// fill_seams::first_look pops at least (see choose.cpp).
template <class D>
Drained<D> drain_to_judgement(D drain, std::int64_t budget) {
  const std::int64_t first = fill_seams::shadow_after >= 0
                                 ? budget
                                 : std::min(budget, std::max(budget / 8, fill_seams::first_look));
  Drained<D> start = drain_for(drain, first, Tally{});
  if (first == budget || start.drain.stack.empty()) return start;
  if (!walks_mostly(start.tally)) return start;
  return drain_for(start.drain, budget - first, start.tally);
}

}  // namespace
