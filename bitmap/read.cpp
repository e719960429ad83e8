// The PBM reader: plain P1 and raw P4, first image only, into a packed
// raster (eight pixels a byte, as P4 stores them).
//
// Input is read in large blocks into a buffer of our own, so the header and the
// plain raster are scanned byte by byte without a library call per character;
// a raw raster is read straight into the image's block. A read is whatever one
// read(2) returns, never more than the descriptor has: once the last byte of
// the image has arrived, nothing more is waited for.
//
// A regular file tells its length, so a header that promises more than the
// file holds is refused before anything is allocated, and the image's block
// is taken whole. Any other input (a pipe, a socket, a terminal) could still
// deliver what its header promises, so it is judged by what arrives: its
// packed rows are gathered in a block that grows with them. Memory then
// follows the bytes received, not the header.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bitmap/bitmap.hpp"
#include "bitmap/descriptors.hpp"
#include "bitmap/formats.hpp"
#include "bitmap/memory.hpp"
#include "bitmap/names.hpp"
#include "bitmap/pack.hpp"
#include "bitmap/seams.hpp"

namespace {

// Every run's buffer is fresh pages, each a fault and cleared by the system:
// 16 of them at 64 KiB, where 1 MiB took 256, and the extra reads of a large
// scan cost less (a batch of real pages 0.91 x, a 16384-square scan even).
constexpr std::size_t block_size = std::size_t{64} << 10;

// No address space holds the two rasters of a larger image (64 Ti pixels).
constexpr std::size_t max_pixels = std::size_t{1} << 46;

// The input, read through a buffer of our own. What follows the image is
// left for the next reader of the descriptor (a second run on a stream of
// pages): a descriptor that can seek reads in blocks and is set back at the
// end to the byte after the image; one that cannot (a pipe, a socket, a
// terminal) has its header read a byte at a time, and its raster no further
// than its last byte. A raw raster's length is known from its header. A
// plain raster with R pixels still to parse holds at least R more bytes, one
// a pixel, so a read of at most R bytes never passes its end: its reads
// shrink as its end comes near, about log2(pixels) of them more than its
// blocks.
class Input {
 public:
  explicit Input(std::FILE* stream)
      : stream_(stream),
        fd_(fileno(stream)),
        name_(pm_streamname(stream)),
        buffer_(block_size),
        seekable_(fd_ >= 0 && lseek(fd_, 0, SEEK_CUR) >= 0),
        bytewise_(fd_ >= 0 && !seekable_) {}

  const char* name() const { return name_; }
  // The file's name as it was given, or null for standard input.
  const char* given_name() const { return given_stream_name(stream_); }
  bool seekable() const { return seekable_; }

  // The header has been read: a raw raster of raw_bytes follows, or with
  // raw_bytes 0, a plain one.
  void header_read(std::size_t raw_bytes) {
    if (!bytewise_) return;
    bytewise_ = false;
    if (raw_bytes != 0) cap_ = raw_bytes - (end_ - pos_);
  }

  // A plain raster has this many pixels still to parse. Bytes that a read
  // brings in are parsed before the next read, so each read of a descriptor
  // that cannot seek is bounded by the count as it stands then.
  void pixels_left(std::size_t count) {
    if (fd_ >= 0 && !seekable_) plain_left_ = count;
  }

  // The image has been read: a descriptor that can seek is set back over
  // what was read past it.
  void leave_rest() {
    if (seekable_ && end_ != pos_) lseek(fd_, -static_cast<off_t>(end_ - pos_), SEEK_CUR);
  }

  // The next byte, or -1 at the end of the input.
  int get() {
    if (pos_ == end_ && !refill()) return -1;
    return buffer_.get()[pos_++];
  }
  int peek() {
    if (pos_ == end_ && !refill()) return -1;
    return buffer_.get()[pos_];
  }

  // The bytes buffered and not yet taken; refills when none are left. Empty
  // only at the end of the input.
  std::size_t available() {
    if (pos_ == end_) refill();
    return end_ - pos_;
  }
  const unsigned char* data() const { return buffer_.get() + pos_; }
  void take(std::size_t count) { pos_ += count; }

  // Up to count bytes of the input into out, the buffered ones first, the
  // rest by one read straight into out; 0 only at the end of the input.
  std::size_t read_some(unsigned char* out, std::size_t count) {
    if (pos_ != end_) {
      std::size_t part = std::min(count, end_ - pos_);
      std::memcpy(out, buffer_.get() + pos_, part);
      pos_ += part;
      return part;
    }
    if (fd_ >= 0) return read_descriptor(out, count);
    return std::fread(out, 1, count, stream_);
  }

  // The next count bytes, or as many as the input holds, without taking
  // them; returns how many there are.
  std::size_t look(std::size_t count) {
    while (end_ - pos_ < count) {
      std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
      std::size_t got = read_into(end_);
      if (got == 0) break;
      end_ += got;
    }
    return std::min(count, end_ - pos_);
  }

  // How many bytes the rest of the input holds, or -1 when that is unknown
  // (a pipe, a terminal, a stream with no descriptor).
  long long remaining_bytes() const {
    struct stat info;
    if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    off_t offset = lseek(fd_, 0, SEEK_CUR);
    if (offset < 0) return -1;
    return static_cast<long long>(info.st_size) - offset + static_cast<long long>(end_ - pos_);
  }

 private:
  bool refill() {
    pos_ = 0;
    end_ = read_into(0);
    if (end_ == 0 && fd_ < 0 && std::ferror(stream_))
      pm_error("%s: read error: %s", name_, std::strerror(errno));
    return end_ != 0;
  }

  // Bytes into the buffer from at on: one read of the descriptor, or of the
  // stream when it has none; 0 at the end of the input.
  std::size_t read_into(std::size_t at) {
    if (fd_ >= 0) return read_descriptor(buffer_.get() + at, block_size - at);
    return std::fread(buffer_.get() + at, 1, block_size - at, stream_);
  }

  // One read(2): what the descriptor has now, or what arrives first, and
  // never past the end of the image where that is known. A descriptor that
  // its parent made non-blocking is waited for with poll(2), and its flags
  // stay as the parent set them.
  std::size_t read_descriptor(unsigned char* out, std::size_t room) {
    std::size_t wanted = bytewise_ ? 1 : std::min({room, cap_, plain_left_});
    if (wanted == 0) return 0;
    for (;;) {
      ssize_t got = read(fd_, out, wanted);
      if (got >= 0) {
        if (cap_ != no_cap) cap_ -= static_cast<std::size_t>(got);
        return static_cast<std::size_t>(got);
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        wait_for_descriptor(fd_, POLLIN, name_);
      else if (errno != EINTR)
        pm_error("%s: read error: %s", name_, std::strerror(errno));
    }
  }

  static constexpr std::size_t no_cap = SIZE_MAX;

  std::FILE* stream_;
  int fd_;  // -1 for a stream in memory, read through stdio
  const char* name_;
  BitmapBlock buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool seekable_;
  bool bytewise_;                    // reading the header of a descriptor that cannot seek
  std::size_t cap_ = no_cap;         // the most bytes that later reads may take
  std::size_t plain_left_ = no_cap;  // a plain raster's pixels still to parse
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

// Graymaps, pixmaps and the common formats of other tools, given by mistake,
// are named, with the command that converts them.
[[noreturn]] void refuse_format(Input& in, const char* format, const char* what) {
  refuse_with_conversion(in.name(), in.given_name(), format, what);
}

// The first bytes, as many as tell whether they start another format's
// signature: one for a PBM image ('P' starts none), so that a whole image of
// a few bytes is read without waiting for more.
std::size_t look_for_signature(Input& in) {
  std::size_t seen = in.look(1);
  while (seen != 0 && seen < format_signature_bytes && other_format_undecided(in.data(), seen)) {
    std::size_t more = in.look(seen + 1);
    if (more == seen) break;
    seen = more;
  }
  return seen;
}

// Whitespace and comments before the magic number are passed over: a stream
// of pages may hold them between one image and the next, and a plain image
// read from a pipe leaves its last line's end there.
int read_magic(Input& in) {
  skip_space_and_comments(in);
  std::size_t seen = look_for_signature(in);
  if (seen == 0) pm_error("%s: empty input: not a PBM image", in.name());
  if (const char* format = other_format(in.data(), seen)) {
    char what[64];
    std::snprintf(what, sizeof what, "a %s %s, not PBM", format,
                  std::strcmp(format, "PDF") == 0 ? "document" : "image");
    refuse_format(in, format, what);
  }
  int first = in.get();
  int second = in.get();
  if (first != 'P' || second == -1) pm_error("%s: not a PBM image (bad magic number)", in.name());
  // The magic number is two bytes, then whitespace or a comment: "P13" is no
  // plain bitmap of width 3.
  int after = in.peek();
  if (after != -1 && !is_space(after) && after != '#')
    pm_error("%s: not a PBM image (bad magic number)", in.name());
  if (second == '1' || second == '4') return second;
  const char* kind = second == '2' || second == '5'   ? "a PGM graymap"
                     : second == '3' || second == '6' ? "a PPM pixmap"
                     : second == '7'                  ? "a PAM image"
                                                      : nullptr;
  if (kind == nullptr) pm_error("%s: not a PBM image (bad magic number)", in.name());
  char what[80];
  std::snprintf(what, sizeof what, "not a bitmap: %s (P%c); only PBM (P1, P4) is read", kind,
                second);
  refuse_format(in, nullptr, what);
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

[[noreturn]] void short_raster(Input& in, int row, int rows) {
  pm_error("%s: the raster ends early, in row %d of %d", in.name(), row + 1, rows);
}

// The image's size once its header has been read.
struct Shape {
  int format;  // '1' or '4'
  int cols;
  int rows;
  std::size_t row_bytes() const { return packed_row_bytes(cols); }
  std::size_t raw_bytes() const { return row_bytes() * static_cast<std::size_t>(rows); }
};

// Packed rows in a block: for a regular file, the whole raster's block at
// once (its length is known to be there); for a stream, a block that grows
// with the bytes received, to at most twice the bytes held plus its first
// size, and never past the whole raster. A block that is released outlives
// the rows (see pbm_freepacked); one that is not is given back with them,
// also when the read fails.
class PackedRows {
 public:
  // For a regular file whose block is kept, spare bytes more after the
  // raster, 64-byte aligned.
  PackedRows(std::size_t total, bool whole, bool kept, std::size_t spare)
      : total_(total), whole_(whole) {
    if (whole && kept) {
      spare_at_ = (total + 63) / 64 * 64;
      kept_ = static_cast<unsigned char*>(bitmap_alloc_pages(spare_at_ + spare));
      capacity_ = total;
    } else if (whole) {
      grow(total);
    }
  }

  ~PackedRows() { bitmap_free_pages(kept_); }
  PackedRows(const PackedRows&) = delete;
  PackedRows& operator=(const PackedRows&) = delete;

  bool whole() const { return whole_; }
  bool in_pages() const { return kept_ != nullptr; }
  unsigned char* spare() const { return kept_ != nullptr ? kept_ + spare_at_ : nullptr; }

  std::size_t size() const { return size_; }
  unsigned char* data() const { return kept_ != nullptr ? kept_ : grown_.get(); }

  // Room for count more bytes, which commit then keeps.
  unsigned char* room(std::size_t count) {
    if (capacity_ - size_ < count) grow(size_ + count);
    return data() + size_;
  }
  void commit(std::size_t count) { size_ += count; }

  // The block, no longer owned: its caller gives it back, or keeps it.
  unsigned char* release() {
    if (kept_ == nullptr) return grown_.release();
    unsigned char* block = kept_;
    kept_ = nullptr;
    return block;
  }

 private:
  static constexpr std::size_t first_size = std::size_t{64} << 10;

  void grow(std::size_t needed) {
    std::size_t doubled = std::min(total_, std::max(first_size, 2 * capacity_));
    capacity_ = std::max(needed, doubled);
    grown_.resize(capacity_);
  }

  std::size_t total_;
  bool whole_;
  unsigned char* kept_ = nullptr;  // a file's block, from bitmap_alloc_pages
  std::size_t spare_at_ = 0;
  BitmapBlock grown_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Packs the parsed pixels into P4 rows: each row is parsed into a row of
// one byte a pixel and packed whole, the last byte padded with 0.
struct PackingRows {
  PackedRows& packed;
  const Shape& shape;
  BitmapBlock row{static_cast<std::size_t>(shape.cols)};
  void start(int) {}
  void put(int col, Pixel value) { row.get()[col] = value; }
  void finish() {
    pack_row(row.get(), shape.cols, packed.room(shape.row_bytes()));
    packed.commit(shape.row_bytes());
  }
};

// The raw raster, read straight into the packed rows: a block at a time,
// stopping at its last byte.
void read_raw(Input& in, PackedRows& packed, const Shape& shape) {
  const std::size_t total = shape.raw_bytes();
  while (packed.size() < total) {
    // A file's raster in one read; a stream's a block at a time, so that
    // its rows' block grows only with the bytes received.
    std::size_t left = total - packed.size();
    std::size_t part = packed.whole() ? left : std::min(block_size, left);
    std::size_t got = in.read_some(packed.room(part), part);
    if (got == 0) short_raster(in, static_cast<int>(packed.size() / shape.row_bytes()), shape.rows);
    packed.commit(got);
  }
}

// A raw row's padding bits may hold anything; the packed raster's are 0.
void clear_padding(unsigned char* bits, const Shape& shape) {
  if (shape.cols % 8 == 0) return;
  const unsigned char keep = packed_last_byte_bits(shape.cols);
  const std::size_t row_bytes = shape.row_bytes();
  unsigned char* last = bits + row_bytes - 1;
  for (int row = 0; row < shape.rows; ++row, last += row_bytes) *last &= keep;
}

[[noreturn]] void bad_plain_character(Input& in, int c, int row, int col) {
  if (c >= 0x21 && c < 0x7f)
    pm_error("%s: bad character '%c' in the plain raster, at row %d, column %d", in.name(), c,
             row + 1, col + 1);
  pm_error("%s: bad byte 0x%02x in the plain raster, at row %d, column %d", in.name(), c, row + 1,
           col + 1);
}

// The pixels from (row, col) to the end of the raster.
std::size_t pixels_after(int row, int col, int cols, int rows) {
  return static_cast<std::size_t>(rows - row) * static_cast<std::size_t>(cols) -
         static_cast<std::size_t>(col);
}

template <class Rows>
void read_plain(Input& in, Rows& out, int cols, int rows) {
  int row = 0;
  int col = 0;
  out.start(0);
  while (row < rows) {
    in.pixels_left(pixels_after(row, col, cols, rows));
    std::size_t have = in.available();
    if (have == 0) short_raster(in, row, rows);
    const unsigned char* bytes = in.data();
    std::size_t i = 0;
    for (; i < have && row < rows && bytes[i] != '#'; ++i) {
      unsigned char c = bytes[i];
      if (c == '0' || c == '1') {
        out.put(col, c - '0');
        if (++col == cols) {
          out.finish();
          col = 0;
          if (++row < rows) out.start(row);
        }
      } else if (!is_space(c)) {
        bad_plain_character(in, c, row, col);
      }
    }
    in.take(i);
    if (i < have && row < rows) {
      in.pixels_left(pixels_after(row, col, cols, rows));
      skip_comment(in);
    }
  }
}

// A regular file's length is checked against the header before anything is
// allocated.
void check_length(Input& in, const Shape& shape, long long remaining) {
  std::size_t pixels = static_cast<std::size_t>(shape.cols) * static_cast<std::size_t>(shape.rows);
  std::size_t needed = shape.format == '4' ? shape.raw_bytes() : pixels;
  if (static_cast<unsigned long long>(remaining) < needed)
    pm_error("%s: the raster ends early: %zu %s needed, %lld there", in.name(), needed,
             needed == 1 ? "byte" : "bytes", remaining);
}

// The raster, packed into rows.
void read_raster(Input& in, PackedRows& packed, const Shape& shape) {
  if (shape.format == '4') {
    read_raw(in, packed, shape);
    clear_padding(packed.data(), shape);
  } else {
    PackingRows rows{packed, shape};
    read_plain(in, rows, shape.cols, shape.rows);
  }
}

// The whitespace and comments after a plain raster's last pixel (its last
// line's end, a note on its last row) belong to it, so that the next image of
// the input starts with its magic number. Only an input that can seek is read
// past the raster for them: there no read waits. Elsewhere the next run
// passes over them before its magic number.
void take_line_ends(Input& in) {
  skip_space_and_comments(in);
}

// A named file has no next run: an image after the first would be lost
// without a word. Only a regular file is looked at (the caller knows one by
// its length), where reading on never waits; the first is masked all the
// same.
void warn_of_more_images(Input& in) {
  if (in.given_name() == nullptr) return;
  skip_space_and_comments(in);
  if (in.peek() != -1)
    pm_message("%s: more images follow the first; only the first is masked", in.name());
}

// No address space holds the rasters of an image past max_pixels, whatever
// the input: a file or a stream that asks for one is refused before
// anything is allocated or gathered.
void check_size(Input& in, const Shape& shape) {
  if (static_cast<std::size_t>(shape.rows) > max_pixels / static_cast<std::size_t>(shape.cols))
    pm_error("%s: an image of %d x %d pixels is too large to hold in memory", in.name(), shape.cols,
             shape.rows);
}

// The byte raster of pbm_readpbm, and whether its pixels and gaps are 0
// already, as the default allocator's are (see alloc.cpp).
struct Image {
  Raster rows;
  bool zeroed;
};

// The bytes between the end of a wide row of the image and the next row (or
// the slack after the last) are zeroed as the row is written, on the pages
// that the row has just touched, unless they are 0 already: word loops over
// the rows may read a few of them and mask them off, and must not read bytes
// that were never written.
void clear_gap(Pixel* row, int cols, std::size_t gap, const Image& image) {
  if (gap != 0 && !image.zeroed) std::memset(row + cols, 0, gap);
}

// Unpacks cols pixels into a row of the image, leaving runs of white pixels
// unwritten where the image is 0 already.
void unpack_into(const unsigned char* packed, Pixel* row, int cols, const Image& image) {
  if (image.zeroed)
    unpack_row_onto_zeros(packed, row, cols);
  else
    unpack_row(packed, row, cols);
}

// Unpacks the packed rows into a new raster. Rows of a whole number of bytes
// that lie end to end (narrow rows) are one run of pixels on both sides,
// unpacked a block at a time rather than a row at a time: an 8-wide page of
// 50 million rows would pay a call for every row.
Raster unpack_image(const unsigned char* packed, const Shape& shape) {
  const Image image{pm_allocarray(shape.cols, shape.rows, 1), bitmap_seams::alloc_zeroes};
  const std::size_t gap = pm_rowstride(shape.cols, 1) - static_cast<std::size_t>(shape.cols);
  if (gap == 0 && shape.cols % 8 == 0) {
    int per_call = INT_MAX / shape.cols;
    for (int done = 0; done < shape.rows; done += per_call) {
      int rows = std::min(per_call, shape.rows - done);
      unpack_into(packed + static_cast<std::size_t>(done) * shape.row_bytes(), image.rows[done],
                  shape.cols * rows, image);
    }
    return image.rows;
  }
  for (int row = 0; row < shape.rows; ++row, packed += shape.row_bytes()) {
    unpack_into(packed, image.rows[row], shape.cols, image);
    clear_gap(image.rows[row], shape.cols, gap, image);
  }
  return image.rows;
}

}  // namespace

namespace {

// Reads the image into packed rows, taken whole for a regular file (with
// spare bytes after them where spare_bytes is given and the block is kept)
// and grown for a stream, and returns done(rows, shape) while they live.
template <class Done>
auto read_image(std::FILE* stream, int* cols, int* rows, SpareBytes spare_bytes, bool kept,
                Done done) {
  // The slot of a closed standard input is held by /dev/null, which would
  // read as an empty image.
  if (stream == stdin && pm_stdin_was_closed())
    pm_error("%s: %s", pm_streamname(stream), std::strerror(EBADF));
  Input in(stream);
  Shape shape;
  shape.format = read_magic(in);
  shape.cols = read_dimension(in, "width");
  shape.rows = read_dimension(in, "height");
  // The header ends with one whitespace character; a plain raster may follow
  // it with more whitespace or a comment.
  int end = in.peek();
  if (is_space(end))
    in.take(1);
  else if (shape.format == '4' && end == -1)
    short_raster(in, 0, shape.rows);
  else if (shape.format == '4')
    pm_error("%s: bad header: no whitespace after the height", in.name());
  check_size(in, shape);
  in.header_read(shape.format == '4' ? shape.raw_bytes() : 0);
  long long remaining = in.remaining_bytes();
  const bool whole = remaining >= 0;
  if (whole) check_length(in, shape, remaining);
  const std::size_t spare = whole && kept && spare_bytes ? spare_bytes(shape.cols, shape.rows) : 0;
  PackedRows packed(shape.raw_bytes(), whole, kept, spare);
  read_raster(in, packed, shape);
  if (shape.format == '1' && in.seekable()) take_line_ends(in);
  if (whole) warn_of_more_images(in);
  in.leave_rest();
  *cols = shape.cols;
  *rows = shape.rows;
  return done(packed, shape);
}

}  // namespace

PackedRaster pbm_readpacked(std::FILE* stream, int* cols, int* rows, SpareBytes spare_bytes) {
  return read_image(stream, cols, rows, spare_bytes, true,
                    [](PackedRows& packed, const Shape& shape) {
                      unsigned char* spare = packed.spare();
                      bool pages = packed.in_pages();
                      return PackedRaster{packed.release(), shape.row_bytes(), spare, pages};
                    });
}

Raster pbm_readpbm(std::FILE* stream, int* cols, int* rows) {
  return read_image(stream, cols, rows, nullptr, false, [](PackedRows& packed, const Shape& shape) {
    return unpack_image(packed.data(), shape);
  });
}

void pbm_freepacked(const PackedRaster& image) {
  if (image.pages)
    bitmap_free_pages(image.bits);
  else
    bitmap_free(image.bits);
}
