// The widest and the tallest images: 2147483647 columns or rows. Their rasters
// are mapped without backing, so that only the pages a test touches cost
// memory; every other pixel reads as 0 and every other row pointer as null.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "mask/expand/expand.hpp"
#include "mask/fill.hpp"
#include "tests/support.hpp"

namespace {

// Zero-filled address space of the given size, backed only where touched.
void* sparse(std::size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

// One row of INT_MAX zero pixels, with the slack rasters have on either side.
Pixel* widest_row() {
  auto* block = static_cast<Pixel*>(sparse(std::size_t{INT_MAX} + 2 * raster_slack));
  return block != nullptr ? block + raster_slack : nullptr;
}

// Memory the machine has free now, in bytes, or 0 when it cannot tell.
std::size_t available_memory() {
  std::ifstream info("/proc/meminfo");
  std::string line;
  unsigned long long kib = 0;
  while (std::getline(info, line))
    if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kib) == 1) return kib << 10;
  return 0;
}

constexpr int last = INT_MAX - 1;  // the last column or row

// A white row of INT_MAX pixels whose mask is set only at its right end: the
// fill from a pixel there clears to the row's end and stops where the set
// pixels begin, with no column sum passing INT_MAX.
TEST(Limits, FillAtTheEndOfTheWidestRow) {
  Pixel* image = widest_row();
  Pixel* mask = widest_row();
  if (image == nullptr || mask == nullptr) GTEST_SKIP() << "no address space for the row";
  const int set = 100;
  std::memset(mask + INT_MAX - set, 1, set);
  MaskState& state = kept_state();
  state.image = &image;
  state.mask = &mask;
  state.cols = INT_MAX;
  state.rows = 1;
  state.background = 0;
  fill_push(state, last - 40, 0);
  fill_drain(state);
  for (int c = INT_MAX - set; c <= last; ++c) ASSERT_EQ(mask[c], 0) << c;
  EXPECT_EQ(mask[INT_MAX], 0);  // the slack after the row is untouched
}

// A raster of INT_MAX rows of 16 pixels laid out as pm_allocarray lays it
// out, one block with slack either side, zero wherever it is not written.
// Only the first row's pointer and those of the last window rows are set.
Raster tallest_raster(int window) {
  const std::size_t bytes = std::size_t{INT_MAX} * 16 + 2 * raster_slack;
  auto* pixels = static_cast<Pixel*>(sparse(bytes));
  auto** rows = static_cast<Raster>(sparse(std::size_t{INT_MAX} * sizeof(Pixel*)));
  if (pixels == nullptr || rows == nullptr) return nullptr;
  rows[0] = pixels + raster_slack;
  for (int row = INT_MAX - window; row < INT_MAX; ++row)
    rows[row] = rows[0] + std::size_t{16} * static_cast<std::size_t>(row);
  return rows;
}

// INT_MAX rows of 16 columns: a white column in the bottom rows, black above.
// The fill from the column's top goes down to the last row, prefetching rows
// ahead, with no row sum passing INT_MAX and no row's offset wrapping.
TEST(Limits, FillDownToTheBottomOfTheTallestImage) {
  const int window = 20, white = 10;
  Raster image = tallest_raster(window);
  Raster mask = tallest_raster(window);
  if (image == nullptr || mask == nullptr) GTEST_SKIP() << "no address space for the rows";
  for (int i = 0; i < window; ++i) {
    int row = INT_MAX - window + i;
    std::memset(image[row], 1, 16);
    std::memset(mask[row], 1, 16);
    if (i >= window - white) image[row][3] = 0;
  }
  MaskState& state = kept_state();
  state.image = image;
  state.mask = mask;
  state.cols = 16;
  state.rows = INT_MAX;
  state.background = 0;
  fill_push(state, 3, INT_MAX - white);
  fill_drain(state);
  for (int i = 0; i < window; ++i)
    for (int c = 0; c < 16; ++c)
      ASSERT_EQ(mask[INT_MAX - window + i][c], c == 3 && i >= window - white ? 0 : 1) << i;
}

// The expansion of a row of INT_MAX pixels: a lone set pixel at each end
// grows into its neighbour, nothing else is set.
TEST(Limits, ExpansionOfTheWidestRow) {
  if (available_memory() < (std::size_t{6} << 30)) GTEST_SKIP() << "needs 6 GiB of free memory";
  Pixel* mask = widest_row();
  if (mask == nullptr) GTEST_SKIP() << "no address space for the row";
  mask[0] = 1;
  mask[last] = 1;
  MaskState& state = kept_state();
  state.mask = &mask;
  state.cols = INT_MAX;
  state.rows = 1;
  Pixel* expanded = expand_mask(state)[0];
  EXPECT_EQ(expanded[0], 1);
  EXPECT_EQ(expanded[1], 1);
  EXPECT_EQ(expanded[2], 0);
  EXPECT_EQ(expanded[last - 2], 0);
  EXPECT_EQ(expanded[last - 1], 1);
  EXPECT_EQ(expanded[last], 1);
  EXPECT_EQ(expanded[INT_MAX / 2], 0);
  std::free(expanded - raster_slack);  // the block pm_allocarray took, 2 GiB
}

}  // namespace
