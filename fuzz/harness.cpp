// The fuzzing seams: a budgeted, tracked allocator.
#include "fuzz/harness.hpp"

#include <cstdlib>
#include <unordered_map>

#include "bitmap/seams.hpp"
#include "mask/fill.hpp"
#include "mask/stack.hpp"

namespace fuzz {
namespace {

// The allocation hooks charge the requested bytes to used and record them in live, so that freeing
// or resizing a block can give back exactly what it took.
std::size_t budget = 0;
std::size_t used = 0;
std::unordered_map<void*, std::size_t>& live = *new std::unordered_map<void*, std::size_t>;

void* track(void* block, std::size_t bytes) {
  if (block != nullptr) {
    live[block] = bytes;
    used += bytes;
  }
  return block;
}

void* budget_alloc(std::size_t alignment, std::size_t bytes) {
  // Subtracting cannot overflow as used + bytes could, but it relies on used never exceeding
  // budget.
  if (bytes > budget - used) return nullptr;
  void* block = nullptr;
  if (posix_memalign(&block, alignment < sizeof(void*) ? sizeof(void*) : alignment, bytes) != 0)
    return nullptr;
  return track(block, bytes);
}

void* budget_malloc(std::size_t bytes) {
  if (bytes > budget - used) return nullptr;
  return track(std::malloc(bytes), bytes);
}

void* budget_realloc(void* block, std::size_t bytes) {
  std::size_t old = block != nullptr ? live.at(block) : 0;
  // Only the growth is charged: with 100 budgeted and 60 used, a 40-byte block may grow to 80. A
  // refusal leaves the old block valid and still tracked.
  if (bytes > old && bytes - old > budget - used) return nullptr;
  void* moved = std::realloc(block, bytes);
  if (moved == nullptr) return nullptr;
  if (block != nullptr) {
    live.erase(block);
    used -= old;
  }
  return track(moved, bytes);
}

// A block given back before the input ends leaves the budget at once.
void budget_free(void* block) {
  auto found = live.find(block);
  // Null and untracked blocks were never charged, so used stays as it is.
  if (found == live.end()) return std::free(block);
  used -= found->second;
  live.erase(found);
  std::free(block);
}

}  // namespace

void install(std::size_t budget_bytes) {
  budget = budget_bytes;
  bitmap_seams::alloc_hook = budget_alloc;
  // posix_memalign leaves its memory uninitialised.
  bitmap_seams::alloc_zeroes = false;
  bitmap_seams::resize_hook = budget_realloc;
  bitmap_seams::free_hook = budget_free;
  fill_seams::malloc_hook = budget_malloc;
  fill_seams::realloc_hook = budget_realloc;
  fill_seams::free_hook = budget_free;
}

void set_budget(std::size_t budget_bytes) {
  // used is not reset here, so call this with no blocks live, or budget - used could wrap.
  budget = budget_bytes;
}

void release_all() {
  for (auto& [block, bytes] : live) std::free(block);
  live.clear();
  used = 0;
}

}  // namespace fuzz
