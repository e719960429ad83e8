// The judgement: what a drain's first pops show of the image, and which kind
// of drain goes on with the rest.
#pragma once

#include <algorithm>
#include <cstdint>

#include "mask/drain/parts.hpp"
#include "mask/fill.hpp"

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

// Runs of many pixels a pop (text pages, white pages, the full rows of the
// alternating rows), where a pop by words would seldom find its run inside
// one word.
inline bool clears_long_runs(const Tally& tally, std::int64_t cleared) {
  constexpr std::int64_t long_run = 24;
  return tally.pops > 0 && cleared >= long_run * tally.pops;
}

// The kind of drain that goes on after the judgement: runs of about two
// pixels take the pairs; long runs of a drain that does not walk corridors
// mostly take the loop of pixels shut in; short runs take the words, on a
// set whose rows have gaps (see mask/unfilled.hpp); the rest, corridors
// among them, goes on as it was, on the bits alone.
template <class D>
DrainKind judged_kind(const Drained<D>& start, bool gaps) {
  if (clears_pairs(start.tally, start.drain.cleared)) return DrainKind::pairs;
  if (walks_mostly(start.tally)) return DrainKind::bits;
  if (clears_long_runs(start.tally, start.drain.cleared)) return DrainKind::shut_in;
  return gaps ? DrainKind::words : DrainKind::bits;
}

// Drains until the judgement: after an eighth of the budget of pops, but for
// a drain that walks corridors with most of its pops, which waits for the
// whole budget, so that its choice rests on enough walks. The first look
// comes after fill_seams::first_look pops at least (see choose.cpp).
template <class D>
Drained<D> drain_to_judgement(D drain, std::int64_t budget) {
  const std::int64_t first = fill_seams::judge_after >= 0
                                 ? budget
                                 : std::min(budget, std::max(budget / 8, fill_seams::first_look));
  Drained<D> start = drain_for(drain, first, Tally{});
  if (first == budget || start.drain.stack.empty()) return start;
  if (!walks_mostly(start.tally)) return start;
  return drain_for(start.drain, budget - first, start.tally);
}

}  // namespace
