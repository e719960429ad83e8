// bench_gen: writes a deterministic raw PBM test image to standard output.
//
//   bench_gen KIND WIDTH HEIGHT [SEED]
//
// KIND is one of:
//   page     a white document page: lines of text-like marks, many letters with
//            enclosed holes, and specks of noise along the border
//   noise    every pixel black with probability 1/2
//   noiseNN  every pixel white with probability NN/100 (noise65, noise80, ...)
//   maze     a serpentine corridor of width 1 that fills the page and is joined
//            to the white border at one end
//   spiral   square rings of wall one pixel apart, each open at one corner,
//            the openings alternating, so that the corridor between them
//            winds from the border to the centre
//   tree     a trunk corridor down the left, branches across every 64 rows,
//            and dead-end twigs of 30 pixels up and down from every second
//            column of each branch
//   checker  a checkerboard of single pixels
//   white    all white
//   black    all black
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15u;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

// Letters on a 12 x 16 cell; several have holes (o, e, a, b, d, 8, 0).
constexpr int glyph_w = 12, glyph_h = 16, line_h = 24;

bool glyph_pixel(int glyph, int x, int y) {
  int cx = x - 5, cy = y - 9;
  int r2 = cx * cx + cy * cy;
  bool ring = r2 >= 9 && r2 <= 22 && y >= 4;
  bool stem = x >= 1 && x <= 2 && y >= 1 && y <= 14;
  bool bar = y >= 8 && y <= 9 && x >= 1 && x <= 9;
  switch (glyph % 8) {
    case 0:
      return ring;  // o
    case 1:
      return ring && !(cx > 1 && cy > 0 && cy < 3) ? true : bar && x > 2;  // e
    case 2:
      return ring || stem;  // b
    case 3:
      return stem || (y >= 1 && y <= 2 && x <= 8);  // T-like, no hole
    case 4:
      return (x >= 2 && x <= 8 && (y == 3 || y == 4 || y == 13 || y == 14)) ||
             ((x == 2 || x == 3 || x == 7 || x == 8) && y >= 3 && y <= 14);  // 0: box
    case 5:
      return stem;  // l
    case 6:
      return ring || (x >= 8 && x <= 9 && y >= 4 && y <= 14);  // a
    default:
      return ((x + y) % 5 == 0) && y >= 4 && y <= 14;  // diagonal strokes
  }
}

void page_row(std::vector<unsigned char>& row, int width, int height, int y, std::uint64_t seed) {
  const int margin = 64;
  std::fill(row.begin(), row.end(), 0);
  if (y >= margin && y < height - margin) {
    int line = (y - margin) / line_h, gy = (y - margin) % line_h;
    if (gy < glyph_h) {
      for (int x = margin; x + glyph_w <= width - margin; x += glyph_w) {
        int cell = (x - margin) / glyph_w;
        std::uint64_t h = mix(seed ^ (std::uint64_t(line) << 32) ^ std::uint64_t(cell));
        if (h % 7 == 0) continue;  // a space between words
        int glyph = static_cast<int>((h >> 8) % 8);
        for (int gx = 0; gx < glyph_w; ++gx) row[x + gx] = glyph_pixel(glyph, gx, gy);
      }
    }
  }
  // Specks of scanner noise within 24 pixels of the border.
  for (int x = 0; x < width; ++x) {
    bool near = x < 24 || x >= width - 24 || y < 24 || y >= height - 24;
    if (near && mix(seed * 31 + std::uint64_t(y) * width + x) % 50 == 0) row[x] = 1;
  }
}

// Walls on every odd column, each open at the top or the bottom in turn, so
// the even columns join into one corridor. A black frame holds the maze, with
// one opening at its top left onto the white border ring.
void maze_row(std::vector<unsigned char>& row, int width, int height, int y) {
  std::fill(row.begin(), row.end(), 0);
  if (y == 0 || y == height - 1) return;
  bool frame_row = y == 1 || y == height - 2;
  for (int x = 1; x < width - 1; ++x) {
    bool frame = frame_row || x == 1 || x == width - 2;
    bool wall = x % 2 == 1 && !(((x / 2) % 2 == 0) ? y == 2 : y == height - 3);
    row[x] = frame || wall;
  }
  if (y == 1 && width > 4) row[2] = 0;  // the entrance
}

void spiral_row(std::vector<unsigned char>& row, int width, int height, int y) {
  for (int x = 0; x < width; ++x) {
    int d = std::min(std::min(x, y), std::min(width - 1 - x, height - 1 - y));
    bool gap = (d % 4 == 1 && y == d && x == d + 1) ||
               (d % 4 == 3 && y == height - 1 - d && x == width - 2 - d);
    row[x] = d % 2 == 1 && !gap;
  }
}

void tree_row(std::vector<unsigned char>& row, int width, int height, int y) {
  std::fill(row.begin(), row.end(), 0);
  if (y == 0 || y == height - 1) return;
  std::fill(row.begin() + 1, row.end() - 1, 1);
  if (y == 1 || y == height - 2) {
    if (y == 1 && width > 4) row[2] = 0;  // the entrance
    return;
  }
  row[2] = 0;                // the trunk
  int offset = y % 64 - 32;  // rows from the branch of this band
  bool branch = offset == 0;
  bool twig = offset != 0 && offset >= -30 && offset <= 30;
  for (int x = 3; x < width - 2; ++x)
    if (branch || (twig && x % 2 == 0)) row[x] = 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: bench_gen page|noise|noiseNN|maze|spiral|tree|checker|white|black|rows|"
                 "lattice|staircase WIDTH HEIGHT [SEED]\n");
    return 2;
  }
  std::string kind = argv[1];
  int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  std::uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
  if (width < 1 || height < 1) return 2;
  // noiseNN: white with a chance of NN in 100 (noise65, noise80, ...).
  unsigned white_percent = 0;
  if (kind.size() == 7 && kind.rfind("noise", 0) == 0 &&
      kind.find_first_not_of("0123456789", 5) == std::string::npos)
    white_percent = static_cast<unsigned>(std::stoi(kind.substr(5)));
  std::printf("P4\n%d %d\n", width, height);
  std::vector<unsigned char> row(width);
  std::vector<unsigned char> packed((width + 7) / 8);
  for (int y = 0; y < height; ++y) {
    if (kind == "page") {
      page_row(row, width, height, y, seed);
    } else if (kind == "maze") {
      maze_row(row, width, height, y);
    } else if (kind == "spiral") {
      spiral_row(row, width, height, y);
    } else if (kind == "tree") {
      tree_row(row, width, height, y);
    } else {
      for (int x = 0; x < width; ++x) {
        if (kind == "noise")
          row[x] = mix(seed ^ (std::uint64_t(y) * width + x)) & 1;
        else if (kind == "checker")
          row[x] = (x + y) & 1;
        else if (kind == "black")
          row[x] = 1;
        else if (kind == "white")
          row[x] = 0;
        else if (white_percent > 0)  // white with that chance
          row[x] = mix(seed ^ (std::uint64_t(y) * width + x)) % 100 >= white_percent;
        else if (kind == "rows")  // full white rows between rows of W B W B
          row[x] = y % 2 == 1 && x % 2 == 1;
        else if (kind == "lattice")  // diagonals, every pop in a new row
          row[x] = (y + x) % 3 == 0;
        else if (kind == "staircase")
          row[x] = (x + 2 * y) % 3 == 0;
        else
          return 2;
      }
    }
    std::fill(packed.begin(), packed.end(), 0);
    for (int x = 0; x < width; ++x) packed[x / 8] |= row[x] << (7 - x % 8);
    std::fwrite(packed.data(), 1, packed.size(), stdout);
  }
  return std::fclose(stdout) == 0 ? 0 : 1;
}
