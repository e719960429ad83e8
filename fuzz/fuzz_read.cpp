// libFuzzer target: the PBM reader on arbitrary bytes. The first byte's low
// bit chooses the source: a stream in memory, which like a pipe has no length
// to tell, or a regular file (in memory too), which has. The rest is the image.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bitmap/bitmap.hpp"
#include "bitmap/failure.hpp"
#include "fuzz/harness.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::install(std::size_t{64} << 20);
  return 0;
}

namespace {

std::FILE* open_source(bool as_file, const std::uint8_t* data, std::size_t size) {
  if (!as_file) return fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  int fd = memfd_create("image", 0);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || lseek(fd, 0, SEEK_SET) != 0)
    std::abort();
  return fdopen(fd, "rb");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;  // fmemopen takes no empty buffer
  std::FILE* stream = open_source(data[0] & 1, data + 1, size - 1);
  try {
    int cols = 0, rows = 0;
    Raster image = pbm_readpbm(stream, &cols, &rows);
    if (cols < 1 || rows < 1) std::abort();
    // Every pixel is 0 or 1.
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        if (image[r][c] > 1) std::abort();
  } catch (const RunFailure&) {
  }
  std::fclose(stream);
  fuzz::release_all();
  return 0;
}
