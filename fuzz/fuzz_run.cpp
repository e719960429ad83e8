// libFuzzer target: the whole run (read, vote, fill, expansion, write) on
// arbitrary bytes. The first byte's low bit chooses "-expand", and its other
// bits a memory budget from 256 bytes to 64 MiB, so that exhausted memory is met
// in each allocation (the image, the unfilled set, every growth step of the fill stack). The
// rest is the image. The mask is written to memory and checked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bitmap/bitmap.hpp"
#include "bitmap/failure.hpp"
#include "fuzz/harness.hpp"
#include "mask/fill.hpp"
#include "mask/mask_row.hpp"
#include "mask/output.hpp"
#include "mask/unfilled.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::install(std::size_t{64} << 20);
  return 0;
}

namespace {

// The mask clears only background pixels, and the written image is a raw PBM
// header for the input's size followed by exactly its rows.
void check(const MaskState& state, const char* out, std::size_t size) {
  std::string row(state.image.row_bytes, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(row.data());
  for (int r = 0; r < state.rows; ++r) {
    mask_row(state, r, bytes);
    const unsigned char* image = state.image.row(r);
    for (int c = 0; c < state.cols; ++c) {
      const int kept = bytes[c / 8] >> (7 - c % 8) & 1;
      const int pixel = image[c / 8] >> (7 - c % 8) & 1;
      if (kept == 0 && pixel != state.background) std::abort();
    }
  }
  std::string header =
      "P4\n" + std::to_string(state.cols) + " " + std::to_string(state.rows) + "\n";
  std::size_t raster = (static_cast<std::size_t>(state.cols) + 7) / 8 * state.rows;
  if (size != header.size() + raster || std::memcmp(out, header.data(), header.size()) != 0)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  bool expand = data[0] & 1;
  int budget_shift = data[0] >> 1 & 0x7f;
  fuzz::set_budget(budget_shift >= 18 ? std::size_t{64} << 20 : std::size_t{256} << budget_shift);
  std::FILE* input = fmemopen(const_cast<std::uint8_t*>(data + 1), size - 1, "rb");
  char* out = nullptr;
  std::size_t out_size = 0;
  std::FILE* output = open_memstream(&out, &out_size);
  MaskState state;
  state.expand = expand;
  bool written = false;
  try {
    state.image = pbm_readpacked(input, &state.cols, &state.rows);
    choose_background(state);
    make_unfilled(state);
    seed_border(state);
    fill_drain(state);
    write_mask(state, output);
    written = true;
  } catch (const RunFailure&) {
  }
  std::fclose(input);
  std::fclose(output);
  if (written) check(state, out, out_size);
  std::free(out);
  fuzz::release_all();  // the image, the unfilled set and the stack's arrays
  return 0;
}
