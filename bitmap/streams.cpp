// Opening and closing streams, and the names that messages give them.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bitmap/bitmap.hpp"
#include "bitmap/descriptors.hpp"
#include "bitmap/names.hpp"

namespace {

// The one file a run opens; its name is kept for the reader's messages.
std::FILE* named_stream = nullptr;
const char* stream_name = "";
const char* given_name = nullptr;

bool input_was_closed = false;

}  // namespace

// A closed standard descriptor would be handed to the next file opened, so a
// run with standard output closed would write into its own input. The slot
// is held with /dev/null instead; the reader asks whether standard input was
// closed, so that it reports that instead of reading an empty image.
void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      if (fd == 0) input_was_closed = true;
      int held = open("/dev/null", O_RDONLY);
      if (held != -1 && held != fd) close(held);
    }
  }
}

bool pm_stdin_was_closed() {
  return input_was_closed;
}

const char* pm_streamname(std::FILE* stream) {
  if (stream == stdin) return "standard input";
  if (stream == stdout) return "standard output";
  if (stream == named_stream) return stream_name;
  return "stream";
}

const char* given_stream_name(std::FILE* stream) {
  return stream != nullptr && stream == named_stream ? given_name : nullptr;
}

std::FILE* pm_openr(const char* name, const char* missing_hint) {
  if (std::strcmp(name, "-") == 0) return stdin;
  const char* printed = printable_name(name);
  // A FIFO waits in open(2) for its writer, and a signal handler of the
  // process (a test's, a library caller's) can interrupt that wait.
  std::FILE* stream;
  do stream = std::fopen(name, "rb");
  while (stream == nullptr && errno == EINTR);
  // The system's reason blames the file, except when memory ran out.
  if (stream == nullptr && errno == ENOMEM) pm_error("out of memory");
  if (stream == nullptr && errno == ENOENT && missing_hint != nullptr)
    pm_error("%s: %s\n%s: %s", printed, std::strerror(errno), pm_progname(), missing_hint);
  if (stream == nullptr) pm_error("%s: %s", printed, std::strerror(errno));
  struct stat info;
  if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(stream);
    pm_error("%s: %s", printed, std::strerror(EISDIR));
  }
  named_stream = stream;
  stream_name = printed;
  given_name = name;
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

void wait_for_descriptor(int fd, short events, const char* name) {
  pollfd watched{fd, events, 0};
  while (poll(&watched, 1, -1) < 0)
    if (errno != EINTR) pm_error("%s: %s", name, std::strerror(errno));
}
