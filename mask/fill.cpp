// The border flood fill.
#include "mask/fill.hpp"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) && !defined(BORDERMASK_NO_SIMD)
#include <emmintrin.h>
#endif

namespace fill_seams {
MallocHook malloc_hook = std::malloc;
ReallocHook realloc_hook = std::realloc;
StoreHook store_hook = nullptr;
}  // namespace fill_seams

namespace {

constexpr std::int32_t first_limit = 1000;

// How far ahead, in rows, a fill running along a column asks for its pixels:
// about one memory latency's worth of pops. Measured: 4 beats 8 and 16.
constexpr int prefetch_rows = 4;

// The one test behind every push, every pop and every step of a scan.
inline bool unfilled(const MaskState& state, int col, int row) {
  return state.image[row][col] == state.background && state.mask[row][col] == 1;
}

// One growth step of the two arrays: malloc for the first 1000 entries, then
// realloc to twice the limit. Both arrays are asked for before either answer
// is tested, so a failure always comes after the whole step.
template <class Entry>
void grow(Entry*& cols, Entry*& rows, std::int32_t& limit) {
  void* col_block;
  void* row_block;
  std::int32_t new_limit;
  if (limit == 0) {
    new_limit = first_limit;
    col_block = fill_seams::malloc_hook(new_limit * sizeof(Entry));
    row_block = fill_seams::malloc_hook(new_limit * sizeof(Entry));
  } else {
    // A limit that cannot double in 32 bits is as good as exhausted memory.
    if (limit > INT32_MAX / 2) pm_error("out of memory");
    new_limit = limit * 2;
    std::size_t bytes = static_cast<std::size_t>(new_limit) * sizeof(Entry);
    col_block = fill_seams::realloc_hook(cols, bytes);
    row_block = fill_seams::realloc_hook(rows, bytes);
  }
  if (col_block == nullptr || row_block == nullptr) pm_error("out of memory");
  cols = static_cast<Entry*>(col_block);
  rows = static_cast<Entry*>(row_block);
  limit = new_limit;
}

// Kept out of line: it runs about log2(peak / 1000) times per image.
[[gnu::noinline]] void grow_stack(MaskState& state) {
  FillStack& stack = state.stack;
  if (stack.limit == 0) stack.wide = state.cols > narrow_limit || state.rows > narrow_limit;
  if (stack.wide)
    grow(stack.wide_col, stack.wide_row, stack.limit);
  else
    grow(stack.entry_col, stack.entry_row, stack.limit);
}

inline void store(MaskState& state, int col, int row) {
  FillStack& stack = state.stack;
  if (stack.top >= stack.limit) grow_stack(state);
  if (stack.wide) {
    stack.wide_col[stack.top] = col;
    stack.wide_row[stack.top] = row;
  } else {
    stack.entry_col[stack.top] = static_cast<std::int16_t>(col);
    stack.entry_row[stack.top] = static_cast<std::int16_t>(row);
  }
  ++stack.top;
  if (fill_seams::store_hook != nullptr) fill_seams::store_hook(col, row, stack.top);
}

void pop(FillStack& stack, int& col, int& row) {
  --stack.top;
  if (stack.wide) {
    col = stack.wide_col[stack.top];
    row = stack.wide_row[stack.top];
  } else {
    col = stack.entry_col[stack.top];
    row = stack.entry_row[stack.top];
  }
}

// The scans look at sixteen pixels at a time, as a bit mask: bit i stands for
// the pixel i columns right of the block's first, and is 1 where that pixel is
// unfilled background. Rasters have slack before and after their rows (see
// pm_allocarray), so a block may reach past either end of a row; the bits of
// such pixels are masked off.
constexpr int block = 16;
constexpr std::uint32_t all_bits = 0xffff;

// The bits below bit count, for count from 0 to 16.
inline std::uint32_t first_bits(int count) {
  return (std::uint32_t{1} << count) - 1;
}

#if defined(__SSE2__) && !defined(BORDERMASK_NO_SIMD)
inline std::uint32_t unfilled_bits(const Pixel* image, const Pixel* mask, __m128i background) {
  __m128i same =
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(image)), background);
  __m128i set =
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)), _mm_set1_epi8(1));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(same, set)));
}

// 0xff bytes at [0, 16) and [32, 48), zeros at [16, 32): a 16-byte load from
// the right place gives the byte mask of a range of lanes that starts or ends
// at the block's edge.
alignas(16) constexpr unsigned char ramp[48] = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Clears the mask bytes of lanes [from, to) of a block; one of the two is an
// edge of the block.
inline void clear_lanes(Pixel* mask, int from, int to) {
  const unsigned char* lanes = from == 0 ? ramp + block - to : ramp + 2 * block - from;
  __m128i* at = reinterpret_cast<__m128i*>(mask);
  __m128i keep = _mm_andnot_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes)),
                                  _mm_loadu_si128(at));
  _mm_storeu_si128(at, keep);
}
using Background = __m128i;
inline Background background_lanes(unsigned char colour) {
  return _mm_set1_epi8(static_cast<char>(colour));
}
#else
// Gathers bit 0 of each of eight bytes, byte i into bit i.
inline std::uint32_t gather_low_bits(std::uint64_t lanes) {
  return static_cast<std::uint32_t>((lanes * 0x0102040810204080u) >> 56);
}

inline std::uint64_t load_word(const Pixel* pixels) {
  std::uint64_t word;
  std::memcpy(&word, pixels, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

using Background = std::uint64_t;
inline Background background_lanes(unsigned char colour) {
  return colour * 0x0101010101010101u;
}

inline std::uint32_t unfilled_bits(const Pixel* image, const Pixel* mask, Background background) {
  constexpr std::uint64_t low = 0x0101010101010101u;
  std::uint64_t lo = ~(load_word(image) ^ background) & load_word(mask) & low;
  std::uint64_t hi = ~(load_word(image + 8) ^ background) & load_word(mask + 8) & low;
  return gather_low_bits(lo) | gather_low_bits(hi) << 8;
}

inline void clear_lanes(Pixel* mask, int from, int to) {
  std::memset(mask + from, 0, to - from);
}
#endif

// What a scan works on: the scanned row, the rows above and below it, and
// whether the pixel scanned just before (the pop's own pixel at first) was
// unfilled in each of those. Copied out of the state once per pop, so that the
// stores in between do not make the compiler fetch them again.
struct Scan {
  const Pixel* image;
  Pixel* mask;
  const Pixel *up_image, *up_mask, *down_image, *down_mask;
  int up_row, down_row;  // -1 where the row lies outside the image
  Background background;
  unsigned char colour;
  std::uint32_t up_before, down_before;
};

// The unfilled-background test on one pixel of a row of the image and the
// same row of the mask.
inline bool unfilled_at(const Pixel* image, const Pixel* mask, int col, unsigned char colour) {
  return image[col] == colour && mask[col] == 1;
}

inline bool unfilled_pixel(const Scan& scan, int col) {
  return unfilled_at(scan.image, scan.mask, col, scan.colour);
}

// The bits of a neighbouring row's block, 0 where there is no such row.
inline std::uint32_t neighbour_bits(const Pixel* image, const Pixel* mask, int col,
                                    Background background) {
  return image != nullptr ? unfilled_bits(image + col, mask + col, background) : 0;
}

// Stores the entries of a block that a scan to the right makes: columns in
// rising order, the row above before the row below at each column.
void store_rising(MaskState& state, const Scan& scan, int col, std::uint32_t up,
                  std::uint32_t down) {
  while ((up | down) != 0) {
    int u = up != 0 ? std::countr_zero(up) : block;
    int d = down != 0 ? std::countr_zero(down) : block;
    if (u <= d) {
      store(state, col + u, scan.up_row);
      up &= up - 1;
    } else {
      store(state, col + d, scan.down_row);
      down &= down - 1;
    }
  }
}

// The same for a scan to the left: columns in falling order.
void store_falling(MaskState& state, const Scan& scan, int col, std::uint32_t up,
                   std::uint32_t down) {
  while ((up | down) != 0) {
    int u = up != 0 ? 31 - std::countl_zero(up) : -1;
    int d = down != 0 ? 31 - std::countl_zero(down) : -1;
    if (u >= d) {
      store(state, col + u, scan.up_row);
      up &= ~(std::uint32_t{1} << u);
    } else {
      store(state, col + d, scan.down_row);
      down &= ~(std::uint32_t{1} << d);
    }
  }
}

// Clears the run of unfilled background right of (x, y). A pixel of the row
// above or below is offered when it is unfilled and the one left of it was not:
// the first pixel of each run there. Nothing in those rows changes during a
// scan, so their bits are read once per block, and only the accepted offers
// reach the stack, in the order in which they would have been made.
void scan_right(MaskState& state, int x, Scan scan) {
  const int cols = state.cols;
  // col only moves on by a whole block when the block lay inside the row, so
  // it never passes cols, nor INT_MAX at the widest rows.
  // Many runs end where they start; one pixel tells, before a whole block.
  if (x + 1 >= cols || !unfilled_pixel(scan, x + 1)) return;
  for (int col = x + 1; col < cols; col += block) {
    std::uint32_t valid = cols - col >= block ? all_bits : first_bits(cols - col);
    std::uint32_t run = unfilled_bits(scan.image + col, scan.mask + col, scan.background) & valid;
    int length = std::countr_zero(~run);  // run's bits above 15 are 0: at most 16
    if (length == 0) return;
    std::uint32_t in_run = first_bits(length);
    std::uint32_t u = neighbour_bits(scan.up_image, scan.up_mask, col, scan.background) & in_run;
    std::uint32_t d =
        neighbour_bits(scan.down_image, scan.down_mask, col, scan.background) & in_run;
    std::uint32_t up = u & ~(u << 1 | scan.up_before);
    std::uint32_t down = d & ~(d << 1 | scan.down_before);
    scan.up_before = u >> (length - 1) & 1;
    scan.down_before = d >> (length - 1) & 1;
    clear_lanes(scan.mask + col, 0, length);
    if ((up | down) != 0) store_rising(state, scan, col, up, down);
    if (length < block) return;
  }
}

// The mirror image of scan_right: blocks of sixteen pixels ending at column
// end, the run growing towards lower columns.
void scan_left(MaskState& state, int x, Scan scan) {
  if (x == 0 || !unfilled_pixel(scan, x - 1)) return;
  for (int end = x - 1; end >= 0; end -= block) {
    int col = end - (block - 1);
    std::uint32_t valid = col >= 0 ? all_bits : all_bits & ~first_bits(-col);
    std::uint32_t run = unfilled_bits(scan.image + col, scan.mask + col, scan.background) & valid;
    std::uint32_t stops = ~run & all_bits;
    int first = stops == 0 ? 0 : 32 - std::countl_zero(stops);  // the run's lowest lane
    if (first == block) return;
    std::uint32_t in_run = all_bits & ~first_bits(first);
    std::uint32_t u = neighbour_bits(scan.up_image, scan.up_mask, col, scan.background) & in_run;
    std::uint32_t d =
        neighbour_bits(scan.down_image, scan.down_mask, col, scan.background) & in_run;
    std::uint32_t up = u & ~(u >> 1 | scan.up_before << (block - 1));
    std::uint32_t down = d & ~(d >> 1 | scan.down_before << (block - 1));
    scan.up_before = u >> first & 1;
    scan.down_before = d >> first & 1;
    clear_lanes(scan.mask + col, first, block);
    if ((up | down) != 0) store_falling(state, scan, col, up, down);
    if (first > 0) return;
  }
}

// One pop: clears (x, y), offers the pixels above and below it, then clears
// the run to its right and to its left. The scan arrives with the colour and
// the pop's own row filled in.
void fill_run(MaskState& state, int x, int y, Scan scan) {
  scan.mask[x] = 0;
  scan.up_row = y >= 1 ? y - 1 : -1;
  scan.down_row = y + 1 < state.rows ? y + 1 : -1;
  scan.up_image = scan.down_image = nullptr;
  scan.up_mask = scan.down_mask = nullptr;
  scan.up_before = scan.down_before = 0;
  if (scan.up_row >= 0) {
    scan.up_image = state.image[scan.up_row];
    scan.up_mask = state.mask[scan.up_row];
    scan.up_before = unfilled_at(scan.up_image, scan.up_mask, x, scan.colour);
    if (scan.up_before) store(state, x, scan.up_row);
  }
  if (scan.down_row >= 0) {
    scan.down_image = state.image[scan.down_row];
    scan.down_mask = state.mask[scan.down_row];
    scan.down_before = unfilled_at(scan.down_image, scan.down_mask, x, scan.colour);
    if (scan.down_before) store(state, x, scan.down_row);
  }
  // A fill that runs along a column reaches a new row at every pop, and each
  // of those rows is a cache miss: rows lie too far apart for the hardware
  // prefetcher to follow. Ask for the rows a few pops ahead, in the direction
  // the fill is going.
  // Written as rows - prefetch_rows, so that no sum passes INT_MAX at the
  // tallest images.
  if (scan.down_before && y < state.rows - prefetch_rows) {
    __builtin_prefetch(state.image[y + prefetch_rows] + x);
    __builtin_prefetch(state.mask[y + prefetch_rows] + x);
  }
  if (scan.up_before && y >= prefetch_rows) {
    __builtin_prefetch(state.image[y - prefetch_rows] + x);
    __builtin_prefetch(state.mask[y - prefetch_rows] + x);
  }
  scan_right(state, x, scan);
  scan_left(state, x, scan);
}

}  // namespace

void choose_background(MaskState& state) {
  const Raster image = state.image;
  long long white = 0;
  for (int r = 0; r < state.rows; ++r) {
    white += image[r][0] == 0;
    white += image[r][state.cols - 1] == 0;
  }
  for (int c = 1; c <= state.cols - 2; ++c) {
    white += image[0][c] == 0;
    white += image[state.rows - 1][c] == 0;
  }
  long long threshold = static_cast<long long>(state.cols) + state.rows - 2;
  state.background = white >= threshold ? 0 : 1;
}

void seed_border(MaskState& state) {
  for (int c = state.cols - 3; c > 1; c -= 2) {
    fill_push(state, c, state.rows - 1);
    fill_push(state, c, 0);
  }
  for (int r = state.rows - 1; r >= 0; r -= 2) {
    fill_push(state, state.cols - 1, r);
    fill_push(state, 0, r);
  }
}

void fill_push(MaskState& state, int col, int row) {
  if (unfilled(state, col, row)) store(state, col, row);
}

void fill_drain(MaskState& state) {
  Scan scan;
  scan.background = background_lanes(state.background);
  scan.colour = state.background;
  while (state.stack.top > 0) {
    int x, y;
    pop(state.stack, x, y);
    scan.image = state.image[y];
    scan.mask = state.mask[y];
    // Entries whose pixel was cleared after they were pushed are dropped.
    if (unfilled_pixel(scan, x)) fill_run(state, x, y, scan);
  }
}
