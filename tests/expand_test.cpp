// Growth of the mask by one pixel in all eight directions.
#include "mask/expand/expand.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "bitmap/seams.hpp"
#include "tests/support.hpp"

namespace {

MaskState& mask_state(const Grid& mask) {
  MaskState& state = make_state(mask);
  state.mask = state.image;
  return state;
}

Grid expand(const Grid& mask) {
  MaskState& state = mask_state(mask);
  return raster_grid(expand_mask(state), state.cols, state.rows);
}

struct ExpandCase {
  const char* name;
  const char* mask;
  const char* expanded;
};

// Cases print as their names in test listings.
void PrintTo(const ExpandCase& c, std::ostream* out) {
  *out << c.name;
}

class ExpandCases : public testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandCases, GrowsByOnePixel) {
  EXPECT_EQ(format_grid(expand(parse_grid(GetParam().mask))),
            format_grid(parse_grid(GetParam().expanded)));
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ExpandCases,
    testing::Values(
        ExpandCase{"CentreOf5x5", "WWWWW/WWWWW/WWBWW/WWWWW/WWWWW", "WWWWW/WBBBW/WBBBW/WBBBW/WWWWW"},
        ExpandCase{"CentreOf7x7NeverCascades",
                   "WWWWWWW/WWWWWWW/WWWWWWW/WWWBWWW/WWWWWWW/WWWWWWW/WWWWWWW",
                   "WWWWWWW/WWWWWWW/WWBBBWW/WWBBBWW/WWBBBWW/WWWWWWW/WWWWWWW"},
        ExpandCase{"TopLeftCorner", "BWWW/WWWW/WWWW/WWWW", "BBWW/BBWW/WWWW/WWWW"},
        ExpandCase{"TopRightCorner", "WWWB/WWWW/WWWW/WWWW", "WWBB/WWBB/WWWW/WWWW"},
        ExpandCase{"BottomLeftCorner", "WWWW/WWWW/WWWW/BWWW", "WWWW/WWWW/BBWW/BBWW"},
        ExpandCase{"BottomRightCorner", "WWWW/WWWW/WWWW/WWWB", "WWWW/WWWW/WWBB/WWBB"},
        ExpandCase{"AllZero", "WWW/WWW", "WWW/WWW"}, ExpandCase{"AllOne", "BBB/BBB", "BBB/BBB"},
        ExpandCase{"ColumnMiddle", "W/W/B/W/W", "W/B/B/B/W"},
        ExpandCase{"ColumnTop", "B/W/W/W/W", "B/B/W/W/W"},
        ExpandCase{"RowMerges", "WBWBWWW", "BBBBBWW"},
        ExpandCase{"TwoBetweenMerge", "WWWWWWW/WWWWWWW/WBWWBWW/WWWWWWW/WWWWWWW",
                   "WWWWWWW/BBBBBBW/BBBBBBW/BBBBBBW/WWWWWWW"},
        ExpandCase{"ThreeBetweenStaySplit", "WWWWWWW/WWWWWWW/WBWWWBW/WWWWWWW/WWWWWWW",
                   "WWWWWWW/BBBWBBB/BBBWBBB/BBBWBBB/WWWWWWW"},
        ExpandCase{"SingleWhite", "W", "W"}, ExpandCase{"SingleBlack", "B", "B"},
        ExpandCase{"Ring", "BBBBB/BWWWB/BWWWB/BWWWB/BBBBB", "BBBBB/BBBBB/BBWBB/BBBBB/BBBBB"},
        ExpandCase{"Diagonal", "BWWW/WBWW/WWBW/WWWB", "BBBW/BBBB/BBBB/WBBB"}),
    [](const testing::TestParamInfo<ExpandCase>& info) { return std::string(info.param.name); });

// The rule itself, read straight off the definition.
Grid direct_rule(const Grid& mask) {
  int rows = static_cast<int>(mask.size());
  int cols = static_cast<int>(mask[0].size());
  Grid out(rows, std::string(cols, 'W'));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          int rr = r + dr, cc = c + dc;
          if (rr >= 0 && rr < rows && cc >= 0 && cc < cols && mask[rr][cc] == 'B') out[r][c] = 'B';
        }
  return out;
}

void expect_direct_rule(std::mt19937& random, int cols, int rows) {
  std::bernoulli_distribution set(std::uniform_real_distribution<double>(0, 0.4)(random));
  Grid mask(rows, std::string(cols, 'W'));
  for (auto& row : mask)
    for (auto& pixel : row) pixel = set(random) ? 'B' : 'W';
  MaskState& state = mask_state(mask);
  Grid expanded = raster_grid(expand_mask(state), cols, rows);
  ASSERT_EQ(expanded, direct_rule(mask)) << format_grid(mask);
  ASSERT_EQ(raster_grid(state.mask, cols, rows), mask);
}

TEST(ExpandRandom, MatchesTheDirectRuleAndLeavesTheMaskAlone) {
  std::mt19937 random(99);
  std::uniform_int_distribution<int> side(1, 70);
  for (int i = 0; i < 1500; ++i) expect_direct_rule(random, side(random), side(random));
}

// Wide rows are expanded in segments of a few thousand columns: the pixels
// on either side of a seam see each other.
TEST(ExpandRandom, RowsWiderThanASegment) {
  std::mt19937 random(100);
  for (int cols : {4095, 4096, 4097, 4103, 8191, 8192, 8193, 12289})
    for (int rows : {1, 2, 3}) expect_direct_rule(random, cols, rows);
}

// The expansion over a new raster whose blocks come filled with byte.
Raster expand_over(const MaskState& state, unsigned char byte) {
  FilledBlocks filled(byte);
  return expand_mask(state);
}

// The result does not depend on what the new raster held: small images, a
// band of white rows, and a white middle segment of wide rows, over every
// filling.
TEST(ExpandGarbage, ResultDoesNotDependOnTheNewRastersContents) {
  Grid wide(3, std::string(12289, 'W'));
  wide[1][0] = wide[2][12288] = 'B';
  for (const Grid& mask : {parse_grid("WWWWWW/WBWWWW/WWWWWW/WWWWWW/WWWWBW"),
                           parse_grid("WWWWWW/WBWWWW/WWWWWW/WWWWWW/WWWWWW/WWWWBW"), wide}) {
    Grid expected = direct_rule(mask);
    for (unsigned char byte : {0x00, 0x01, 0xff, 0x5a}) {
      MaskState& state = mask_state(mask);
      Raster expanded = expand_over(state, byte);
      EXPECT_EQ(raster_grid(expanded, state.cols, state.rows), expected) << int{byte};
      for (int r = 0; r < state.rows; ++r)
        for (int c = 0; c < state.cols; ++c) ASSERT_LE(expanded[r][c], 1);
    }
  }
}

// Rows are expanded in bands of 4 MiB; a band with no 1 near it is left as
// the new raster holds it when that is 0, and written when it is not.
TEST(ExpandGarbage, BandsWithoutAOneAreZeroWhateverTheRasterHeld) {
  const int cols = 4100, rows = 3000;  // bands of 1008 rows
  Grid mask(rows, std::string(cols, 'W'));
  mask[0][0] = mask[rows - 1][0] = 'B';
  for (unsigned char byte : {0x00, 0x5a}) {
    MaskState& state = mask_state(mask);
    Raster expanded = expand_over(state, byte);
    std::vector<Pixel> clear(cols, 0), corner(cols, 0);
    corner[0] = corner[1] = 1;
    for (int r = 0; r < rows; ++r) {
      const std::vector<Pixel>& expected = r <= 1 || r >= rows - 2 ? corner : clear;
      ASSERT_EQ(std::memcmp(expanded[r], expected.data(), cols), 0) << int{byte} << ": row " << r;
    }
  }
}

void* no_memory(std::size_t, std::size_t) {
  return nullptr;
}

TEST(ExpandMemory, ExhaustedMemoryEndsTheRun) {
  MaskState& state = mask_state(parse_grid("WB/BW"));
  bitmap_seams::AllocHook saved = bitmap_seams::alloc_hook;
  bitmap_seams::alloc_hook = no_memory;
  EXPECT_EQ(fatal_line([&] { expand_mask(state); }), "bordermask: out of memory");
  bitmap_seams::alloc_hook = saved;
}

}  // namespace
