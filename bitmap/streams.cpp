// Opening and closing streams, and the names that messages give them.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bitmap/bitmap.hpp"
#include "bitmap/names.hpp"

namespace {

// The one file a run opens; its name is kept for the reader's messages.
std::FILE* named_stream = nullptr;
const char* stream_name = "";

}  // namespace

const char* pm_streamname(std::FILE* stream) {
  if (stream == stdin) return "standard input";
  if (stream == stdout) return "standard output";
  if (stream == named_stream) return stream_name;
  return "stream";
}

std::FILE* pm_openr(const char* name) {
  if (std::strcmp(name, "-") == 0) return stdin;
  const char* printed = printable_name(name);
  std::FILE* stream = std::fopen(name, "rb");
  // The system's reason blames the file, except when memory ran out.
  if (stream == nullptr && errno == ENOMEM) pm_error("out of memory");
  if (stream == nullptr) pm_error("%s: %s", printed, std::strerror(errno));
  struct stat info;
  if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(stream);
    pm_error("%s: %s", printed, std::strerror(EISDIR));
  }
  named_stream = stream;
  stream_name = printed;
  return stream;
}

void pm_close(std::FILE* stream) {
  // A read stream has nothing left to lose: the reader has met any error.
  if (stream == stdin || stream == named_stream) {
    std::fclose(stream);
    named_stream = nullptr;
    return;
  }
  // An output stream is only written once its buffer has reached the
  // descriptor and the close has succeeded.
  const char* name = pm_streamname(stream);
  errno = 0;
  bool failed = std::fflush(stream) != 0 || std::ferror(stream) != 0;
  int reason = errno;
  if (std::fclose(stream) != 0 && !failed) {
    failed = true;
    reason = errno;
  }
  if (failed) pm_error("%s: %s", name, reason != 0 ? std::strerror(reason) : "write error");
}
