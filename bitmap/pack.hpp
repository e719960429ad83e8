// Conversion between packed PBM rows (eight pixels a byte, the leftmost in the
// most significant bit) and rows of one byte per pixel.
#pragma once

#include <cstddef>

#include "bitmap/bitmap.hpp"

// Unpacks (cols + 7) / 8 bytes into cols pixels; padding bits are ignored.
void unpack_row(const unsigned char* packed, Pixel* row, int cols);

// As unpack_row, onto a row whose pixels are all 0 already: 128 pixels that
// are all white are left unwritten. On fresh memory, whose pages read as the
// system's shared page of zeros until they are written, a white area of the
// image then takes no memory of its own.
void unpack_row_onto_zeros(const unsigned char* packed, Pixel* row, int cols);

// Packs cols pixels into (cols + 7) / 8 bytes; padding bits are 0.
void pack_row(const Pixel* row, int cols, unsigned char* packed);

// Packs cols bytes into (cols + 7) / 8 bytes, any byte but 0 a 1 (black);
// padding bits are 0.
void pack_nonzero_row(const unsigned char* bytes, int cols, unsigned char* packed);
