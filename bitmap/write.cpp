// The PBM writer: raw P4 by default, plain P1 on request.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bitmap/bitmap.hpp"
#include "bitmap/descriptors.hpp"
#include "bitmap/memory.hpp"
#include "bitmap/pack.hpp"

namespace {

// The same size as the reader's block, for the same reason (see read.cpp).
constexpr std::size_t block_size = std::size_t{64} << 10;
constexpr int plain_line = 70;

// Collects output in a large block and hands it to the stream a block at a
// time; a write that fails ends the run at once, naming the stream.
class Output {
 public:
  // A stream with a descriptor is written with write(2), past the stream's
  // own buffer, which is flushed first so that the bytes keep their order.
  explicit Output(std::FILE* stream)
      : stream_(stream), fd_(std::fflush(stream) == 0 ? fileno(stream) : -1), buffer_(block_size) {}

  // Room for at least count bytes, flushing first when needed.
  unsigned char* room(std::size_t count) {
    if (block_size - used_ < count) flush();
    return buffer_.get() + used_;
  }
  void commit(std::size_t count) { used_ += count; }

  // Copies count bytes out, a block at a time.
  void put(const char* bytes, std::size_t count) {
    for (std::size_t part; count != 0; count -= part, bytes += part) {
      part = std::min(count, block_size);
      std::memcpy(room(part), bytes, part);
      commit(part);
    }
  }

  void flush() {
    if (used_ != 0 && fd_ >= 0)
      write_descriptor();
    else if (used_ != 0 && std::fwrite(buffer_.get(), 1, used_, stream_) != used_)
      pm_error("%s: %s", pm_streamname(stream_), std::strerror(errno));
    used_ = 0;
  }

 private:
  // The whole buffer, however many writes it takes; a descriptor that its
  // parent made non-blocking is waited for with poll(2).
  void write_descriptor() {
    const unsigned char* bytes = buffer_.get();
    std::size_t left = used_;
    while (left != 0) {
      ssize_t done = write(fd_, bytes, left);
      if (done >= 0) {
        bytes += done, left -= static_cast<std::size_t>(done);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        wait_for_descriptor(fd_, POLLOUT, pm_streamname(stream_));
      } else if (errno != EINTR) {
        pm_error("%s: %s", pm_streamname(stream_), std::strerror(errno));
      }
    }
  }

  std::FILE* stream_;
  int fd_;  // -1 for a stream in memory, written through stdio
  BitmapBlock buffer_;
  std::size_t used_ = 0;
};

// Narrow rows of a whole number of bytes lie end to end (see pm_allocarray),
// and so do their packed forms: they are packed a block at a time rather than
// a row at a time, which an 8-wide page of 50 million rows would pay a call
// for.
bool packs_in_blocks(int cols) {
  return cols % 8 == 0 && pm_rowstride(cols, 1) == static_cast<std::size_t>(cols);
}

// A raster's rows packed for pbm_writepacked; narrow rows that lie end to
// end in one call for all of them.
struct RasterRows {
  Raster raster;
  int cols;
};

void pack_raster_rows(void* context, int first, int count, unsigned char* out) {
  const auto& rows = *static_cast<const RasterRows*>(context);
  if (packs_in_blocks(rows.cols)) return pack_row(rows.raster[first], rows.cols * count, out);
  const std::size_t row_bytes = packed_row_bytes(rows.cols);
  for (int row = first; row < first + count; ++row, out += row_bytes)
    pack_row(rows.raster[row], rows.cols, out);
}

void write_plain(Output& out, Raster raster, int cols, int rows) {
  for (int row = 0; row < rows; ++row) {
    for (int col = 0, count = 0; col < cols; col += count) {
      count = std::min(plain_line, cols - col);
      unsigned char* text = out.room(count + 1);
      for (int i = 0; i < count; ++i) text[i] = '0' + (raster[row][col + i] & 1);
      text[count] = '\n';
      out.commit(count + 1);
    }
  }
}

}  // namespace

void write_text(std::FILE* stream, const char* text) {
  Output out(stream);
  out.put(text, std::strlen(text));
  out.flush();
}

void pbm_writepacked(std::FILE* stream, int cols, int rows, PackedRowMaker make_rows,
                     void* context) {
  Output out(stream);
  char header[64];
  int length = std::snprintf(header, sizeof header, "P4\n%d %d\n", cols, rows);
  out.put(header, static_cast<std::size_t>(length));
  const std::size_t row_bytes = packed_row_bytes(cols);
  constexpr std::size_t spare = 8;
  if (row_bytes + spare > block_size) {
    // A row longer than the block is made in a buffer of its own.
    BitmapBlock row(row_bytes + spare);
    for (int r = 0; r < rows; ++r) {
      make_rows(context, r, 1, row.get());
      out.put(reinterpret_cast<const char*>(row.get()), row_bytes);
    }
  } else {
    // As many rows at a time as fit the block: an 8-wide page of 50 million
    // rows would otherwise pay a call for every row.
    const int per_block = static_cast<int>((block_size - spare) / row_bytes);
    for (int r = 0; r < rows; r += per_block) {
      const int count = std::min(per_block, rows - r);
      const std::size_t bytes = row_bytes * static_cast<std::size_t>(count);
      make_rows(context, r, count, out.room(bytes + spare));
      out.commit(bytes);
    }
  }
  out.flush();
}

void pbm_writepbm(std::FILE* stream, Raster raster, int cols, int rows, int plain) {
  if (!plain) {
    RasterRows packed{raster, cols};
    return pbm_writepacked(stream, cols, rows, pack_raster_rows, &packed);
  }
  Output out(stream);
  char header[64];
  int length = std::snprintf(header, sizeof header, "P1\n%d %d\n", cols, rows);
  out.put(header, static_cast<std::size_t>(length));
  write_plain(out, raster, cols, rows);
  out.flush();
}
