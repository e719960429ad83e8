// The parts that run the pops: one pop and the corridor it leads into; a
// drain for a number of pops, counted for the judgement; and the drain's last
// part, to the empty stack.
#pragma once

#include <cstdint>

#include "mask/drain/corridor.hpp"
#include "mask/drain/shut_in.hpp"

// As the scans: a copy of its own, with internal linkage, in each drain file.
namespace {

// What a drain has done so far: its pops, and how many of them were made in
// how many corridor walks.
struct Tally {
  std::int64_t pops = 0;
  std::int64_t walks = 0;
  std::int64_t walked = 0;
};

// A drain and what it has done, handed from one part of a drain to the next.
template <class D>
struct Drained {
  D drain;
  Tally tally;
};

// One pop, and the corridor it leads into; walked(n) is told of the n pops
// of a corridor, and of the n entries taken after a pixel shut in. Entries
// whose pixel was cleared after they were pushed are dropped.
template <class D, class Walked>
[[gnu::always_inline]] inline void pop_one(D& drain, Scan<typename D::Row>& scan, Walked walked) {
  int x, y;
  drain.stack.pop(x, y);
  scan.row = drain.rows.row(y);
  if (!D::Rows::still_unfilled(scan.row, x)) return;
  ++drain.cleared;
  int step = fill_run(drain, x, y, scan);
  if (D::Rows::tests_shut_in && step == shut_in_step) {
    // Only in the last part of a drain, whose pops nobody counts.
    if constexpr (!D::counted) walked(pop_shut_in(drain));
  } else if (step != 0) {
    std::int64_t pops = walk_corridor(drain, scan, x, y + step, step);
    drain.cleared += pops;
    walked(pops);
  }
}

// Both parts of a drain are built with everything they call inside them
// (gnu::flatten), but for sanitized builds, which leave it to the compiler
// (see CMakeLists.txt).
#ifdef BORDERMASK_NO_FLATTEN
#define BORDERMASK_FLATTEN
#else
#define BORDERMASK_FLATTEN gnu::flatten
#endif

// Pops until the stack is empty or at least pops entries have been taken,
// those of corridors counted too. The drain comes and goes by value, so that
// no pixel store can reach it and all it holds stays in registers; and the
// scans are built into it, which the compiler left out of line: the
// alternating rows make half their stores in the first few thousand pops, a
// dive down the image through the full rows, and out of line the stack's top
// went back to memory at every store (the rows 0.97 x, 11 pinned pairs).
template <class D>
[[gnu::noinline, BORDERMASK_FLATTEN]] Drained<D> drain_for(D drain, std::int64_t pops,
                                                           Tally tally) {
  Scan<typename D::Row> scan{};
  std::int64_t left = pops;
  for (; left > 0 && !drain.stack.empty(); --left) {
    pop_one(drain, scan, [&](std::int64_t walked) {
      left -= walked;
      tally.walked += walked;
      ++tally.walks;
    });
  }
  tally.pops += pops - left;
  return {drain, tally};
}

// Pops until the stack is empty, the drain's last part, or, for a timed
// stretch of it, until a limit of pops (see word_pops.hpp): nothing it does
// is counted, since nothing is judged after it, and the registers the counts
// took are the pop's. Everything it calls is built into it: the compiler's
// own choice of what to inline here moved with unrelated code elsewhere in
// the file (a scan left out of line: the corridors 4 % more instructions, a
// text page 6 %), and flattened, the narrow page's drain runs 3.5 % fewer.
template <class D, class Limit = NoLimit>
[[gnu::noinline, BORDERMASK_FLATTEN]] auto drain_all(const D& counted, Limit limit = {}) {
  auto drain = uncounted(counted);
  Scan<typename D::Row> scan{};
  while (!drain.stack.empty() && !limit.reached()) {
    if constexpr (D::Rows::pops_by_words && D::Lanes::spreads) {
      auto popped = pop_words(drain, limit);
      drain = popped.drain;
      limit = popped.limit;
      if (drain.stack.empty() || limit.reached()) break;
    }
    pop_one(drain, scan, [&](std::int64_t taken) { limit.count(taken); });
    limit.count(1);
  }
  drain.stack.finish();
  return WordPops<decltype(drain), Limit>{drain, limit};
}

}  // namespace
