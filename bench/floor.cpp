// bench_floor: the least work any tool with this data model must do, through
// the project's own bitmap layer: read a PBM image into a byte raster,
// allocate and preset a second raster, and write the first back, packed.
//
//   bench_floor [pbmfile] > out.pbm
#include <cstdio>
#include <cstring>

#include "bitmap/bitmap.hpp"

const ProgramAbout pm_about = {
    "bench_floor", "[pbmfile]",
    "Reads a PBM image, presets a second raster and writes the first.\n"};

int main(int argc, char** argv) {
  pbm_init(&argc, argv);
  std::FILE* input = argc > 1 ? pm_openr(argv[1]) : stdin;
  int cols, rows;
  Raster image = pbm_readpbm(input, &cols, &rows);
  pm_close(input);
  // The raster is one block, its rows evenly spaced, so one memset presets
  // all of it (and the few bytes between wide rows).
  Raster second = pm_allocarray(cols, rows, 1);
  std::size_t stride = rows > 1 ? second[1] - second[0] : cols;
  std::memset(second[0], 1, stride * (rows - 1) + cols);
  pbm_writepbm(stdout, image, cols, rows, 0);
  pm_close(stdout);
  return 0;
}
