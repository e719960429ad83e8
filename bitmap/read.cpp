// The PBM reader: plain P1 and raw P4, first image only.
//
// Input is read in large blocks into a buffer of our own, so the header and the
// plain raster are scanned byte by byte without a library call per character,
// and raw rows are unpacked eight pixels at a time through a table.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bitmap/bitmap.hpp"
#include "bitmap/pack.hpp"

namespace {

constexpr std::size_t block_size = std::size_t{1} << 20;

// No address space holds the two rasters of a larger image (64 Ti pixels),
// so such a header is refused before anything is allocated.
constexpr std::size_t max_pixels = std::size_t{1} << 46;

class Input {
 public:
  explicit Input(std::FILE* stream)
      : stream_(stream), name_(pm_streamname(stream)), buffer_(new unsigned char[block_size]) {}

  const char* name() const { return name_; }

  // The next byte, or -1 at the end of the input.
  int get() {
    if (pos_ == end_ && !refill()) return -1;
    return buffer_[pos_++];
  }
  int peek() {
    if (pos_ == end_ && !refill()) return -1;
    return buffer_[pos_];
  }

  // The bytes buffered and not yet taken; refills when none are left. Empty
  // only at the end of the input.
  std::size_t available() {
    if (pos_ == end_) refill();
    return end_ - pos_;
  }
  const unsigned char* data() const { return buffer_.get() + pos_; }
  void take(std::size_t count) { pos_ += count; }

  // How many bytes the rest of the input holds, or -1 when that is unknown
  // (a pipe, a terminal).
  long long remaining_bytes() const {
    struct stat info;
    if (fstat(fileno(stream_), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    long long offset = ftello(stream_);
    if (offset < 0) return -1;
    return static_cast<long long>(info.st_size) - offset + static_cast<long long>(end_ - pos_);
  }

 private:
  bool refill() {
    pos_ = 0;
    end_ = std::fread(buffer_.get(), 1, block_size, stream_);
    if (end_ == 0 && std::ferror(stream_))
      pm_error("%s: read error: %s", name_, std::strerror(errno));
    return end_ != 0;
  }

  std::FILE* stream_;
  const char* name_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips a comment, from its '#' to the next CR or LF; the line end stays in
// the input.
void skip_comment(Input& in) {
  in.take(1);
  for (int c = in.peek(); c != -1 && c != '\n' && c != '\r'; c = in.peek()) in.take(1);
}

void skip_space_and_comments(Input& in) {
  for (int c = in.peek(); c != -1; c = in.peek()) {
    if (c == '#') {
      skip_comment(in);
    } else if (is_space(c)) {
      in.take(1);
    } else {
      return;
    }
  }
}

int read_magic(Input& in) {
  int first = in.get();
  if (first == -1) pm_error("%s: empty input: not a PBM image", in.name());
  int second = in.get();
  if (first != 'P' || second == -1) pm_error("%s: not a PBM image (bad magic number)", in.name());
  // The magic number is two bytes, then whitespace or a comment: "P13" is no
  // plain bitmap of width 3.
  int after = in.peek();
  if (after != -1 && !is_space(after) && after != '#')
    pm_error("%s: not a PBM image (bad magic number)", in.name());
  switch (second) {
    case '1':
    case '4':
      return second;
    case '2':
    case '5':
      pm_error("%s: not a bitmap: a PGM graymap (P%c); only PBM (P1, P4) is read", in.name(),
               second);
    case '3':
    case '6':
      pm_error("%s: not a bitmap: a PPM pixmap (P%c); only PBM (P1, P4) is read", in.name(),
               second);
    case '7':
      pm_error("%s: not a bitmap: a PAM image (P7); only PBM (P1, P4) is read", in.name());
    default:
      pm_error("%s: not a PBM image (bad magic number)", in.name());
  }
}

// A dimension: digits only, at least 1, at most INT_MAX, and followed by
// whitespace or a comment, never by a sign, a point or a letter.
int read_dimension(Input& in, const char* what) {
  skip_space_and_comments(in);
  int c = in.peek();
  if (c < '0' || c > '9')
    pm_error("%s: bad header: the %s is missing or not a number", in.name(), what);
  long long value = 0;
  for (; c >= '0' && c <= '9'; c = in.peek()) {
    value = value * 10 + (c - '0');
    if (value > INT_MAX) pm_error("%s: bad header: the %s is too large", in.name(), what);
    in.take(1);
  }
  if (c != -1 && !is_space(c) && c != '#')
    pm_error("%s: bad header: the %s is not a number", in.name(), what);
  if (value == 0) pm_error("%s: bad header: the %s is 0", in.name(), what);
  return static_cast<int>(value);
}

// Fails early, before anything is allocated, when a regular file is too short
// to hold the raster its header promises.
void check_length(Input& in, std::size_t needed) {
  long long remaining = in.remaining_bytes();
  if (remaining >= 0 && static_cast<unsigned long long>(remaining) < needed)
    pm_error("%s: the raster ends early: %zu bytes needed, %lld there", in.name(), needed,
             remaining);
}

[[noreturn]] void short_raster(Input& in, int row, int rows) {
  pm_error("%s: the raster ends early, in row %d of %d", in.name(), row + 1, rows);
}

void read_raw(Input& in, Raster image, int cols, int rows) {
  std::size_t row_bytes = (static_cast<std::size_t>(cols) + 7) / 8;
  std::unique_ptr<unsigned char[]> straddle;
  for (int row = 0; row < rows; ++row) {
    std::size_t have = in.available();
    if (have >= row_bytes) {
      unpack_row(in.data(), image[row], cols);
      in.take(row_bytes);
      continue;
    }
    // A row split between two blocks is gathered first.
    if (!straddle) straddle.reset(new unsigned char[row_bytes]);
    std::size_t got = 0;
    while (got < row_bytes) {
      std::size_t part = std::min(in.available(), row_bytes - got);
      if (part == 0) short_raster(in, row, rows);
      std::memcpy(straddle.get() + got, in.data(), part);
      in.take(part);
      got += part;
    }
    unpack_row(straddle.get(), image[row], cols);
  }
}

[[noreturn]] void bad_plain_character(Input& in, int c, int row, int col) {
  if (c >= 0x21 && c < 0x7f)
    pm_error("%s: bad character '%c' in the plain raster, at row %d, column %d", in.name(), c,
             row + 1, col + 1);
  pm_error("%s: bad byte 0x%02x in the plain raster, at row %d, column %d", in.name(), c, row + 1,
           col + 1);
}

void read_plain(Input& in, Raster image, int cols, int rows) {
  int row = 0;
  int col = 0;
  Pixel* out = image[0];
  while (row < rows) {
    std::size_t have = in.available();
    if (have == 0) short_raster(in, row, rows);
    const unsigned char* bytes = in.data();
    std::size_t i = 0;
    for (; i < have && row < rows && bytes[i] != '#'; ++i) {
      unsigned char c = bytes[i];
      if (c == '0' || c == '1') {
        out[col] = c - '0';
        if (++col == cols) {
          col = 0;
          if (++row < rows) out = image[row];
        }
      } else if (!is_space(c)) {
        bad_plain_character(in, c, row, col);
      }
    }
    in.take(i);
    if (i < have && row < rows) skip_comment(in);
  }
}

}  // namespace

Raster pbm_readpbm(std::FILE* stream, int* cols, int* rows) {
  Input in(stream);
  int format = read_magic(in);
  int width = read_dimension(in, "width");
  int height = read_dimension(in, "height");
  // The header ends with one whitespace character; a plain raster may follow
  // it with more whitespace or a comment.
  int end = in.peek();
  if (is_space(end))
    in.take(1);
  else if (format == '4' && end == -1)
    short_raster(in, 0, height);
  else if (format == '4')
    pm_error("%s: bad header: no whitespace after the height", in.name());
  std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (static_cast<std::size_t>(height) > max_pixels / static_cast<std::size_t>(width))
    pm_error("%s: an image of %d x %d pixels is too large to hold in memory", in.name(), width,
             height);
  std::size_t raw_bytes = (static_cast<std::size_t>(width) + 7) / 8 * height;
  check_length(in, format == '4' ? raw_bytes : pixels);
  Raster image = pm_allocarray(width, height, 1);
  if (format == '4')
    read_raw(in, image, width, height);
  else
    read_plain(in, image, width, height);
  *cols = width;
  *rows = height;
  return image;
}
