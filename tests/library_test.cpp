// The library's calls: the tool's mask, failures returned with the tool's
// messages, every block given back however a call ends, and pages masked in
// threads side by side.
#include "mask/library.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/seams.hpp"
#include "mask/fill.hpp"
#include "mask/stack.hpp"
#include "tests/support.hpp"

namespace {

using bordermask::Outcome;
using bordermask::Page;

Grid random_image(std::mt19937& random, int cols, int rows) {
  std::bernoulli_distribution is_black(std::uniform_real_distribution<>(0, 0.7)(random));
  Grid grid(rows, std::string(cols, 'W'));
  for (auto& row : grid)
    for (auto& pixel : row) pixel = is_black(random) ? 'B' : 'W';
  return grid;
}

Outcome page_of(const Grid& image, Page& page) {
  const int rows = static_cast<int>(image.size());
  const int cols = static_cast<int>(image[0].size());
  Outcome made = bordermask::make_page(cols, rows, page);
  if (!made.ok()) return made;
  PackedRaster packed = make_packed(image);
  for (int r = 0; r < rows; ++r) std::memcpy(page.row(r), packed.row(r), page.row_bytes());
  return made;
}

void put_row(void* context, int row, const unsigned char* bits) {
  auto& rows = *static_cast<std::vector<std::string>*>(context);
  rows.at(row).assign(reinterpret_cast<const char*>(bits), rows[row].size());
}

// The page's mask as a grid, or the outcome's message in its first row.
Grid library_mask(const Page& page, bool expand) {
  std::vector<std::string> rows(page.rows(), std::string(page.row_bytes(), '\0'));
  Outcome masked = bordermask::mask_page(page, expand, put_row, &rows);
  if (!masked.ok()) return {masked.message};
  Grid grid;
  for (const auto& row : rows)
    grid.push_back(
        packed_grid(reinterpret_cast<const unsigned char*>(row.data()), page.cols(), 1)[0]);
  return grid;
}

// The mask the tool's own run makes: the fill, then its rows, expanded or not.
Grid tool_mask(const Grid& image, bool expand) {
  MaskState& state = make_state(image);
  state.expand = expand;
  fill_border(state);
  std::vector<std::string> rows(state.rows, std::string(state.image.row_bytes, '\0'));
  put_mask_rows(state, put_row, &rows);
  Grid grid;
  for (const auto& row : rows)
    grid.push_back(
        packed_grid(reinterpret_cast<const unsigned char*>(row.data()), state.cols, 1)[0]);
  return grid;
}

TEST(Library, MasksAsTheToolDoes) {
  std::mt19937 random(39);
  std::uniform_int_distribution<int> side(1, 150);
  for (int i = 0; i < 300; ++i) {
    Grid image = random_image(random, side(random), side(random));
    Page page;
    ASSERT_TRUE(page_of(image, page).ok());
    for (bool expand : {false, true})
      ASSERT_EQ(library_mask(page, expand), tool_mask(image, expand))
          << format_grid(image) << (expand ? " expanded" : "");
  }
}

std::FILE* stream_of(const std::string& bytes) {
  std::FILE* stream = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::rewind(stream);
  return stream;
}

TEST(Library, ReadFailuresComeBackWithTheToolsMessages) {
  const struct {
    const char* bytes;
    const char* message;
  } cases[] = {
      {"P4\n0 3\n", "stream: bad header: the width is 0"},
      {"P1 3 2\n010 01", "stream: the raster ends early, in row 2 of 2"},
      {"P1 2 2\n01 0x", "stream: bad character 'x' in the plain raster, at row 2, column 2"},
  };
  for (const auto& c : cases) {
    std::FILE* stream = stream_of(c.bytes);
    Page page;
    Outcome read = bordermask::read_page(stream, page);
    std::fclose(stream);
    EXPECT_EQ(read.failure, Outcome::failed) << c.bytes;
    EXPECT_EQ(read.message, c.message);
    EXPECT_EQ(page.cols(), 0);
  }
  Page page;
  std::FILE* stream = stream_of("P1 3 3\n000 010 000\n");
  ASSERT_TRUE(bordermask::read_page(stream, page).ok());
  std::fclose(stream);
  EXPECT_EQ(library_mask(page, false), parse_grid("WWW/WBW/WWW"));
  EXPECT_EQ(bordermask::mask_page(Page{}, false, put_row, nullptr).failure, Outcome::failed);
  EXPECT_EQ(bordermask::make_page(0, 5, page).failure, Outcome::failed);
}

// Counts the blocks of both allocators that are live, and fails every
// request from the fail_at'th on (counting from 0) when fail_at is set.
struct Ledger {
  std::set<void*> live;
  long requests = 0;
  long fail_at = -1;
  bool refuse() { return fail_at >= 0 && requests++ >= fail_at; }
  void* keep(void* block) {
    if (block != nullptr) live.insert(block);
    return block;
  }
  void give_back(void* block) {
    EXPECT_EQ(live.erase(block), 1u);
    std::free(block);
  }
};
Ledger* ledger = nullptr;

void* ledger_alloc(std::size_t, std::size_t bytes) {
  return ledger->refuse() ? nullptr : ledger->keep(std::malloc(bytes));
}
void* ledger_malloc(std::size_t bytes) {
  return ledger_alloc(1, bytes);
}
void* ledger_realloc(void* block, std::size_t bytes) {
  if (ledger->refuse()) return nullptr;
  void* moved = std::realloc(block, bytes);
  if (moved != nullptr) ledger->live.erase(block);
  return ledger->keep(moved);
}
void ledger_free(void* block) {
  ledger->give_back(block);
}

// Both allocators, counted, for the life of the object.
class Counted {
 public:
  explicit Counted(Ledger& counted)
      : saved_{bitmap_seams::alloc_hook, bitmap_seams::resize_hook, bitmap_seams::free_hook,
               bitmap_seams::alloc_zeroes} {
    ledger = &counted;
    bitmap_seams::alloc_hook = ledger_alloc;
    bitmap_seams::resize_hook = ledger_realloc;
    bitmap_seams::free_hook = ledger_free;
    bitmap_seams::alloc_zeroes = false;
    fill_seams::malloc_hook = ledger_malloc;
    fill_seams::realloc_hook = ledger_realloc;
    fill_seams::free_hook = ledger_free;
  }
  ~Counted() {
    bitmap_seams::alloc_hook = saved_.alloc;
    bitmap_seams::resize_hook = saved_.resize;
    bitmap_seams::free_hook = saved_.free;
    bitmap_seams::alloc_zeroes = saved_.zeroes;
    fill_seams::malloc_hook = std::malloc;
    fill_seams::realloc_hook = std::realloc;
    fill_seams::free_hook = std::free;
    ledger = nullptr;
  }

 private:
  struct {
    bitmap_seams::AllocHook alloc;
    bitmap_seams::ResizeHook resize;
    bitmap_seams::FreeHook free;
    bool zeroes;
  } saved_;
};

// Noise whose fill grows the stack many times (1000 entries, then doubling):
// every request of a run refused in turn, in the page, the set, the stack's
// every step and the mask's rows. Each run ends out of memory or masks as
// the tool does, and gives back all it took.
TEST(Library, GivesBackEverythingHoweverARunEnds) {
  std::mt19937 random(7);
  Grid image(300, std::string(300, 'W'));
  std::bernoulli_distribution is_black(0.3);
  for (auto& row : image)
    for (auto& pixel : row) pixel = is_black(random) ? 'B' : 'W';
  for (bool expand : {false, true}) {
    const Grid expected = tool_mask(image, expand);
    bool succeeded = false;
    long fail_at = 0;
    for (; !succeeded; ++fail_at) {
      Ledger counted;
      counted.fail_at = fail_at;
      Grid mask;
      Outcome made;
      {
        Counted hooks(counted);
        Page page;
        made = page_of(image, page);
        mask = made.ok() ? library_mask(page, expand) : Grid{made.message};
      }
      EXPECT_TRUE(counted.live.empty()) << fail_at << " blocks left: " << counted.live.size();
      succeeded = mask != Grid{"out of memory"};
      if (succeeded) {
        EXPECT_EQ(mask, expected);
      }
      ASSERT_LT(fail_at, 100);
    }
    // The page, the set, the row buffers and the stack's first steps at least.
    EXPECT_GT(fail_at, 6);
  }
}

void* zeroed_alloc(std::size_t, std::size_t bytes) {
  return std::calloc(1, bytes);
}

// The tests' own allocator keeps its blocks in a list that threads would
// share; these threads take theirs straight from the C library.
TEST(Library, PagesMaskedInThreadsMaskAsOneByOne) {
  const bitmap_seams::AllocHook kept = bitmap_seams::alloc_hook;
  bitmap_seams::alloc_hook = zeroed_alloc;
  std::mt19937 random(8);
  std::uniform_int_distribution<int> side(100, 400);
  std::vector<Page> pages(8);
  std::vector<Grid> alone;
  for (Page& page : pages) {
    ASSERT_TRUE(page_of(random_image(random, side(random), side(random)), page).ok());
    alone.push_back(library_mask(page, true));
  }
  std::vector<Grid> together(pages.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < pages.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) together[i] = library_mask(pages[i], true);
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(together, alone);
  pages.clear();
  bitmap_seams::alloc_hook = kept;
}

}  // namespace
