// The widest and the tallest images: 2147483647 columns or rows. Their
// unfilled sets and rows are mapped without backing, so that only the pages a
// test touches cost memory; every other byte reads as 0.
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
#include "mask/unfilled.hpp"
#include "tests/support.hpp"

namespace {

// Zero-filled address space of the given size, backed only where touched.
void* sparse(std::size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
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

// An unfilled set of the given size laid out as make_unfilled lays it out,
// zero wherever it is not written: nothing is unfilled.
bool sparse_unfilled(MaskState& state, int cols, int rows) {
  auto* block = static_cast<unsigned char*>(sparse(unfilled_bytes(cols, rows)));
  if (block == nullptr) return false;
  state.cols = cols;
  state.rows = rows;
  state.background = 0;
  state.unfilled.stride = unfilled_stride(cols);
  state.unfilled.gaps = unfilled_gaps(cols);
  state.unfilled.first_row = block + 8 + (state.unfilled.gaps ? state.unfilled.stride : 0);
  return true;
}

void set_unfilled(MaskState& state, int col, int row) {
  unfilled_row(state.unfilled, row)[col / 8] |= static_cast<unsigned char>(1 << col % 8);
}

// A row of INT_MAX pixels unfilled only at its right end: the fill from a
// pixel there clears to the row's end and stops where the unfilled pixels
// begin, with no column sum passing INT_MAX.
TEST(Limits, FillAtTheEndOfTheWidestRow) {
  MaskState& state = kept_state();
  if (!sparse_unfilled(state, INT_MAX, 1)) GTEST_SKIP() << "no address space for the row";
  const int set = 100;
  for (int c = INT_MAX - set; c <= last; ++c) set_unfilled(state, c, 0);
  fill_push(state, last - 40, 0);
  fill_drain(state);
  const unsigned char* row = unfilled_row(state.unfilled, 0);
  for (int c = INT_MAX - set; c <= last; ++c) ASSERT_FALSE(unfilled_bit(row, c)) << c;
  // The gap after the row is untouched.
  for (std::size_t b = std::size_t{INT_MAX} / 8 + 1; b < state.unfilled.stride; ++b)
    ASSERT_EQ(row[b], 0) << b;
}

// INT_MAX rows of 16 columns: an unfilled column in the bottom rows. The fill
// from the column's top goes down to the last row, prefetching rows ahead,
// with no row sum passing INT_MAX and no row's offset wrapping.
TEST(Limits, FillDownToTheBottomOfTheTallestImage) {
  const int window = 20, white = 10;
  MaskState& state = kept_state();
  if (!sparse_unfilled(state, 16, INT_MAX)) GTEST_SKIP() << "no address space for the rows";
  for (int i = window - white; i < window; ++i) set_unfilled(state, 3, INT_MAX - window + i);
  fill_push(state, 3, INT_MAX - white);
  fill_drain(state);
  for (int i = 0; i < window; ++i)
    for (int c = 0; c < 16; ++c)
      ASSERT_FALSE(unfilled_bit(unfilled_row(state.unfilled, INT_MAX - window + i), c)) << i;
  EXPECT_EQ(state.stack.top, 0);
}

// The expansion of a row of INT_MAX pixels: a lone kept pixel at each end
// grows into its neighbour, nothing else is set.
TEST(Limits, ExpansionOfTheWidestRow) {
  if (available_memory() < (std::size_t{6} << 30)) GTEST_SKIP() << "needs 6 GiB of free memory";
  MaskState& state = kept_state();
  const std::size_t bytes = std::size_t{INT_MAX} / 8 + 1;
  auto* image = static_cast<unsigned char*>(sparse(bytes));
  auto* out = static_cast<unsigned char*>(sparse(bytes + 8));
  if (image == nullptr || out == nullptr || !sparse_unfilled(state, INT_MAX, 1))
    GTEST_SKIP() << "no address space for the row";
  state.image = {image, bytes};
  image[0] = 0x80;
  image[last / 8] |= static_cast<unsigned char>(0x80 >> last % 8);
  ExpandedRows rows(state);
  rows.make(0, out);
  auto pixel = [&](int col) { return out[col / 8] >> (7 - col % 8) & 1; };
  EXPECT_EQ(pixel(0), 1);
  EXPECT_EQ(pixel(1), 1);
  EXPECT_EQ(pixel(2), 0);
  EXPECT_EQ(pixel(last - 2), 0);
  EXPECT_EQ(pixel(last - 1), 1);
  EXPECT_EQ(pixel(last), 1);
  EXPECT_EQ(pixel(INT_MAX / 2), 0);
  EXPECT_EQ(out[bytes - 1] & 0x7f >> (last % 8), 0);  // the padding bits
}

}  // namespace
