// The border vote, the seeds and the fill.
#include "mask/fill.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "mask/drain/rows.hpp"
#include "mask/stack.hpp"
#include "tests/support.hpp"

namespace {

struct FillCase {
  const char* name;
  const char* image;
  const char* mask;
};

// Cases print as their names in test listings.
void PrintTo(const FillCase& c, std::ostream* out) {
  *out << c.name;
}

class FillCases : public testing::TestWithParam<FillCase> {};

TEST_P(FillCases, GivesTheMask) {
  const FillCase& c = GetParam();
  MaskState& state = make_state(parse_grid(c.image));
  EXPECT_EQ(format_grid(run_fill(state)), format_grid(parse_grid(c.mask)));
  EXPECT_EQ(state.stack.top, 0);
}

// W is a white pixel (0), B a black one (1); in a mask, W is cleared background.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, FillCases,
    testing::Values(
        FillCase{"WhitePixel", "W", "W"}, FillCase{"BlackPixel", "B", "B"},
        FillCase{"RowWhiteBetweenSeeds", "BWBWBWB", "BBBBBBB"},
        FillCase{"RowWhiteOnSeeds", "WBWBWBW", "WBWBWBW"},
        FillCase{"RowBlackWins", "BWBBWB", "WBWWBW"}, FillCase{"RowOfTwoBlack", "BB", "WW"},
        FillCase{"ColumnTieWhite", "B/W/B/W/B", "B/B/B/B/B"},
        FillCase{"ColumnUnseededWhite", "W/B/B/W/B", "W/B/B/B/B"},
        FillCase{"ColumnBlackWins", "W/B/B/B", "B/W/W/W"},
        FillCase{"ColumnEvenNoTopSeed", "W/B/B/W", "B/B/B/W"},
        FillCase{"TwoByTwoTopNotSeeded", "WW/BB", "BB/BB"},
        FillCase{"TwoByTwoDiagonal", "WB/BW", "BB/BW"},
        FillCase{"TwoByTwoBlackWins", "WB/BB", "BW/WW"},
        FillCase{"TopRowNeitherSeededNorReached", "WW/BB/WW/WW", "BB/BB/WW/WW"},
        FillCase{"AllBlack", "BBB/BBB/BBB/BBB", "WWW/WWW/WWW/WWW"},
        FillCase{"AllWhite", "WWWWW/WWWWW/WWWWW", "WWWWW/WWWWW/WWWWW"},
        FillCase{"VoteTie", "WBWB/BWWB/WBWW/BWBW", "BBWB/BWWB/BBWW/BBBW"},
        FillCase{"EnclosedHole", "WWWWW/WBBBW/WBWBW/WBBBW/WWWWW", "WWWWW/WBBBW/WBBBW/WBBBW/WWWWW"},
        FillCase{"CornerContactOnly", "WWWWW/WBBBW/WBWBW/WBBWW/WWWWW",
                 "WWWWW/WBBBW/WBBBW/WBBWW/WWWWW"},
        FillCase{"LoneBorderPixelBetweenSeeds", "WWWWWBWB/WWWWWWBW/WWWWWWWW/WWWWWWWW/WWWWWWWW",
                 "WWWWWBBB/WWWWWWBW/WWWWWWWW/WWWWWWWW/WWWWWWWW"},
        FillCase{"WalledBorderPixelOnASeed", "WWBWBWWW/WWWBWWWW/WWWWWWWW/WWWWWWWW/WWWWWWWW",
                 "WWBWBWWW/WWWBWWWW/WWWWWWWW/WWWWWWWW/WWWWWWWW"}),
    [](const testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

// What the stack stored, in order, and how high it got.
struct Trace {
  std::vector<std::pair<int, int>> stored;
  int peak = 0;
};
Trace* trace = nullptr;

void record_store(int col, int row, std::int32_t top) {
  trace->stored.emplace_back(col, row);
  if (top > trace->peak) trace->peak = top;
}

class Traced : public testing::Test {
 protected:
  void SetUp() override {
    trace = &recorded;
    fill_seams::store_hook = record_store;
  }
  void TearDown() override { fill_seams::store_hook = nullptr; }
  Trace recorded;
};

TEST_F(Traced, WorkedRunStoresInOrderAndPeaksAtFive) {
  MaskState& state = make_state(parse_grid("WWWW/WBBW/WWWW"));
  EXPECT_EQ(format_grid(run_fill(state)), "WWWW / WBBW / WWWW");
  std::vector<std::pair<int, int>> expected{{3, 2}, {0, 2}, {3, 0}, {0, 0},
                                            {0, 1}, {3, 1}, {3, 2}, {0, 1}};
  EXPECT_EQ(recorded.stored, expected);
  EXPECT_EQ(recorded.peak, 5);
}

TEST_F(Traced, SinglePixelIsPushedTwiceAndBlackIsNeverStored) {
  MaskState& white = make_state(parse_grid("W"));
  run_fill(white);
  EXPECT_EQ(recorded.stored.size(), 2u);
  MaskState& black = make_state(parse_grid("B"));
  run_fill(black);
  EXPECT_EQ(recorded.stored.size(), 2u);
  EXPECT_EQ(black.stack.limit, 0);
  EXPECT_EQ(black.stack.entry_col, nullptr);
}

// Every allocation call the stack makes, and a way to make one of them fail.
struct AllocCall {
  bool is_realloc;
  std::size_t bytes;
  bool operator==(const AllocCall&) const = default;
};
std::vector<AllocCall> alloc_calls;
int fail_call = -1;  // index into alloc_calls of the call that returns null
std::vector<void*>& handed_out = *new std::vector<void*>;  // what a failed run drops

void* handed(void* block) {
  if (block != nullptr) handed_out.push_back(block);
  return block;
}
bool failing_now() {
  return static_cast<int>(alloc_calls.size()) - 1 == fail_call;
}

void* counting_malloc(std::size_t bytes) {
  alloc_calls.push_back({false, bytes});
  return failing_now() ? nullptr : handed(std::malloc(bytes));
}
void* counting_realloc(void* block, std::size_t bytes) {
  alloc_calls.push_back({true, bytes});
  return failing_now() ? nullptr : handed(std::realloc(block, bytes));
}

class Growth : public Traced {
 protected:
  void SetUp() override {
    Traced::SetUp();
    alloc_calls.clear();
    fail_call = -1;
    fill_seams::malloc_hook = counting_malloc;
    fill_seams::realloc_hook = counting_realloc;
  }
  void TearDown() override {
    fill_seams::malloc_hook = std::malloc;
    fill_seams::realloc_hook = std::realloc;
    Traced::TearDown();
  }
};

const std::vector<AllocCall> growth_to_4000{{false, 2000}, {false, 2000}, {true, 4000},
                                            {true, 4000},  {true, 8000},  {true, 8000}};

TEST_F(Growth, LimitRunsFrom1000To4000) {
  MaskState& state = make_state(Grid(3, std::string(2100, 'W')));
  Grid mask = run_fill(state);
  EXPECT_EQ(mask, Grid(3, std::string(2100, 'W')));
  EXPECT_EQ(alloc_calls, growth_to_4000);
  EXPECT_EQ(state.stack.limit, 4000);
  EXPECT_EQ(recorded.peak, 2100);
}

// Each growth step fails, at its first call and at its second: the run ends
// with "out of memory" only after both calls of that step were made.
TEST_F(Growth, OutOfMemoryAfterBothCallsOfTheStep) {
  for (int failing = 0; failing < 6; ++failing) {
    SCOPED_TRACE(failing);
    alloc_calls.clear();
    fail_call = failing;
    MaskState& state = make_state(Grid(3, std::string(2100, 'W')));
    EXPECT_EQ(fatal_line([&] { run_fill(state); }), "bordermask: out of memory");
    std::size_t step_end = failing / 2 * 2 + 2;
    EXPECT_EQ(alloc_calls,
              std::vector<AllocCall>(growth_to_4000.begin(), growth_to_4000.begin() + step_end));
  }
}

// The vote: the first and last pixel of every row, and the top and bottom
// pixel of every inner column; white when they reach cols + rows - 2.
char reference_background(const Grid& image) {
  int rows = static_cast<int>(image.size());
  int cols = static_cast<int>(image[0].size());
  long long white = 0;
  auto vote = [&](int c, int r) { white += image[r][c] == 'W'; };
  for (int r = 0; r < rows; ++r) vote(0, r), vote(cols - 1, r);
  for (int c = 1; c < cols - 1; ++c) vote(c, 0), vote(c, rows - 1);
  return white >= cols + rows - 2 ? 'W' : 'B';
}

// The fill as plainly as it can be written: a breadth-first search over
// 4-connected background pixels from every seed position of that colour.
Grid reference_mask(const Grid& image) {
  int rows = static_cast<int>(image.size());
  int cols = static_cast<int>(image[0].size());
  char background = reference_background(image);

  Grid mask(rows, std::string(cols, 'B'));
  std::queue<std::pair<int, int>> queue;
  auto reach = [&](int c, int r) {
    if (image[r][c] == background && mask[r][c] == 'B') {
      mask[r][c] = 'W';
      queue.emplace(c, r);
    }
  };
  // Seeds: every second position along the top and bottom rows, from the
  // third from the right down to column 2, and every second row of the side
  // columns counted up from the bottom.
  for (int c = cols - 3; c > 1; c -= 2) reach(c, 0), reach(c, rows - 1);
  for (int r = rows - 1; r >= 0; r -= 2) reach(0, r), reach(cols - 1, r);
  while (!queue.empty()) {
    auto [c, r] = queue.front();
    queue.pop();
    if (c > 0) reach(c - 1, r);
    if (c + 1 < cols) reach(c + 1, r);
    if (r > 0) reach(c, r - 1);
    if (r + 1 < rows) reach(c, r + 1);
  }
  return mask;
}

Grid random_grid(std::mt19937& random, int cols, int rows, double black) {
  std::bernoulli_distribution is_black(black);
  Grid grid(rows, std::string(cols, 'W'));
  for (auto& row : grid)
    for (auto& pixel : row) pixel = is_black(random) ? 'B' : 'W';
  return grid;
}

TEST(FillRandom, MatchesBreadthFirstLabelling) {
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> side(1, 40);
  for (int i = 0; i < 3000; ++i) {
    int cols = side(random), rows = side(random);
    double black = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    Grid image = random_grid(random, cols, rows, black);
    MaskState& state = make_state(image);
    Grid mask = run_fill(state);
    ASSERT_EQ(format_grid(mask), format_grid(reference_mask(image)))
        << "image " << format_grid(image);
  }
}

// The drain step by step, one pixel at a time, as plainly as it can be
// written: the entries it stores, in order.
std::vector<std::pair<int, int>> plain_drain_order(const Grid& image) {
  int rows = static_cast<int>(image.size());
  int cols = static_cast<int>(image[0].size());
  char background = reference_background(image);
  Grid mask(rows, std::string(cols, 'B'));
  std::vector<std::pair<int, int>> stack, order;
  auto unfilled = [&](int c, int r) { return image[r][c] == background && mask[r][c] == 'B'; };
  auto push = [&](int c, int r) {
    if (unfilled(c, r)) stack.emplace_back(c, r), order.emplace_back(c, r);
  };
  for (int c = cols - 3; c > 1; c -= 2) push(c, rows - 1), push(c, 0);
  for (int r = rows - 1; r >= 0; r -= 2) push(cols - 1, r), push(0, r);
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (!unfilled(x, y)) continue;
    mask[y][x] = 'W';
    if (y >= 1) push(x, y - 1);
    if (y + 1 < rows) push(x, y + 1);
    for (int step : {1, -1}) {
      for (int c = x + step; c >= 0 && c < cols && unfilled(c, y); c += step) {
        mask[y][c] = 'W';
        if (y >= 1 && !unfilled(c - step, y - 1)) push(c, y - 1);
        if (y + 1 < rows && !unfilled(c - step, y + 1)) push(c, y + 1);
      }
    }
  }
  return order;
}

TEST_F(Traced, StoresInTheOrderOfThePlainDrain) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> side(1, 90);
  for (int i = 0; i < 2000; ++i) {
    int cols = side(random), rows = side(random) / 3 + 1;
    Grid image = random_grid(random, cols, rows, std::uniform_real_distribution<>(0, 0.6)(random));
    recorded.stored.clear();
    MaskState& state = make_state(image);
    run_fill(state);
    ASSERT_EQ(recorded.stored, plain_drain_order(image)) << format_grid(image);
  }
}

// Corridors one pixel wide, the drain's fast walk: walls on every odd column,
// each open at a few random rows, with a few pixels of the corridors blocked;
// either way round, so that corridors run down columns or along rows.
Grid corridor_grid(std::mt19937& random, int cols, int rows, bool along_rows) {
  if (along_rows) std::swap(cols, rows);
  std::uniform_int_distribution<int> any_row(0, rows - 1);
  std::bernoulli_distribution blocked(0.02);
  Grid grid(rows, std::string(cols, 'W'));
  for (int c = 1; c < cols; c += 2) {
    for (int r = 0; r < rows; ++r) grid[r][c] = 'B';
    for (int open = 0; open < 2; ++open) grid[any_row(random)][c] = 'W';
  }
  for (int c = 0; c < cols; c += 2)
    for (int r = 0; r < rows; ++r)
      if (blocked(random)) grid[r][c] = 'B';
  if (!along_rows) return grid;
  Grid turned(cols, std::string(rows, 'W'));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) turned[c][r] = grid[r][c];
  return turned;
}

TEST_F(Traced, CorridorsStoreInTheOrderOfThePlainDrain) {
  std::mt19937 random(12);
  std::uniform_int_distribution<int> side(1, 120);
  for (int i = 0; i < 600; ++i) {
    Grid image = corridor_grid(random, side(random), side(random), i % 3 == 0);
    recorded.stored.clear();
    MaskState& state = make_state(image);
    run_fill(state);
    ASSERT_EQ(recorded.stored, plain_drain_order(image)) << format_grid(image);
  }
  // Long corridors whose walk stores past the first two growth steps.
  for (int cols : {1, 2, 3}) {
    Grid image = corridor_grid(random, cols, 4500, false);
    recorded.stored.clear();
    MaskState& state = make_state(image);
    run_fill(state);
    ASSERT_EQ(recorded.stored, plain_drain_order(image));
    EXPECT_GE(state.stack.limit, 2000);
  }
}

// Past a few hundred thousand entries the stack makes its arrays ready a
// stretch at a time between growth steps: full white rows between rows of
// alternating pixels store half an entry a pixel, past a limit of 512000,
// in the plain drain's order and with the same growth steps.
TEST_F(Growth, LargeStacksStoreAndGrowAsSmallOnes) {
  Grid image(1101, std::string(1024, 'W'));
  for (std::size_t r = 1; r < image.size(); r += 2)
    for (std::size_t c = 1; c < image[r].size(); c += 2) image[r][c] = 'B';
  MaskState& state = make_state(image);
  Grid mask = run_fill(state);
  EXPECT_EQ(mask, image);
  EXPECT_EQ(recorded.stored, plain_drain_order(image));
  std::vector<AllocCall> doubling{{false, 2000}, {false, 2000}};
  for (std::size_t bytes = 4000; bytes <= 2048000; bytes *= 2)
    doubling.insert(doubling.end(), {{true, bytes}, {true, bytes}});
  EXPECT_EQ(alloc_calls, doubling);
  EXPECT_EQ(state.stack.limit, 1024000);
  EXPECT_GT(recorded.peak, 512000);
}

// Every kind of drain stores what the plain drain stores. The judgement comes
// after a small and random budget of pops here, so that the kind chosen takes
// over anywhere in a drain, corridors included, and at 0, before the first pop.
class DrainKinds : public Traced {
 protected:
  void TearDown() override {
    fill_seams::judge_after = -1;
    fill_seams::drain_kind = -1;
    fill_seams::kind_hook = nullptr;
    Traced::TearDown();
  }
  // The run on image stores what the plain drain stores, in order, and gives
  // the mask of the reference labelling.
  void drains_as_the_plain_drain(const Grid& image) {
    recorded.stored.clear();
    MaskState& state = make_state(image);
    Grid mask = run_fill(state);
    ASSERT_EQ(recorded.stored, plain_drain_order(image)) << format_grid(image);
    ASSERT_EQ(format_grid(mask), format_grid(reference_mask(image))) << format_grid(image);
  }
};

// The kinds a drain can be made to go on with, and the judgement's own choice (-1).
constexpr int kinds[] = {-1, static_cast<int>(DrainKind::bits), static_cast<int>(DrainKind::pairs),
                         static_cast<int>(DrainKind::words), static_cast<int>(DrainKind::shut_in)};

// The i-th image of a randomised comparison: noise with a share of black
// between least and most, or corridors.
Grid noise_or_corridors(std::mt19937& random, int cols, int rows, int i, double least,
                        double most) {
  if (i % 2 != 0) return corridor_grid(random, cols, rows, i % 3 == 0);
  return random_grid(random, cols, rows, std::uniform_real_distribution<>(least, most)(random));
}

TEST_F(DrainKinds, EachStoresAndMasksAsThePlainDrain) {
  std::mt19937 random(13);
  std::uniform_int_distribution<int> side(1, 160);
  std::uniform_int_distribution<int> budget(0, 40);
  for (int kind : kinds) {
    SCOPED_TRACE(kind);
    fill_seams::drain_kind = kind;
    for (int i = 0; i < 600; ++i) {
      const int cols = side(random), rows = side(random) / 2 + 1;
      Grid image = noise_or_corridors(random, cols, rows, i, 0, 0.6);
      fill_seams::judge_after = i % 10 == 0 ? 0 : budget(random);
      ASSERT_NO_FATAL_FAILURE(drains_as_the_plain_drain(image));
    }
  }
}

// Rows of 16 bytes or more of the unfilled set are followed by a gap, and the
// pops of short runs read words of them across the image's left and right
// edges: noise on such rows, taken over anywhere.
TEST_F(DrainKinds, WordsAcrossTheEdgesOfRowsWithGaps) {
  std::mt19937 random(16);
  std::uniform_int_distribution<int> side(121, 300);
  std::uniform_int_distribution<int> height(1, 40);
  std::uniform_int_distribution<int> budget(0, 40);
  fill_seams::drain_kind = static_cast<int>(DrainKind::words);
  for (int i = 0; i < 300; ++i) {
    Grid image = random_grid(random, side(random), height(random),
                             std::uniform_real_distribution<>(0.2, 0.45)(random));
    fill_seams::judge_after = budget(random);
    ASSERT_NO_FATAL_FAILURE(drains_as_the_plain_drain(image));
  }
}

// Pixels shut in on all sides, a row of them between full rows: the loop
// that takes their pops, from any point of the drain on.
TEST_F(DrainKinds, ShutInRowsAsThePlainDrain) {
  std::mt19937 random(19);
  std::uniform_int_distribution<int> side(1, 200);
  std::uniform_int_distribution<int> budget(0, 400);
  fill_seams::drain_kind = static_cast<int>(DrainKind::shut_in);
  for (int i = 0; i < 200; ++i) {
    Grid image(side(random) / 4 + 1, std::string(side(random), 'W'));
    for (std::size_t r = 1; r < image.size(); r += 2)
      for (std::size_t c = i % 2; c < image[r].size(); c += 2) image[r][c] = 'B';
    fill_seams::judge_after = budget(random);
    ASSERT_NO_FATAL_FAILURE(drains_as_the_plain_drain(image));
  }
}

int judged = -2;
void record_kind(int kind) {
  judged = kind;
}

// Left to its own rule, the drain goes on after its first pops with the kind
// their runs call for; an image too small to judge, whose budget is 0, keeps
// to the bits.
TEST_F(DrainKinds, TheJudgementChoosesByTheRuns) {
  std::mt19937 random(15);
  const int cols = 600, rows = 500;
  Grid diagonals(rows, std::string(cols, 'W')), rows_between(rows, std::string(cols, 'W'));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      if ((c + 3 * rows - r) % 3 == 0) diagonals[r][c] = 'B';
      if (r % 2 == 1 && c % 2 == 1) rows_between[r][c] = 'B';
    }
  struct Case {
    const char* name;
    Grid image;
    DrainKind kind;
  };
  for (const Case& c :
       {Case{"noise", random_grid(random, cols, rows, 0.3), DrainKind::words},
        Case{"diagonals", diagonals, DrainKind::pairs},
        Case{"rows between pixels shut in", rows_between, DrainKind::shut_in},
        Case{"corridors", corridor_grid(random, cols, rows, false), DrainKind::bits},
        Case{"too small to judge", Grid(1, std::string(40, 'W')), DrainKind::bits}}) {
    SCOPED_TRACE(c.name);
    judged = -2;
    fill_seams::kind_hook = record_kind;
    ASSERT_NO_FATAL_FAILURE(drains_as_the_plain_drain(c.image));
    EXPECT_EQ(judged, static_cast<int>(c.kind));
  }
}

TEST_F(DrainKinds, WideRowsAndGrowthAsThePlainDrain) {
  std::mt19937 random(14);
  for (int kind : kinds) {
    for (int cols : {33000, 40000}) {
      SCOPED_TRACE(kind);
      Grid image = random_grid(random, cols, 3, 0.3);
      fill_seams::drain_kind = kind;
      fill_seams::judge_after = 5;
      recorded.stored.clear();
      MaskState& state = make_state(image);
      EXPECT_EQ(format_grid(run_fill(state)), format_grid(reference_mask(image)));
      EXPECT_EQ(recorded.stored, plain_drain_order(image));
      EXPECT_TRUE(state.stack.wide);
    }
  }
}

TEST(FillLarge, ClearsAWhiteRowOf32768) {
  MaskState& state = make_state(Grid(1, std::string(32768, 'W')));
  EXPECT_EQ(run_fill(state), Grid(1, std::string(32768, 'W')));
  EXPECT_FALSE(state.stack.wide);
}

// Beyond 32768 columns or rows, coordinates no longer fit 16 bits; the stack
// then holds 32-bit entries and the fill is as exact as below the limit.
TEST(FillLarge, WideAndTallImagesMatchTheLabelling) {
  std::mt19937 random(7);
  for (auto [cols, rows] : {std::pair{40000, 3}, std::pair{3, 40000}, std::pair{33000, 2}}) {
    Grid image = random_grid(random, cols, rows, 0.3);
    MaskState& state = make_state(image);
    EXPECT_EQ(run_fill(state), reference_mask(image));
    EXPECT_TRUE(state.stack.wide);
  }
}

}  // namespace
