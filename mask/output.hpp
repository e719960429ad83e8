// The mask written: as the fill left it, or expanded.
#pragma once

#include <cstdio>

#include "mask/state.hpp"

// Writes the mask of the state as raw P4, expanded where state.expand is set.
void write_mask(const MaskState& state, std::FILE* stream);

// Takes one packed row of the mask, in order from row 0: the bytes are the
// caller's until it returns.
using MaskRowSink = void (*)(void* context, int row, const unsigned char* bits);

// Hands each row of the mask to sink, expanded where state.expand is set.
void put_mask_rows(const MaskState& state, MaskRowSink sink, void* context);
