// libFuzzer target: the PBM reader on arbitrary bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bitmap/bitmap.hpp"
#include "fuzz/harness.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::install(std::size_t{64} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;  // fmemopen takes no empty buffer
  std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  try {
    int cols = 0, rows = 0;
    Raster image = pbm_readpbm(stream, &cols, &rows);
    if (cols < 1 || rows < 1) std::abort();
    // Every pixel is 0 or 1.
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        if (image[r][c] > 1) std::abort();
  } catch (const fuzz::Ended&) {
  }
  std::fclose(stream);
  fuzz::release_all();
  return 0;
}
