// Program name, fatal errors and the usage line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.hpp"
#include "bitmap/seams.hpp"

namespace {

const char* progname = "bordermask";

// A closed standard descriptor would be handed to the next file opened, so a
// run with standard output closed would write into its own input. Holding the
// slot with /dev/null opened read-only keeps descriptors 0 to 2 taken; writes
// to it still fail, so a closed standard output is reported, never ignored.
void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      int held = open("/dev/null", O_RDONLY);
      if (held != -1 && held != fd) close(held);
    }
  }
}

}  // namespace

namespace bitmap_seams {

void print_and_exit(const char* line) {
  std::fprintf(stderr, "%s\n", line);
  std::exit(1);
}

FatalHook fatal_hook = print_and_exit;

}  // namespace bitmap_seams

void pbm_init(int* argc, char** argv) {
  if (*argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
    const char* slash = std::strrchr(argv[0], '/');
    progname = slash != nullptr ? slash + 1 : argv[0];
  }
  hold_standard_descriptors();
}

const char* pm_progname() {
  return progname;
}

void pm_error(const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  char line[1200];
  std::snprintf(line, sizeof line, "%s: %s", progname, message);
  bitmap_seams::fatal_hook(line);
  std::exit(1);
}

void pm_usage(const char* usage) {
  char line[1200];
  std::snprintf(line, sizeof line, "usage: %s %s", progname, usage);
  bitmap_seams::fatal_hook(line);
  std::exit(1);
}
