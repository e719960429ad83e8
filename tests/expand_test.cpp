// Growth of the mask by one pixel in all eight directions.
#include "mask/expand/expand.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "bitmap/seams.hpp"
#include "mask/unfilled.hpp"
#include "tests/support.hpp"

namespace {

// A state whose mask is the grid: the image is the grid on a white
// background, and the fill has reached nothing.
MaskState& mask_state(const Grid& mask) {
  MaskState& state = make_state(mask);
  state.background = 0;
  make_unfilled(state);
  std::memset(state.unfilled.first_row, 0, state.unfilled.stride * state.rows);
  return state;
}

// The expanded rows, each made into a buffer whose bytes held byte before.
Grid expanded_grid(const MaskState& state, unsigned char byte = 0) {
  ExpandedRows rows(state);
  std::vector<unsigned char> row(state.image.row_bytes + 8);
  Grid grid;
  for (int r = 0; r < state.rows; ++r) {
    std::fill(row.begin(), row.end(), byte);
    rows.make(r, row.data());
    grid.push_back(packed_grid(row.data(), state.cols, 1)[0]);
    // The padding bits after the row's last pixel are 0.
    if (state.cols % 8 != 0) {
      EXPECT_EQ(row[state.image.row_bytes - 1] & (0xff >> (state.cols % 8)), 0) << r;
    }
  }
  return grid;
}

Grid expand(const Grid& mask) {
  return expanded_grid(mask_state(mask));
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
  ASSERT_EQ(expanded_grid(state), direct_rule(mask)) << format_grid(mask);
  ASSERT_EQ(mask_grid(state), mask);
}

TEST(ExpandRandom, MatchesTheDirectRuleAndLeavesTheMaskAlone) {
  std::mt19937 random(99);
  std::uniform_int_distribution<int> side(1, 70);
  for (int i = 0; i < 1500; ++i) expect_direct_rule(random, side(random), side(random));
}

// Wide rows go word by word: the pixels on either side of a word's edge,
// and of the row's end, see each other.
TEST(ExpandRandom, WideRows) {
  std::mt19937 random(100);
  for (int cols : {63, 64, 65, 127, 128, 129, 4095, 4096, 4097, 12289})
    for (int rows : {1, 2, 3}) expect_direct_rule(random, cols, rows);
}

// The result does not depend on what the expansion's rows, or the buffer it
// writes into, held before: small images, and wide rows, over every filling.
TEST(ExpandGarbage, ResultDoesNotDependOnWhatItsMemoryHeld) {
  Grid wide(3, std::string(12289, 'W'));
  wide[1][0] = wide[2][12288] = 'B';
  for (const Grid& mask : {parse_grid("WWWWWW/WBWWWW/WWWWWW/WWWWWW/WWWWBW"),
                           parse_grid("WWWWWWWWW/WBWWWWWWB/WWWWWWWWW"), wide}) {
    Grid expected = direct_rule(mask);
    for (unsigned char byte : {0x00, 0x01, 0xff, 0x5a}) {
      MaskState& state = mask_state(mask);
      FilledBlocks filled(byte);
      EXPECT_EQ(expanded_grid(state, byte), expected) << int{byte};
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
  EXPECT_EQ(fatal_line([&] { ExpandedRows rows(state); }), "bordermask: out of memory");
  bitmap_seams::alloc_hook = saved;
}

}  // namespace
