// Mask expansion: growth by one pixel in all eight directions.
#pragma once

#include "mask/state.hpp"

// A new raster of the mask's size in which a pixel is 1 exactly when a mask
// pixel in its 3 x 3 block (inside the image) is 1. The mask is unchanged.
Raster expand_mask(const MaskState& state);
