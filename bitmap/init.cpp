// The library's start-up: the program name, the standard descriptors, and
// the two options every program of the library answers, --version and --help.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.hpp"
#include "bitmap/descriptors.hpp"
#include "bitmap/memory.hpp"
#include "bitmap/names.hpp"

#ifndef BORDERMASK_VERSION
#define BORDERMASK_VERSION "unknown"
#endif

namespace {

// The base name of argv[0]. An empty one ("" or "dir/") says nothing, and one
// longer than any file name cannot be a program's: the default stays for both.
void take_program_name(const char* argv0) {
  const char* slash = std::strrchr(argv0, '/');
  const char* base = slash != nullptr ? slash + 1 : argv0;
  if (base[0] != '\0' && std::strlen(base) < 256) set_program_name(printable_name(base), base);
}

// Prints the text on standard output and ends the run with status 0, once
// the text is really written.
[[noreturn]] void print_and_end(const char* text) {
  write_text(stdout, text);
  pm_close(stdout);
  std::exit(0);
}

// The text of a printf format, in a block that lives until the process ends
// (held here, so that a leak checker knows it is not lost).
const char* answer = nullptr;
const char* formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* formatted(const char* format, ...) {
  va_list args, measure;
  va_start(args, format);
  va_copy(measure, args);
  std::size_t length = static_cast<std::size_t>(std::vsnprintf(nullptr, 0, format, measure));
  va_end(measure);
  auto* text = static_cast<char*>(bitmap_alloc(length + 1));
  std::vsnprintf(text, length + 1, format, args);
  va_end(args);
  return answer = text;
}

void answer_library_option(const char* arg) {
  if (std::strcmp(arg, "--version") == 0)
    print_and_end(formatted("%s %s\n", pm_about.name, BORDERMASK_VERSION));
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
    print_and_end(formatted("usage: %s %s\n%s", pm_progname(), pm_about.usage, pm_about.help));
}

}  // namespace

void pbm_init(int* argc, char** argv) {
  hold_standard_descriptors();
  // An empty argument vector (argc 0, which some systems' execve allows)
  // reads as a command line without arguments: standard input, no option.
  if (*argc < 1 || argv[0] == nullptr) {
    *argc = 1;
    return;
  }
  take_program_name(argv[0]);
  if (*argc >= 2) answer_library_option(argv[1]);
}
