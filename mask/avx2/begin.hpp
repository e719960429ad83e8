// The start of a region compiled for AVX2, for the files that build a drain
// with 32 lanes (mask/drain/build/*32.cpp); end.hpp beside it ends it.
// The region also takes the bit instructions that every AVX2 processor has
// beside it (BMI1, BMI2, LZCNT), checked with AVX2 before these lanes are
// chosen: without them each count of zeros is a bit scan and a test for 0.
// Everything shared with the rest of the program (the standard headers, the
// state, the stack, Lanes16, the rows of the unfilled set and the table of
// the drain's builds) is included here, before the region begins, so that it stays compiled for any
// x86-64; only what is written for these lanes, and the templates built for them alone, lie inside
// it.
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "mask/drain/choose.hpp"
#include "mask/drain/lanes.hpp"
#include "mask/drain/rows.hpp"
#include "mask/fill.hpp"
#include "mask/stack.hpp"
#include "mask/state.hpp"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,lzcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,lzcnt")
#endif
