// The drain, written once for any lanes: pops the stack until it is empty,
// one run cleared per pop, on the rasters until the judgement (judge.hpp), and
// then, where a timed trial shows it pays on this processor (trial.hpp), on
// the one-bit shadow. The builds in build/ instantiate it for each pair of
// lanes and rows; choose.cpp picks the build a run takes.
#pragma once

#include "mask/drain/choose.hpp"
#include "mask/drain/judge.hpp"
#include "mask/drain/shadow.hpp"
#include "mask/drain/shadow_rows.hpp"
#include "mask/drain/trial.hpp"
#include "mask/stack.hpp"
#include "mask/state.hpp"

// As the scans: a copy of its own, with internal linkage, in each drain file.
namespace {

// A stretch of pops of a drain's last part, timed in parts: the fastest
// part's time a pop is the stretch's, since a part that takes a growth step of
// the stack, whose pages are faulted in then (see ready_stack), or is held by
// the system, takes many times its share.
template <class D>
D timed_stretch(const D& drain, std::int64_t pops, Stretch& stretch) {
  constexpr int parts = 4;
  D rest = drain;
  stretch = {};
  for (int part = 0; part < parts && !rest.stack.empty(); ++part) {
    const std::int64_t part_pops = pops * (part + 1) / parts - pops * part / parts;
    const std::int64_t begin = fill_seams::clock_hook();
    auto stretched = drain_all(timed(rest), PopLimit{part_pops});
    const Stretch timed_part{part_pops - stretched.limit.left, fill_seams::clock_hook() - begin};
    rest = untimed(stretched.drain);
    if (stretch.pops == 0 || faster(timed_part, stretch)) stretch = timed_part;
  }
  return rest;
}

// A timed stretch of pops of a drain on the shadow, against the rasters'
// stretch, then, where the shadow popped faster, the rest of the drain on it;
// false, with the stack handed back through the state, where it did not.
template <class D>
bool drain_rest_on_shadow(const D& on_shadow, const Stretch& rasters) {
  if (shadow_forced()) {
    drain_all(on_shadow);
    return true;
  }
  Stretch shadow;
  auto rest = timed_stretch(on_shadow, shadow_stretch_pops(), shadow);
  if (!rest.stack.empty() && !shadow_pops_faster(rasters, shadow)) return false;
  drain_all(rest);
  return true;
}

// The rest of a drain on the shadow seen as Rows, from the state's stack;
// false where it handed back.
template <class Lanes, class Index, bool Observed, class Rows>
bool drain_rest_with(MaskState& state, const Shadow& shadow, const Stretch& rasters) {
  using OnRows = Drain<Lanes, Rows, DrainStack<Index, Observed>>;
  return drain_rest_on_shadow(OnRows{Rows{shadow.first_row, shadow.stride}, state.cols, state.rows,
                                     DrainStack<Index, Observed>(state)},
                              rasters);
}

// The drain on the shadow after the rasters' start, the stack handed over
// through the state: runs of about two pixels and short runs take builds of
// their own (see choose.hpp); a drain that walks corridors, and one of short
// runs on a shadow of narrow rows, without gaps, goes on here. False where it
// handed back.
template <class Lanes, class Index, bool Observed, class D>
bool drain_on_shadow(MaskState& state, Drained<D>& start, const Shadow& shadow,
                     const Stretch& rasters) {
  start.drain.stack.finish();
  const OnShadow next = shadow_drain(start, shadow.gaps);
  if (next == OnShadow::bits)
    return drain_rest_with<Lanes, Index, Observed, ShadowRows<Lanes>>(state, shadow, rasters);
  const DrainBuilds& builds = drain_builds(Lanes::width);
  return (next == OnShadow::pairs ? builds.pairs : builds.words)(state, shadow, rasters);
}

// The drain on the rasters up to the trial of the shadow (see
// drain_to_judgement), and a timed stretch of its last part; then, where the
// shadow may pay and can be had, on the shadow for a timed stretch as long,
// and the faster of the two drains the rest. The mask is brought up to date
// from the shadow when the drain on it ends, or when it hands back to the
// rasters.
template <class Lanes, class Index, bool Observed, class Bytes>
void drain_with(MaskState& state) {
  using Stack = DrainStack<Index, Observed>;
  using OnBytes = Drain<Lanes, Bytes, Stack>;
  Drained<OnBytes> start =
      drain_to_judgement(OnBytes{Bytes::of(state), state.cols, state.rows, Stack(state)},
                         fill_seams::shadow_budget(state));
  if (start.drain.stack.empty()) return start.drain.stack.finish();
  if (!tries_shadow(start)) return (void)drain_all(start.drain);
  // The rasters' stretch and the sample are for the choice only: a drain
  // made to take the shadow takes it at once.
  Stretch rasters;
  if (fill_seams::shadow_after < 0) {
    start.drain.stack = timed_stretch(start.drain, stretch_pops, rasters).stack;
    if (start.drain.stack.empty()) return;
    const Judged judged{start.tally.pops, start.drain.cleared};
    if (!shadow_may_pay(judged, rasters, sample_shadow(state))) return (void)drain_all(start.drain);
  }
  // Released however the drain ends, a failed growth step included.
  Shadow shadow;
  if (!make_shadow(state, shadow)) return (void)drain_all(start.drain);
  const bool kept = drain_on_shadow<Lanes, Index, Observed>(state, start, shadow, rasters);
  apply_shadow(state, shadow);
  if (!kept) {
    // Handed back: the mask up to date, and the shadow's memory free for
    // the rest of the drain.
    ++fill_seams::hand_backs;
    release_shadow(shadow);
    drain_all(OnBytes{Bytes::of(state), state.cols, state.rows, Stack(state)});
  }
}

// The drain with the given lanes, on the rasters seen as Bytes at first.
template <class Lanes, class Bytes = ByteRows<Lanes>>
void drain_lanes(MaskState& state) {
  for_stack_kind(state, [&]<class Index, bool Observed>() {
    drain_with<Lanes, Index, Observed, Bytes>(state);
  });
}

// The rest of a drain on the shadow seen as Rows, with the given lanes (the
// builds of pairs and words, see choose.hpp); false where it handed back.
template <class Lanes, class Rows>
bool drain_rest_lanes(MaskState& state, const Shadow& shadow, const Stretch& rasters) {
  bool kept = true;
  for_stack_kind(state, [&]<class Index, bool Observed>() {
    kept = drain_rest_with<Lanes, Index, Observed, Rows>(state, shadow, rasters);
  });
  return kept;
}

}  // namespace
