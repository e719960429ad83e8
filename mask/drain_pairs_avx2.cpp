// drain_pairs32: the drain on the shadow for runs of about two pixels, with 32
// lanes, compiled for AVX2 as drain_avx2.cpp is, in a file of its own. Everything shared with the
// rest of the program (the standard headers, the state, the stack, Lanes16 and the shadow's two
// passes) is included before the AVX2 region begins, so that it stays compiled for any x86-64; only
// what is written for these lanes, and the templates built for them alone, lie inside it.
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mask/fill.hpp"
#include "mask/lanes.hpp"
#include "mask/shadow.hpp"
#include "mask/stack.hpp"
#include "mask/state.hpp"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "mask/drain.hpp"
#include "mask/lanes_avx2.hpp"

void drain_pairs32(MaskState& state, const Shadow& shadow, const std::int64_t done[4]) {
  drain_pairs_lanes<Lanes32>(state, shadow, done);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
