// bench_floor: the least work any tool with this data model must do, through
// the project's own bitmap layer: read a PBM image packed, and write it back
// a row at a time, as the tool writes its mask.
//
//   bench_floor [pbmfile] > out.pbm
#include <cstdio>
#include <cstring>

#include "bitmap/bitmap.hpp"

const ProgramAbout pm_about = {"bench_floor", "[pbmfile]",
                               "Reads a PBM image packed and writes it back.\n"};

namespace {

void copy_rows(void* context, int first, int count, unsigned char* out) {
  const auto& image = *static_cast<const PackedRaster*>(context);
  std::memcpy(out, image.row(first), image.row_bytes * static_cast<std::size_t>(count));
}

}  // namespace

int main(int argc, char** argv) {
  pbm_init(&argc, argv);
  std::FILE* input = argc > 1 ? pm_openr(argv[1]) : stdin;
  int cols, rows;
  PackedRaster image = pbm_readpacked(input, &cols, &rows);
  pm_close(input);
  pbm_writepacked(stdout, cols, rows, copy_rows, &image);
  pm_close(stdout);
  return 0;
}
