// The border flood fill: the vote for the background colour, the border seeds,
// and the stack-driven fill that clears every background pixel it reaches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mask/state.hpp"

// Sets state.background: white when at least half of the border samples are
// white (a tie goes to white), black otherwise.
void choose_background(MaskState& state);

// Offers every second border position to the stack, in a fixed order.
void seed_border(MaskState& state);

// Stores (col, row) when it is unfilled background: of the background colour
// and not yet reached. The caller keeps both inside the image.
void fill_push(MaskState& state, int col, int row);

// Pops the stack until it is empty, clearing one horizontal run per pop and
// offering one pixel of each touching run in the rows above and below.
void fill_drain(MaskState& state);

// The whole fill of the state's image, in order: choose_background, the
// unfilled set made (see unfilled.hpp), seed_border and fill_drain.
void fill_border(MaskState& state);

// Seams for tests: the widest lanes the drain may use (32 by default, where
// the processor has AVX2), and the drain's judgement. The stack's own are in
// stack.hpp.
namespace fill_seams {
extern int widest_lanes;
// The lanes fill_drain takes under widest_lanes on this processor: 16 or 32.
int lanes_in_use();
// The pops the drain takes before it judges what kind of drain goes on,
// whatever it has met. Below 0 (the default), a budget from the image's
// size (see judge.hpp).
extern std::int64_t judge_after;
// The kind of drain that goes on after the judgement, as a DrainKind (see
// drain/rows.hpp), whatever the judgement would choose. Below 0 (the
// default), the judgement's.
extern int drain_kind;
// Told the kind a drain goes on with after its judgement; none by default.
using KindHook = void (*)(int kind);
extern KindHook kind_hook;
// The fewest pops after which the drain first judges, before its whole
// budget (see drain_to_judgement).
extern std::int64_t first_look;
std::int64_t judgement_budget(const MaskState& state);
}  // namespace fill_seams
