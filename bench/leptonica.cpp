// bench_leptonica: the peer that bench/run times beside bordermask. It makes
// the same border mask with the Leptonica library's own fills:
//
//   bench_leptonica stack|auto [-expand] [-fastio] FILE > mask.pbm
//
// stack: pixSeedfill4, Leptonica's scanline stack fill, from each accepted
//        border seed in the tool's seed order;
// auto:  pixSeedfillBinary, its raster and anti-raster sweeps, repeated until
//        the fill stops changing (one call gives up after 40 sweep pairs);
// -expand: pixDilateBrick with a 3 x 3 brick afterwards.
//
// Raw PBM is read and written by Leptonica itself (pixRead, pixWriteStreamPnm),
// as a user of the library would. Its 1.82 reader and writer take a stdio call
// per byte; with -fastio the packed rows go straight between the file and the
// image's words instead, which leaves the fill's own cost. Plain PBM is read
// with the project's reader, since Leptonica 1.82's rejects unspaced plain
// digits.
// Built only when Leptonica is installed (Debian's libleptonica-dev); the
// tool never links it.
#include <leptonica/allheaders.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "bitmap/bitmap.hpp"

namespace {

PIX* from_raster(Raster raster, int cols, int rows) {
  PIX* pix = pixCreate(cols, rows, 1);
  l_uint32* data = pixGetData(pix);
  int wpl = pixGetWpl(pix);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (raster[r][c] == 1) SET_DATA_BIT(data + r * wpl, c);
  return pix;
}

// A header number of a raw PBM file, after whitespace and comments.
int header_number(std::FILE* file) {
  int c = std::fgetc(file);
  for (; c == '#' || std::isspace(c); c = std::fgetc(file))
    if (c == '#')
      while (c != '\n' && c != '\r' && c != EOF) c = std::fgetc(file);
  int value = 0;
  for (; std::isdigit(c); c = std::fgetc(file)) value = value * 10 + (c - '0');
  return value;  // the one whitespace byte after it is taken
}

// Packed rows to and from Leptonica's words: the leftmost pixel is the most
// significant bit of a 32-bit word in the machine's byte order.
// count bytes, a multiple of 4, into count / 4 words.
void bytes_to_words(const unsigned char* bytes, std::size_t count, l_uint32* words) {
  for (std::size_t i = 0; i < count; i += 4)
    words[i / 4] = l_uint32{bytes[i]} << 24 | l_uint32{bytes[i + 1]} << 16 |
                   l_uint32{bytes[i + 2]} << 8 | bytes[i + 3];
}

PIX* read_raw(std::FILE* file) {
  int cols = header_number(file), rows = header_number(file);
  PIX* pix = pixCreate(cols, rows, 1);
  std::size_t row_bytes = (static_cast<std::size_t>(cols) + 7) / 8;
  int wpl = pixGetWpl(pix);
  std::vector<unsigned char> row(static_cast<std::size_t>(wpl) * 4);  // zero past the row
  for (int r = 0; r < rows; ++r) {
    if (std::fread(row.data(), 1, row_bytes, file) != row_bytes) return nullptr;
    if (cols % 8 != 0) row[row_bytes - 1] &= 0xff << (8 - cols % 8);  // padding bits off
    bytes_to_words(row.data(), row.size(), pixGetData(pix) + r * wpl);
  }
  return pix;
}

bool write_raw(std::FILE* out, PIX* pix) {
  int cols = pixGetWidth(pix), rows = pixGetHeight(pix), wpl = pixGetWpl(pix);
  std::size_t row_bytes = (static_cast<std::size_t>(cols) + 7) / 8;
  std::vector<unsigned char> row(static_cast<std::size_t>(wpl) * 4);
  std::fprintf(out, "P4\n%d %d\n", cols, rows);
  for (int r = 0; r < rows; ++r) {
    const l_uint32* words = pixGetData(pix) + r * wpl;
    for (int w = 0; w < wpl; ++w)
      for (int b = 0; b < 4; ++b)
        row[4 * w + b] = static_cast<unsigned char>(words[w] >> (24 - 8 * b));
    if (cols % 8 != 0) row[row_bytes - 1] &= 0xff << (8 - cols % 8);
    if (std::fwrite(row.data(), 1, row_bytes, out) != row_bytes) return false;
  }
  return std::fflush(out) == 0;
}

PIX* read_image(const char* path, bool fast) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  char magic[2] = {};
  bool raw = std::fread(magic, 1, 2, file) == 2 && magic[0] == 'P' && magic[1] == '4';
  // Leptonica 1.82's reader refuses images of more than 100000 rows or
  // columns: those are read here, as with -fastio.
  if (raw && !fast) {
    PIX* pix = pixRead(path);
    if (pix != nullptr) {
      std::fclose(file);
      return pix;
    }
  }
  if (raw) {
    std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
    PIX* pix = read_raw(file);
    std::fclose(file);
    return pix;
  }
  std::fclose(file);
  int cols = 0, rows = 0;
  std::FILE* input = pm_openr(path);
  Raster raster = pbm_readpbm(input, &cols, &rows);
  pm_close(input);
  return from_raster(raster, cols, rows);
}

bool bit(PIX* pix, int col, int row) {
  return GET_DATA_BIT(pixGetData(pix) + row * pixGetWpl(pix), col);
}

// The tool's vote: white when at least half of the border samples are white.
int background_of(PIX* pix) {
  int cols = pixGetWidth(pix), rows = pixGetHeight(pix);
  long long white = 0;
  for (int r = 0; r < rows; ++r) white += !bit(pix, 0, r) + !bit(pix, cols - 1, r);
  for (int c = 1; c <= cols - 2; ++c) white += !bit(pix, c, 0) + !bit(pix, c, rows - 1);
  return white >= static_cast<long long>(cols) + rows - 2 ? 0 : 1;
}

// Every second border position, in the tool's order.
std::vector<std::pair<int, int>> seeds_of(int cols, int rows) {
  std::vector<std::pair<int, int>> seeds;
  for (int c = cols - 3; c > 1; c -= 2) seeds.insert(seeds.end(), {{c, rows - 1}, {c, 0}});
  for (int r = rows - 1; r >= 0; r -= 2) seeds.insert(seeds.end(), {{cols - 1, r}, {0, r}});
  return seeds;
}

// The background pixels that the stack fill from the seeds leaves unreached.
PIX* unreached_by_stack(PIX* region) {
  PIX* left = pixCopy(nullptr, region);
  L_STACK* stack = lstackCreate(1024);
  for (auto [x, y] : seeds_of(pixGetWidth(region), pixGetHeight(region))) {
    if (!bit(left, x, y)) continue;
    // Leptonica 1.82 misses pixels when its seed is not the first of its run.
    while (x > 0 && bit(left, x - 1, y)) --x;
    pixSeedfill4(left, stack, x, y);
  }
  lstackDestroy(&stack, 1);
  return left;
}

PIX* unreached_by_sweeps(PIX* region) {
  int cols = pixGetWidth(region), rows = pixGetHeight(region);
  PIX* seed = pixCreate(cols, rows, 1);
  for (auto [x, y] : seeds_of(cols, rows))
    if (bit(region, x, y)) SET_DATA_BIT(pixGetData(seed) + y * pixGetWpl(seed), x);
  PIX* filled = pixSeedfillBinary(nullptr, seed, region, 4);
  for (l_int32 same = 0; !same;) {
    PIX* again = pixSeedfillBinary(nullptr, filled, region, 4);
    pixEqual(again, filled, &same);
    pixDestroy(&filled);
    filled = again;
  }
  pixDestroy(&seed);
  // Unreached background: the region without what the fill reached.
  return pixXor(filled, filled, region);
}

}  // namespace

int main(int argc, char** argv) {
  bool expand = false, fast = false;
  for (int i = 2; i < argc - 1; ++i) {
    expand |= std::strcmp(argv[i], "-expand") == 0;
    fast |= std::strcmp(argv[i], "-fastio") == 0;
  }
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: bench_leptonica stack|auto [-expand] [-fastio] FILE\n");
    return 2;
  }
  bool stack = std::strcmp(argv[1], "stack") == 0;
  PIX* image = read_image(argv[argc - 1], fast);
  if (image == nullptr) return 1;
  // The fill runs over the pixels of the background colour, as ON pixels.
  PIX* region = background_of(image) == 1 ? pixCopy(nullptr, image) : pixInvert(nullptr, image);
  PIX* unreached = stack ? unreached_by_stack(region) : unreached_by_sweeps(region);
  // The mask: 1 where the fill did not reach, the other colour included.
  PIX* mask = pixOr(nullptr, pixInvert(region, region), unreached);
  if (expand) mask = pixDilateBrick(nullptr, mask, 3, 3);
  if (!fast) return pixWriteStreamPnm(stdout, mask) == 0 && std::fflush(stdout) == 0 ? 0 : 1;
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);
  return write_raw(stdout, mask) ? 0 : 1;
}
