// The drain, written once for any lanes: pops the stack until it is empty,
// one run cleared per pop, on the rasters until the judgement (judge.hpp), and
// then, where it pays, on the one-bit shadow. The builds in build/ instantiate
// it for each pair of lanes and rows; choose.cpp picks the build a run takes.
#pragma once

#include "mask/drain/choose.hpp"
#include "mask/drain/judge.hpp"
#include "mask/drain/shadow.hpp"
#include "mask/drain/shadow_rows.hpp"
#include "mask/stack.hpp"
#include "mask/state.hpp"

// As the scans: a copy of its own, with internal linkage, in each drain file.
namespace {

// The drain on the rasters; once the shadow is judged (see
// drain_to_judgement), and when the drain has walked down columns or cleared
// short runs, on the shadow (when one can be had), and then the mask brought
// up to date from it.
template <class Lanes, class Index, bool Observed, class Bytes>
void drain_with(MaskState& state) {
  using Stack = DrainStack<Index, Observed>;
  using OnBytes = Drain<Lanes, Bytes, Stack>;
  Drained<OnBytes> start =
      drain_to_judgement(OnBytes{Bytes::of(state), state.cols, state.rows, Stack(state)},
                         fill_seams::shadow_budget(state));
  if (start.drain.stack.empty()) return start.drain.stack.finish();
  bool take = takes_shadow(start);
  // Released however the drain ends, a failed growth step included.
  Shadow shadow;
  if (!take || !make_shadow(state, shadow)) return drain_all(start.drain);
  // The drains for runs of about two pixels and for short runs are builds of
  // their own (see choose.hpp), the stack handed over through the state; a
  // drain that walks corridors, and one of short runs on a shadow of narrow
  // rows, without gaps, goes on here.
  const OnShadow next = shadow_drain(start, shadow.gaps);
  if (next != OnShadow::bits) {
    start.drain.stack.finish();
    const DrainBuilds& builds = drain_builds(Lanes::width);
    (next == OnShadow::pairs ? builds.pairs : builds.words)(state, shadow);
  } else {
    using Bits = ShadowRows<Lanes>;
    using OnBits = Drain<Lanes, Bits, Stack>;
    OnBits on_shadow{Bits{shadow.first_row, shadow.stride}, state.cols, state.rows,
                     start.drain.stack};
    drain_all(on_shadow);
  }
  apply_shadow(state, shadow);
}

// The rest of a drain on the shadow seen as Rows, from the state's stack.
template <class Lanes, class Index, bool Observed, class Rows>
void drain_rest_with(MaskState& state, const Shadow& shadow) {
  using OnRows = Drain<Lanes, Rows, DrainStack<Index, Observed>>;
  OnRows on_shadow{Rows{shadow.first_row, shadow.stride}, state.cols, state.rows,
                   DrainStack<Index, Observed>(state)};
  drain_all(on_shadow);
}

// The drain with the given lanes, on the rasters seen as Bytes at first.
template <class Lanes, class Bytes = ByteRows<Lanes>>
void drain_lanes(MaskState& state) {
  for_stack_kind(state, [&]<class Index, bool Observed>() {
    drain_with<Lanes, Index, Observed, Bytes>(state);
  });
}

// The rest of a drain on the shadow seen as Rows, with the given lanes (the
// builds of pairs and words, see choose.hpp).
template <class Lanes, class Rows>
void drain_rest_lanes(MaskState& state, const Shadow& shadow) {
  for_stack_kind(state, [&]<class Index, bool Observed>() {
    drain_rest_with<Lanes, Index, Observed, Rows>(state, shadow);
  });
}

}  // namespace
