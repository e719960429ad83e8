// The mask written: as the fill left it, or expanded.
#pragma once

#include <cstdio>

#include "mask/state.hpp"

// Writes the mask of the state as raw P4, expanded where state.expand is set.
void write_mask(const MaskState& state, std::FILE* stream);
