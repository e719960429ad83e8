// Opening and closing streams, and the names that messages give them.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bitmap/bitmap.hpp"

namespace {

// The one file a run opens; its name is kept for the reader's messages.
std::FILE* named_stream = nullptr;
std::string stream_name;

}  // namespace

const char* pm_streamname(std::FILE* stream) {
  if (stream == stdin) return "standard input";
  if (stream == stdout) return "standard output";
  if (stream == named_stream) return stream_name.c_str();
  return "stream";
}

std::FILE* pm_openr(const char* name) {
  if (std::strcmp(name, "-") == 0) return stdin;
  std::FILE* stream = std::fopen(name, "rb");
  if (stream == nullptr) pm_error("%s: %s", name, std::strerror(errno));
  struct stat info;
  if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(stream);
    pm_error("%s: %s", name, std::strerror(EISDIR));
  }
  named_stream = stream;
  stream_name = name;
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
