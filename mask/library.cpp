// The library's calls: each runs the tool's own code, turns a failure it
// throws into an outcome, and gives back what the run took.
#include "mask/library.hpp"

#include <new>
#include <utility>

#include "bitmap/failure.hpp"
#include "bitmap/memory.hpp"
#include "mask/fill.hpp"
#include "mask/stack.hpp"
#include "mask/state.hpp"
#include "mask/unfilled.hpp"

namespace bordermask {

namespace {

template <class Call>
Outcome outcome_of(Call call) {
  try {
    call();
  } catch (const RunFailure& failure) {
    return {failure.out_of_memory() ? Outcome::out_of_memory : Outcome::failed, failure.message()};
  } catch (const std::bad_alloc&) {
    return {Outcome::out_of_memory, "out of memory"};
  }
  return {};
}

// Gives back the fill's stack and its own unfilled set when the run ends.
struct RunBlocks {
  MaskState& state;
  ~RunBlocks() {
    free_stack(state.stack);
    bitmap_free_pages(state.unfilled.own_block);
  }
};

}  // namespace

Page::~Page() {
  give_back();
}

Page::Page(Page&& other) noexcept
    : image_(std::exchange(other.image_, {})),
      cols_(std::exchange(other.cols_, 0)),
      rows_(std::exchange(other.rows_, 0)) {}

Page& Page::operator=(Page&& other) noexcept {
  if (this != &other) {
    give_back();
    image_ = std::exchange(other.image_, {});
    cols_ = std::exchange(other.cols_, 0);
    rows_ = std::exchange(other.rows_, 0);
  }
  return *this;
}

void Page::give_back() {
  pbm_freepacked(image_);
  image_ = {};
  cols_ = rows_ = 0;
}

// One block of the raster and, 64-byte aligned after it, the unfilled set,
// as the reader lays out a file's image. With sides below 2^31 both fit a
// 64-bit size many times over; the allocator refuses what the system lacks.
Outcome make_page(int cols, int rows, Page& page) {
  static_assert(sizeof(std::size_t) >= 8, "a page's block is sized in 64 bits");
  page.give_back();
  if (cols < 1 || rows < 1) return {Outcome::failed, "the image has a side of 0"};
  return outcome_of([&] {
    const std::size_t row_bytes = packed_row_bytes(cols);
    const std::size_t raster = row_bytes * static_cast<std::size_t>(rows);
    const std::size_t spare_at = (raster + 63) / 64 * 64;
    auto* block =
        static_cast<unsigned char*>(bitmap_alloc_pages(spare_at + unfilled_bytes(cols, rows)));
    page.image_ = PackedRaster{block, row_bytes, block + spare_at, true};
    page.cols_ = cols;
    page.rows_ = rows;
  });
}

Outcome read_page(std::FILE* stream, Page& page) {
  page.give_back();
  return outcome_of([&] {
    int cols = 0, rows = 0;
    page.image_ = pbm_readpacked(stream, &cols, &rows, unfilled_bytes);
    page.cols_ = cols;
    page.rows_ = rows;
  });
}

Outcome mask_page(const Page& page, bool expand, MaskRowSink sink, void* context) {
  if (page.cols() < 1) return {Outcome::failed, "the page holds no image"};
  MaskState state;
  state.image = page.image();
  state.cols = page.cols();
  state.rows = page.rows();
  state.expand = expand;
  RunBlocks blocks{state};
  return outcome_of([&] {
    fill_border(state);
    put_mask_rows(state, sink, context);
  });
}

}  // namespace bordermask
