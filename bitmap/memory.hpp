// Memory for the layer's own buffers and the tool's scratch rows. Every block
// comes from the replaceable hooks of seams.hpp, and a request that cannot be
// met ends the run with "out of memory" (a RunFailure).
#pragma once

#include <cstddef>

// The huge-page size. Rasters of a large scan run to hundreds of megabytes;
// their blocks are aligned to it so that the kernel can back them with 2 MiB
// pages, which cuts the page faults of the first touch by a factor of 512.
inline constexpr std::size_t huge_page = std::size_t{2} << 20;

// A size rounded up to whole huge pages, or an address up to the next
// huge-page boundary.
inline constexpr std::size_t round_up_to_huge_page(std::size_t bytes) {
  return (bytes + huge_page - 1) / huge_page * huge_page;
}

// A new block of the given size; its contents are unspecified.
void* bitmap_alloc(std::size_t bytes);

// A new block for a large buffer (an image, the fill's unfilled set): from
// half a huge page on it is aligned to one and backed by huge pages where the
// system has them, as rasters are. Its contents are unspecified. It is given
// back by bitmap_free_pages, or kept to the end of the process.
void* bitmap_alloc_pages(std::size_t bytes);

// Gives back a block of bitmap_alloc_pages; null is allowed.
void bitmap_free_pages(void* block);

// The block grown or shrunk to the given size, its contents kept as far as
// they reach; block may be null.
void* bitmap_resize(void* block, std::size_t bytes);

// Gives a block back; null is allowed.
void bitmap_free(void* block);

// Owns one block for the life of a scope, so that a buffer is given back
// however its user ends.
class BitmapBlock {
 public:
  explicit BitmapBlock(std::size_t bytes = 0) : data_(bytes != 0 ? bitmap_alloc(bytes) : nullptr) {}
  ~BitmapBlock() { bitmap_free(data_); }
  BitmapBlock(const BitmapBlock&) = delete;
  BitmapBlock& operator=(const BitmapBlock&) = delete;

  unsigned char* get() const { return static_cast<unsigned char*>(data_); }
  void resize(std::size_t bytes) { data_ = bitmap_resize(data_, bytes); }
  // The block, no longer owned: its user keeps it to the end of the process.
  unsigned char* release() {
    auto* block = get();
    data_ = nullptr;
    return block;
  }

 private:
  void* data_;
};
