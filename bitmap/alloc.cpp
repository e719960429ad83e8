// Raster allocation: one contiguous block of pixels plus the row pointers.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.hpp"
#include "bitmap/memory.hpp"
#include "bitmap/seams.hpp"

namespace {

// Blocks come zeroed (calloc asks the system for fresh pages and does not
// write them), so that the reader can leave the white areas of a byte raster
// unwritten: a page nobody writes reads as the system's shared page of zeros
// and takes no memory of its own. A block asked for with an alignment of 0
// is written whole by its user, and is not zeroed: a block that the
// allocator had given out before is then not cleared once more (the Python
// module's page, made anew for each image, took 4 % less time).
void* platform_alloc(std::size_t alignment, std::size_t bytes) {
  return alignment == 0 ? std::malloc(bytes) : std::calloc(1, bytes);
}

// The bytes of a block of the given size that huge pages back: the huge
// pages it fills, and, in a block of under 64 MiB, the one it ends in when it
// fills half of that one. A shorter tail, and a block under 1 MiB, stays on
// small pages instead of costing a whole 2 MiB page (a 600 x 400 page ran
// 1.65 x on one). A longer tail was hundreds of faults on small pages, each
// some microseconds, to save a megabyte at most: a 1960 x 1951 scan ran
// 0.92 x with its rasters' last 1.7 MB on a huge page, real pages of 1.4 MB
// rasters 0.55 and 0.71 x. In a larger block the tail is a sliver of the
// faults, and the 8 x 50000000 page ran 1.2 x slower with its tails on huge
// pages (its drain's own time, for a reason not found), so it stays as it was.
std::size_t huge_part(std::size_t bytes) {
  std::size_t part = bytes / huge_page * huge_page;
  bool tail_counts = part < 32 * huge_page && bytes - part >= huge_page / 2;
  return tail_counts ? part + huge_page : part;
}

// A block of the given size, zeroed where asked; from half a huge page on,
// aligned to one and backed by huge pages where the system has them (see
// huge_part). The block is cut from a larger one of the allocator, whose
// address sits in the word before it, so that bitmap_free_pages can give it
// back. The row pointers of a tall image are as large as a raster, 8 bytes a
// row, and on small pages their first touch took a fault every 512 rows.
void* huge_alloc(std::size_t bytes, bool zeroed) {
  constexpr std::size_t small_alignment = alignof(std::max_align_t);
  const std::size_t part = huge_part(bytes);
  const std::size_t alignment = part == 0 ? small_alignment : huge_page;
  const std::size_t used = std::max(bytes, part);
  constexpr std::size_t header = sizeof(void*);
  if (used > SIZE_MAX - alignment - header) return nullptr;
  void* outer = bitmap_seams::alloc_hook(zeroed ? small_alignment : 0, used + alignment + header);
  if (outer == nullptr) return nullptr;
  auto at = reinterpret_cast<std::uintptr_t>(outer);
  // At least one pointer past the outer block's start, however it is aligned.
  auto* block = reinterpret_cast<void**>((at + header + alignment - 1) / alignment * alignment);
  block[-1] = outer;
#ifdef MADV_HUGEPAGE
  if (part != 0) madvise(block, part, MADV_HUGEPAGE);
#endif
  return block;
}

// Rows of a few kilobytes or more start a whole and odd number of cache lines
// apart. Rows a power of two apart (16384 bytes, say) put one column of every
// row into the same few cache sets, so a fill running down a column evicts
// the lines that the next column over will need; an odd stride spreads them
// over all the sets. It costs one line a row at most.
constexpr std::size_t cache_line = 64;
constexpr std::size_t spread_from = 4096;

std::size_t row_stride(std::size_t row_bytes) {
  if (row_bytes < spread_from) return row_bytes;
  std::size_t lines = (row_bytes + cache_line - 1) / cache_line;
  return (lines | 1) * cache_line;
}

}  // namespace

namespace bitmap_seams {
AllocHook alloc_hook = platform_alloc;
bool alloc_zeroes = true;
ResizeHook resize_hook = std::realloc;
FreeHook free_hook = std::free;
}  // namespace bitmap_seams

void* bitmap_alloc(std::size_t bytes) {
  void* block = bitmap_seams::alloc_hook(1, bytes);
  if (block == nullptr) pm_error("out of memory");
  return block;
}

void* bitmap_alloc_pages(std::size_t bytes) {
  void* block = huge_alloc(bytes, false);
  if (block == nullptr) pm_error("out of memory");
  return block;
}

void bitmap_free_pages(void* block) {
  if (block != nullptr) bitmap_seams::free_hook(static_cast<void**>(block)[-1]);
}

void* bitmap_resize(void* block, std::size_t bytes) {
  void* moved = bitmap_seams::resize_hook(block, bytes);
  if (moved == nullptr) pm_error("out of memory");
  return moved;
}

void bitmap_free(void* block) {
  if (block != nullptr) bitmap_seams::free_hook(block);
}

Raster pm_allocarray(int cols, int rows, int size) {
  if (cols < 0 || rows < 0 || size < 1) pm_error("out of memory");
  std::size_t row_bytes = static_cast<std::size_t>(cols) * static_cast<std::size_t>(size);
  std::size_t count = static_cast<std::size_t>(rows);
  // Checked by division so that the test itself cannot overflow.
  if (row_bytes != 0 && count > (SIZE_MAX - 2 * huge_page) / (row_bytes + 2 * cache_line))
    pm_error("out of memory");
  std::size_t stride = row_stride(row_bytes);
  std::size_t bytes = stride * count + 2 * raster_slack;
  std::size_t pointer_bytes = (count + 1) * sizeof(Pixel*);
  auto* block = static_cast<Pixel*>(huge_alloc(bytes, true));
  auto* pointers = static_cast<Raster>(huge_alloc(pointer_bytes, true));
  if (block == nullptr || pointers == nullptr) pm_error("out of memory");
  Pixel* pixels = block + raster_slack;
  std::memset(block, 0, raster_slack);
  std::memset(pixels + stride * count, 0, raster_slack);
  for (std::size_t row = 0; row < count; ++row) pointers[row] = pixels + row * stride;
  // The gap after a wide row is left as it is, like the pixels: touching it
  // here would fault in every page of the block in a stride's order, which
  // measured 12 to 18 % of a run that has little to fill. Whoever writes a
  // row writes its gap too (see pm_rowstride).
  return pointers;
}

std::size_t pm_rowstride(int cols, int size) {
  return row_stride(static_cast<std::size_t>(cols) * static_cast<std::size_t>(size));
}
