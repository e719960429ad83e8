// Building the shadow from the rasters, and bringing the mask up to date from
// it when the drain is done.
#include "mask/drain/shadow.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "bitmap/memory.hpp"
#include "mask/drain/idle_mask.hpp"
#include "mask/fill.hpp"
#include "mask/stack.hpp"

namespace {

constexpr std::size_t slack = 8;
// Each byte value spread into eight pixel bytes, bit i into byte i.
constexpr std::array<std::uint64_t, 256> make_spread() {
  std::array<std::uint64_t, 256> table{};
  for (int value = 0; value < 256; ++value)
    for (int bit = 0; bit < 8; ++bit)
      table[value] |= std::uint64_t((value >> bit) & 1) << (8 * bit);
  return table;
}
constexpr std::array<std::uint64_t, 256> spread = make_spread();

// One row of the shadow: bit col set where the pixel is unfilled background.
void shadow_row(const Pixel* image, const Pixel* mask, int cols, unsigned char colour,
                unsigned char* bits) {
  const Lanes16::Background lanes = Lanes16::background(colour);
  std::uint64_t background = colour * low_bytes;
  int col = 0;
  for (; cols - col >= 16; col += 16) {
    std::uint32_t unfilled = Lanes16::unfilled(image + col, mask + col, lanes);
    bits[col / 8] = static_cast<unsigned char>(unfilled);
    bits[col / 8 + 1] = static_cast<unsigned char>(unfilled >> 8);
  }
  for (; cols - col >= 8; col += 8)
    bits[col / 8] = static_cast<unsigned char>(
        gather_low_bits(unfilled_word(image + col, mask + col, background)));
  if (col < cols) {
    unsigned char last = 0;
    for (int i = 0; col + i < cols; ++i) last |= unfilled_at(image, mask, col + i, colour) << i;
    bits[col / 8] = last;
  }
}

// A pixel stays kept when it is not background or its bit is still set:
// every background pixel the drain has reached since the shadow was made is
// cleared, and no other. That is the whole of the mask, whatever it held: a
// pixel of the mask is 0 only where it is background that the fill reached,
// and then its bit was never set, so the row is written without being read
// (and rows whose pages were handed back are whole again).
void apply_row(const Pixel* image, Pixel* mask, int cols, unsigned char colour,
               const unsigned char* bits) {
  std::uint64_t background = colour * low_bytes;
  int col = 0;
  for (; cols - col >= 8; col += 8)
    store_word(mask + col, spread[bits[col / 8]] | (load_word(image + col) ^ background));
  for (int i = 0; col + i < cols; ++i)
    mask[col + i] = image[col + i] != colour || (bits[col / 8] >> i & 1);
}

// The bytes of a row of the shadow, and whether rows that wide are followed
// by a gap: from 16 bytes on, the shadow costs under 0.2 bytes a pixel.
std::size_t shadow_bytes(int cols) {
  return (static_cast<std::size_t>(cols) + 7) / 8;
}
bool shadow_gaps(int cols) {
  return shadow_bytes(cols) >= 16;
}

// Rows a power of two apart (2048 bytes at 16384 columns) put a column of
// every row into the same few cache sets; an odd number of lines spreads
// them over all the sets. The gap fits in the lines' rounding at widths of
// a power of two from 4096 columns on.
std::size_t shadow_stride(int cols) {
  constexpr std::size_t line = 64, spread_from = 512;
  std::size_t bytes = shadow_bytes(cols) + (shadow_gaps(cols) ? 8 : 0);
  if (bytes < spread_from) return bytes;
  return ((bytes + line - 1) / line | 1) * line;
}

// The shadow's block, its contents unspecified. From a few huge pages on it
// is aligned to one and backed by huge pages where the system has them: a
// walk down a column of a shadow 16384 pixels wide reached a new small page
// at every other row, each a miss of the address cache (the mazes 0.78 x,
// the spiral 0.81 x at 16384 square with huge pages).
unsigned char* shadow_block(std::size_t bytes) {
  constexpr std::size_t huge_from = 4 * huge_page;
  if (bytes < huge_from) return static_cast<unsigned char*>(std::malloc(bytes));
  bytes = round_up_to_huge_page(bytes);
  void* block = std::aligned_alloc(huge_page, bytes);
#ifdef MADV_HUGEPAGE
  if (block != nullptr) madvise(block, bytes, MADV_HUGEPAGE);
#endif
  return static_cast<unsigned char*>(block);
}

}  // namespace

// The sample is a sixty-fourth of the rows in eight bands, each of rows one
// after another: rows taken far apart were each a cache miss that the pass
// over them all does not wait for, and the sample took ten times its share.
ShadowSample sample_shadow(const MaskState& state) {
  constexpr int bands = 8, share = 64;
  const int band_rows = std::max(1, state.rows / (bands * share));
  // A row of the shadow and a row of the mask, apart from the state's.
  const std::size_t row_bytes = shadow_bytes(state.cols);
  auto* bits = static_cast<unsigned char*>(std::malloc(row_bytes + slack + state.cols));
  if (bits == nullptr) return {};
  Pixel* mask = bits + row_bytes + slack;
  std::memset(bits + row_bytes, 0, slack);
  std::int64_t open = 0;
  int sampled = 0;
  const std::int64_t begin = fill_seams::clock_hook();
  for (int band = 0; band < bands; ++band) {
    const int first = static_cast<int>(static_cast<std::int64_t>(state.rows) * band / bands);
    for (int row = first; row < std::min(state.rows, first + band_rows); ++row, ++sampled) {
      shadow_row(state.image[row], state.mask[row], state.cols, state.background, bits);
      for (std::size_t byte = 0; byte < row_bytes; byte += 8)
        open += std::popcount(load_word(bits + byte));
      apply_row(state.image[row], mask, state.cols, state.background, bits);
    }
  }
  const std::int64_t ns = fill_seams::clock_hook() - begin;
  std::free(bits);
  const double scale = static_cast<double>(state.rows) / sampled;
  return {static_cast<std::int64_t>(ns * scale), static_cast<std::int64_t>(open * scale)};
}

bool make_shadow(MaskState& state, Shadow& shadow) {
  shadow.stride = shadow_stride(state.cols);
  shadow.gaps = shadow_gaps(state.cols);
  const std::size_t edge = slack + (shadow.gaps ? shadow.stride : 0);
  const std::size_t rows_bytes = shadow.stride * state.rows;
  shadow.block = shadow_block(rows_bytes + 2 * edge);
  if (shadow.block == nullptr) return false;
  shadow.first_row = shadow.block + edge;
  ++fill_seams::shadows_made;
  // The edges and the gaps are zeros, written with the rows they lie among.
  std::memset(shadow.block, 0, edge);
  std::memset(shadow.first_row + rows_bytes, 0, edge);
  const std::size_t row_bytes = shadow_bytes(state.cols);
  const std::size_t gap = shadow.stride - row_bytes;
  for (int row = 0; row < state.rows; ++row) {
    unsigned char* bits = shadow.first_row + row * shadow.stride;
    shadow_row(state.image[row], state.mask[row], state.cols, state.background, bits);
    if (gap != 0) std::memset(bits + row_bytes, 0, gap);
  }
  // Until apply_shadow the drain works on the shadow alone.
  state.mask_idle = true;
  state.mask_given_to = 0;
  return true;
}

void release_shadow(Shadow& shadow) {
  std::free(shadow.block);
  shadow.block = nullptr;
  shadow.first_row = nullptr;
}

void apply_shadow(MaskState& state, const Shadow& shadow) {
  state.mask_idle = false;
  // Where mask pages were handed back, the emptied stack's pages go back too,
  // so that the rows rewritten take their place; its arrays keep their size.
  if (state.mask_given_to != 0 && state.stack.top == 0) release_stack_pages(state.stack);
  for (int row = 0; row < state.rows; ++row)
    apply_row(state.image[row], state.mask[row], state.cols, state.background,
              shadow.first_row + row * shadow.stride);
  // The gaps after the rows handed back, as the mask was preset.
  const std::size_t stride = pm_rowstride(state.cols, 1);
  const GivenRows given = given_back_rows(state);
  for (int row = given.first; row < given.last; ++row)
    std::memset(state.mask[row] + state.cols, 1, stride - state.cols);
}
