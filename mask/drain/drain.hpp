// The drain, written once for any lanes: pops the stack until it is empty,
// one run cleared per pop, with the block scans alone until the judgement
// (judge.hpp), and then with the kind of drain the judgement chose. The
// builds in build/ instantiate it for each pair of lanes and kind;
// choose.cpp picks the build a run starts with.
#pragma once

#include "mask/drain/choose.hpp"
#include "mask/drain/judge.hpp"
#include "mask/drain/rows.hpp"
#include "mask/stack.hpp"
#include "mask/state.hpp"

// As the scans: a copy of its own, with internal linkage, in each drain file.
namespace {

// The kind a drain goes on with: the judgement's, or the one a test forces
// (fill_seams::drain_kind). Words need rows with gaps; without them a drain
// made to take words takes the bits.
template <class D>
DrainKind next_kind(const Drained<D>& start, bool gaps) {
  if (fill_seams::drain_kind < 0) return judged_kind(start, gaps);
  const auto forced = static_cast<DrainKind>(fill_seams::drain_kind);
  return forced == DrainKind::words && !gaps ? DrainKind::bits : forced;
}

// The drain on the bits up to the judgement, and the rest with the kind it
// chose: the bits' own goes on here, each other kind in a build of its own
// (see choose.hpp), the stack handed over through the state.
template <class Lanes, class Index, bool Observed>
void drain_with(MaskState& state) {
  using Stack = DrainStack<Index, Observed>;
  using OnBits = Drain<Lanes, UnfilledRows<Lanes>, Stack>;
  Drained<OnBits> start = drain_to_judgement(
      OnBits{UnfilledRows<Lanes>::of(state), state.cols, state.rows, Stack(state)},
      fill_seams::judgement_budget(state));
  if (start.drain.stack.empty()) return start.drain.stack.finish();
  const DrainKind kind = next_kind(start, state.unfilled.gaps);
  if (fill_seams::kind_hook != nullptr) fill_seams::kind_hook(static_cast<int>(kind));
  if (kind == DrainKind::bits) return (void)drain_all(start.drain);
  start.drain.stack.finish();
  drain_builds(Lanes::width).rest(kind)(state);
}

// The drain with the given lanes, judged on its way.
template <class Lanes>
void drain_lanes(MaskState& state) {
  for_stack_kind(state,
                 [&]<class Index, bool Observed>() { drain_with<Lanes, Index, Observed>(state); });
}

// A whole drain, or the rest of one, of the given kind, from the state's stack.
template <class Lanes, DrainKind Kind>
void drain_rest(MaskState& state) {
  for_stack_kind(state, [&]<class Index, bool Observed>() {
    using Rows = UnfilledRows<Lanes, Kind>;
    drain_all(Drain<Lanes, Rows, DrainStack<Index, Observed>>{
        Rows::of(state), state.cols, state.rows, DrainStack<Index, Observed>(state)});
  });
}

}  // namespace
