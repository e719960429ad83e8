// Reading and writing PBM images, in memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/bitmap.hpp"
#include "bitmap/seams.hpp"
#include "tests/support.hpp"

namespace {

struct Image {
  int cols = 0;
  int rows = 0;
  Grid pixels;
};

// Where the reader takes its bytes from: a stream in memory, which like a
// pipe has no length to tell, or a regular file, which has.
enum class Source { memory, file };

std::FILE* open_bytes(const std::string& bytes, Source source) {
  if (source == Source::memory)
    return fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  return file;
}

Image read_bytes(const std::string& bytes, Source source = Source::memory) {
  std::FILE* stream = open_bytes(bytes, source);
  Image image;
  try {
    Raster raster = pbm_readpbm(stream, &image.cols, &image.rows);
    image.pixels = raster_grid(raster, image.cols, image.rows);
  } catch (...) {
    std::fclose(stream);
    throw;
  }
  std::fclose(stream);
  return image;
}

std::string write_bytes(const Grid& grid, int plain) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&data, &size);
  pbm_writepbm(stream, make_raster(grid), static_cast<int>(grid[0].size()),
               static_cast<int>(grid.size()), plain);
  std::fclose(stream);
  std::string bytes(data, size);
  std::free(data);
  return bytes;
}

// The message a refused input gets, without the program and stream names and
// without the conversion hint that other formats get on a second line.
std::string refusal(const std::string& bytes, Source source = Source::memory) {
  std::string line = fatal_line([&] { read_bytes(bytes, source); });
  line = line.substr(0, line.find('\n'));
  std::string prefix = "bordermask: stream: ";
  if (line == "no error") return "accepted";
  return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : "unexpected: " + line;
}

struct ReadCase {
  const char* name;
  std::string bytes;
  const char* pixels;
};

// Cases print as their names in test listings.
void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.name;
}

class ReadCases : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadCases, ReadsThePixels) {
  for (Source source : {Source::memory, Source::file}) {
    Image image = read_bytes(GetParam().bytes, source);
    EXPECT_EQ(format_grid(image.pixels), format_grid(parse_grid(GetParam().pixels)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ReadCases,
    testing::Values(ReadCase{"PlainCompact", "P1\n3 2\n010110", "WBW/BBW"},
                    ReadCase{"PlainSpaced", "P1 3 2 0 1 0\n1 1 0\n", "WBW/BBW"},
                    ReadCase{"PlainAnyWhitespace", "P1\t3\r\n2\v\f0\t1 0\r1\n1\n0", "WBW/BBW"},
                    ReadCase{"PlainComments", "P1 # made by hand\n3 #w\n#h\n2\n01#inside\n0 110",
                             "WBW/BBW"},
                    ReadCase{"PlainCommentAfterWidthDigits", "P1 3#x\n2 010110", "WBW/BBW"},
                    ReadCase{"PlainTrailingImageIgnored", "P1 1 1 1 P1 1 1 0", "B"},
                    ReadCase{"SpaceAndCommentsBeforeMagic", "\n# page 2\r\n\t P1 1 1 1", "B"},
                    ReadCase{"RawPadded", "P4\n3 2\n\x5f\xbf", "WBW/BWB"},
                    ReadCase{"RawCommentInHeader", "P4 #c\n8 #d\r1\n\x81", "BWWWWWWB"},
                    ReadCase{"RawCrEndsHeader", "P4 8 1\r\x0a", "WWWWBWBW"},
                    ReadCase{"RawTrailingBytesIgnored", "P4 2 1\n\xc0\xff\xff", "BB"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  std::string bytes;
  const char* message;
};

// Cases print as their names in test listings.
void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, NameWhatIsWrong) {
  EXPECT_EQ(refusal(GetParam().bytes), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, Refusals,
    testing::Values(
        RefusalCase{"Empty", "", "empty input: not a PBM image"},
        RefusalCase{"OnlySpaceAndComments", " \n# a note\n\t#", "empty input: not a PBM image"},
        RefusalCase{"CommentThenOtherBytes", "# a note\nhello",
                    "not a PBM image (bad magic number)"},
        RefusalCase{"NoMagic", "hello", "not a PBM image (bad magic number)"},
        RefusalCase{"OneByte", "P", "not a PBM image (bad magic number)"},
        RefusalCase{"MagicRunsIntoWidth", "P13 2 010110", "not a PBM image (bad magic number)"},
        RefusalCase{"LongerMagic", "P44 4 1\n\xff", "not a PBM image (bad magic number)"},
        RefusalCase{"Graymap", "P5 1 1 255\n\x01",
                    "not a bitmap: a PGM graymap (P5); only PBM (P1, P4) is read"},
        RefusalCase{"PlainGraymap", "P2 1 1 1 1",
                    "not a bitmap: a PGM graymap (P2); only PBM (P1, P4) is read"},
        RefusalCase{"Pixmap", "P6 1 1 255\n",
                    "not a bitmap: a PPM pixmap (P6); only PBM (P1, P4) is read"},
        RefusalCase{"PlainPixmap", "P3 1 1 1 1 1 1",
                    "not a bitmap: a PPM pixmap (P3); only PBM (P1, P4) is read"},
        RefusalCase{"Pam", "P7\nWIDTH 1\n",
                    "not a bitmap: a PAM image (P7); only PBM (P1, P4) is read"},
        RefusalCase{"NoWidth", "P1\n", "bad header: the width is missing or not a number"},
        RefusalCase{"NegativeWidth", "P1 -3 2", "bad header: the width is missing or not a number"},
        RefusalCase{"SignedHeight", "P4 3 +2\n",
                    "bad header: the height is missing or not a number"},
        RefusalCase{"DecimalWidth", "P1 3.5 2", "bad header: the width is not a number"},
        RefusalCase{"LetterInHeight", "P1 3 2x 000000", "bad header: the height is not a number"},
        RefusalCase{"ZeroWidth", "P1 0 2\n", "bad header: the width is 0"},
        RefusalCase{"ZeroHeight", "P4 8 0\n", "bad header: the height is 0"},
        RefusalCase{"WidthOverInt", "P4 2147483648 1\n", "bad header: the width is too large"},
        RefusalCase{"HugeDigits", "P4 99999999999999999999999 1\n",
                    "bad header: the width is too large"},
        RefusalCase{"CommentToEndOfFile", "P1 3 # no newline",
                    "bad header: the height is missing or not a number"},
        RefusalCase{"RawNoSpaceAfterHeight", "P4 8 1#\n\x01",
                    "bad header: no whitespace after the height"},
        RefusalCase{"RawHeaderOnly", "P4 8 2", "the raster ends early, in row 1 of 2"},
        RefusalCase{"RawShortByOne", "P4 9 2\n\x01\x02\x03",
                    "the raster ends early, in row 2 of 2"},
        RefusalCase{"PlainShort", "P1 2 2 0 1 1", "the raster ends early, in row 2 of 2"},
        RefusalCase{"PlainStray", "P1 2 2 01 x1",
                    "bad character 'x' in the plain raster, at row 2, column 1"},
        RefusalCase{"PlainDigit2", "P1 2 1 02",
                    "bad character '2' in the plain raster, at row 1, column 2"},
        RefusalCase{"PlainNul", std::string("P1 2 1 0\0", 9),
                    "bad byte 0x00 in the plain raster, at row 1, column 2"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A file tells its length, so a header it cannot fill is refused before
// anything is allocated. A stream can only be judged by what arrives: the
// same bytes end at the first row that is missing. A size past what any
// address space holds is refused from either at once.
TEST(Refusals, FilesByTheirLengthStreamsByWhatArrives) {
  struct Case {
    std::string bytes;
    const char* from_file;
    const char* from_stream;
  };
  for (const Case& c : {
           Case{"P4 2147483647 2147483647\n",
                "an image of 2147483647 x 2147483647 pixels is too large to hold in memory",
                "an image of 2147483647 x 2147483647 pixels is too large to hold in memory"},
           Case{"P4 8388608 8388608\n\x01",
                "the raster ends early: 8796093022208 bytes needed, 1 there",
                "the raster ends early, in row 1 of 8388608"},
           Case{"P4 9 2\n\x01\x02\x03", "the raster ends early: 4 bytes needed, 3 there",
                "the raster ends early, in row 2 of 2"},
           Case{"P1\n9 2147483647\n000010011011010000001111",
                "the raster ends early: 19327352823 bytes needed, 24 there",
                "the raster ends early, in row 3 of 2147483647"},
       }) {
    EXPECT_EQ(refusal(c.bytes, Source::file), c.from_file) << c.bytes;
    EXPECT_EQ(refusal(c.bytes, Source::memory), c.from_stream) << c.bytes;
  }
}

TEST(Write, RawHasHeaderAndZeroPadding) {
  EXPECT_EQ(write_bytes(parse_grid("BWB/WBW"), 0), std::string("P4\n3 2\n\xa0\x40", 9));
}

TEST(Write, PlainKeepsLinesWithin70) {
  Grid grid{std::string(75, 'B'), std::string(75, 'W')};
  std::string text = write_bytes(grid, 1);
  EXPECT_EQ(text,
            "P1\n75 2\n" + std::string(70, '1') + "\n11111\n" + std::string(70, '0') + "\n00000\n");
}

TEST(RoundTrip, BothEncodingsGiveBackThePixels) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> side(1, 50);
  std::bernoulli_distribution black(0.5);
  for (int i = 0; i < 300; ++i) {
    Grid grid(side(random), std::string(side(random), 'W'));
    for (auto& row : grid)
      for (auto& pixel : row) pixel = black(random) ? 'B' : 'W';
    for (int plain : {0, 1})
      for (Source source : {Source::memory, Source::file})
        ASSERT_EQ(read_bytes(write_bytes(grid, plain), source).pixels, grid);
  }
}

// Large enough that rows straddle the reader's and the writer's blocks.
TEST(RoundTrip, ImagesLargerThanTheBuffers) {
  std::mt19937 random(6);
  std::bernoulli_distribution black(0.5);
  for (auto [cols, rows] : {std::pair{8 * 1000 + 3, 1100}, std::pair{9 * (1 << 20) + 5, 2}}) {
    Grid grid(rows, std::string(cols, 'W'));
    for (auto& row : grid)
      for (auto& pixel : row) pixel = black(random) ? 'B' : 'W';
    for (Source source : {Source::memory, Source::file})
      ASSERT_EQ(read_bytes(write_bytes(grid, 0), source).pixels, grid);
  }
}

std::string read_packed_bytes(const std::string& bytes, Source source, int& cols, int& rows) {
  std::FILE* stream = open_bytes(bytes, source);
  PackedRaster packed = pbm_readpacked(stream, &cols, &rows);
  std::fclose(stream);
  std::string bits(reinterpret_cast<const char*>(packed.bits), packed.row_bytes * rows);
  pbm_freepacked(packed);  // the run keeps it; a test gives it back
  return bits;
}

void copy_packed_rows(void* context, int first, int count, unsigned char* out) {
  const auto& image = *static_cast<const PackedRaster*>(context);
  std::memcpy(out, image.row(first), image.row_bytes * count);
  std::memset(out + image.row_bytes * count, 0xa5, 8);  // the spare bytes are not written out
}

std::string write_packed_bytes(const Grid& grid) {
  PackedRaster image = make_packed(grid);
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&data, &size);
  pbm_writepacked(stream, static_cast<int>(grid[0].size()), static_cast<int>(grid.size()),
                  copy_packed_rows, &image);
  std::fclose(stream);
  std::string bytes(data, size);
  std::free(data);
  return bytes;
}

// The packed reader gives P4's rows with their padding bits 0, whatever the
// raw raster's were, and the same rows for a plain raster; the packed writer
// writes what the raster writer writes, for rows in batches of the block and
// for rows longer than it.
TEST(Packed, ReadsRowsWithZeroPaddingAndWritesThemAsRasters) {
  std::mt19937 random(8);
  std::bernoulli_distribution black(0.5);
  for (auto [cols, rows] : {std::pair{1, 1}, std::pair{13, 7}, std::pair{64, 3},
                            std::pair{8, 100000}, std::pair{9 * (1 << 20) + 5, 2}}) {
    SCOPED_TRACE(cols);
    Grid grid(rows, std::string(cols, 'W'));
    for (auto& row : grid)
      for (auto& pixel : row) pixel = black(random) ? 'B' : 'W';
    PackedRaster expected = make_packed(grid);
    const std::string want(reinterpret_cast<const char*>(expected.bits), expected.row_bytes * rows);
    std::string raw = write_bytes(grid, 0);
    if (cols % 8 != 0)  // padding bits set in every row
      for (std::size_t at = raw.size() - want.size() + expected.row_bytes - 1; at < raw.size();
           at += expected.row_bytes)
        raw[at] = static_cast<char>(raw[at] | (0xff >> (cols % 8)));
    std::vector<std::string> inputs{raw};
    if (static_cast<long long>(cols) * rows < 1000000) inputs.push_back(write_bytes(grid, 1));
    for (const std::string& input : inputs)
      for (Source source : {Source::memory, Source::file}) {
        int read_cols = 0, read_rows = 0;
        ASSERT_EQ(read_packed_bytes(input, source, read_cols, read_rows), want);
        EXPECT_EQ(read_cols, cols);
        EXPECT_EQ(read_rows, rows);
      }
    EXPECT_EQ(write_packed_bytes(grid), write_bytes(grid, 0));
  }
}

std::size_t a_kibibyte(int, int) {
  return 1024;
}

// Spare bytes after the raster, in its block, are given only where the
// input tells its length; they start on a 64-byte boundary past the raster.
TEST(Packed, SpareBytesAfterTheRasterOfAFile) {
  const std::string image = write_bytes(parse_grid("BWBWBWBWB/WBWBWBWBW/BBBBBBBBB"), 0);
  for (Source source : {Source::memory, Source::file}) {
    std::FILE* stream = open_bytes(image, source);
    int cols = 0, rows = 0;
    PackedRaster packed = pbm_readpacked(stream, &cols, &rows, a_kibibyte);
    std::fclose(stream);
    if (source == Source::memory) {
      EXPECT_EQ(packed.spare, nullptr);
      pbm_freepacked(packed);
      continue;
    }
    ASSERT_NE(packed.spare, nullptr);
    EXPECT_EQ(packed.spare - packed.bits, 64);
    std::memset(packed.spare, 0xff, 1024);  // the whole of it is the caller's
    EXPECT_EQ(packed.row(2)[1], 0x80);
    pbm_freepacked(packed);
  }
}

// Onto a raster that comes zeroed the reader leaves white areas unwritten;
// onto one that may hold anything it writes every pixel. Either way it reads
// the pixels and zeroes the gaps after wide rows: rows end to end, rows with
// a tail past the last chunk of 128 pixels, and wide rows with gaps, from a
// file and from a stream.
TEST(Read, WhiteAreasOntoZeroedAndOtherRasters) {
  struct Case {
    unsigned char filling;
    bool zeroes;
  };
  for (int cols : {256, 300, 4100}) {
    Grid grid(4, std::string(cols, 'W'));
    for (int c = 0; c < cols; c += 97) grid[1][c] = 'B';
    std::string bytes = write_bytes(grid, 0);
    for (Case c : {Case{0x00, true}, Case{0x00, false}, Case{0x01, false}, Case{0xff, false}})
      for (Source source : {Source::memory, Source::file}) {
        Raster raster;
        {
          FilledBlocks filled(c.filling, c.zeroes);
          std::FILE* stream = open_bytes(bytes, source);
          int read_cols = 0, read_rows = 0;
          raster = pbm_readpbm(stream, &read_cols, &read_rows);
          std::fclose(stream);
        }
        SCOPED_TRACE(std::to_string(cols) + " columns over " + std::to_string(c.filling));
        ASSERT_EQ(raster_grid(raster, cols, 4), grid);
        for (int r = 0; r < 4; ++r) {
          for (int col = 0; col < cols; ++col) ASSERT_LE(raster[r][col], 1);
          for (std::size_t col = cols; col < pm_rowstride(cols, 1); ++col)
            ASSERT_EQ(raster[r][col], 0);
        }
      }
  }
}

// The raster for the image, and any raster asked for: exhausted memory ends
// the run with one message.
TEST(Allocation, ExhaustedMemoryEndsTheRun) {
  bitmap_seams::AllocHook saved = bitmap_seams::alloc_hook;
  bitmap_seams::alloc_hook = [](std::size_t, std::size_t) -> void* { return nullptr; };
  std::string reading = fatal_line([] { read_bytes("P1 2 1 01"); });
  std::string allocating = fatal_line([] { pm_allocarray(3, 3, 1); });
  bitmap_seams::alloc_hook = saved;
  EXPECT_EQ(reading, "bordermask: out of memory");
  EXPECT_EQ(allocating, "bordermask: out of memory");
}

// Rows follow each other in one block with zero slack at both ends; wide
// rows start an odd number of cache lines apart.
TEST(Allocation, RowsAreEvenlySpacedInOneBlock) {
  struct Case {
    int cols;
    std::ptrdiff_t stride;
  };
  for (Case c : {Case{100, 100}, Case{4095, 4095}, Case{4096, 4160}, Case{16384, 16448},
                 Case{16385, 16448}, Case{16448, 16448}}) {
    Raster raster = pm_allocarray(c.cols, 3, 1);
    EXPECT_EQ(raster[1] - raster[0], c.stride) << c.cols;
    EXPECT_EQ(raster[2] - raster[1], c.stride) << c.cols;
    for (std::size_t i = 1; i <= raster_slack; ++i) {
      ASSERT_EQ(raster[0][-static_cast<std::ptrdiff_t>(i)], 0);
      ASSERT_EQ(raster[2][c.stride - 1 + i], 0);
    }
  }
}

TEST(Allocation, SizesThatOverflowAreRefused) {
  EXPECT_EQ(fatal_line([] { pm_allocarray(2147483647, 2147483647, 8); }),
            "bordermask: out of memory");
  EXPECT_EQ(fatal_line([] { pm_allocarray(-1, 3, 1); }), "bordermask: out of memory");
}

// Opening a FIFO waits for its writer. A signal that a handler of the
// process catches meanwhile (installed without SA_RESTART, as a caller's may
// be) interrupts the wait, and the open is tried again.
TEST(Open, RetriedAfterASignalInterruptsIt) {
  char dir[] = "/tmp/bordermask-fifo-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/ff";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  struct sigaction caught {
  }, before{};
  caught.sa_handler = [](int) {};
  sigaction(SIGUSR1, &caught, &before);
  pthread_t opener = pthread_self();
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(opener, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The writer comes late; it gives up if no reader opens the FIFO.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int fd = -1;
    while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (fd >= 0 && write(fd, "P1 1 1 0", 8) == 8) close(fd);
  });
  Image image;
  std::string line = fatal_line([&] {
    std::FILE* stream = pm_openr(path.c_str());
    Raster raster = pbm_readpbm(stream, &image.cols, &image.rows);
    pm_close(stream);
    image.pixels = raster_grid(raster, image.cols, image.rows);
  });
  writer.join();
  sigaction(SIGUSR1, &before, nullptr);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(line, "no error");
  EXPECT_EQ(format_grid(image.pixels), "W");
}

TEST(Keymatch, PrefixesOfAtLeastTwoAndDoubleDash) {
  EXPECT_TRUE(pm_keymatch("-expand", "-expand", 2));
  EXPECT_TRUE(pm_keymatch("-e", "-expand", 2));
  EXPECT_TRUE(pm_keymatch("-exp", "-expand", 2));
  EXPECT_TRUE(pm_keymatch("--expand", "-expand", 2));
  EXPECT_TRUE(pm_keymatch("-noexpand", "-noexpand", 2));
  EXPECT_FALSE(pm_keymatch("-noexpand", "-expand", 2));
  EXPECT_FALSE(pm_keymatch("-expand", "-noexpand", 2));
  EXPECT_FALSE(pm_keymatch("-", "-expand", 2));
  EXPECT_FALSE(pm_keymatch("--", "-expand", 2));
  EXPECT_FALSE(pm_keymatch("-expands", "-expand", 2));
  EXPECT_FALSE(pm_keymatch("-x", "-expand", 2));
}

}  // namespace
