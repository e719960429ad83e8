// Program name, fatal errors and the usage line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.hpp"
#include "bitmap/memory.hpp"
#include "bitmap/names.hpp"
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

bool needs_escape(unsigned char byte) {
  return byte < 0x20 || byte == 0x7f;
}

// The line a fatal error prints: the lead ("bordermask: ", "usage: ..."),
// then the formatted message. It is built on the stack when it fits, and in
// a block from the allocator when it does not (a long file name); if even
// that fails, it is cut to the stack buffer rather than lost.
class Line {
 public:
  Line(const char* lead, const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    std::size_t bytes = std::strlen(lead) + std::vsnprintf(nullptr, 0, format, measure) + 1;
    va_end(measure);
    text_ = stack_;
    if (bytes > sizeof stack_) {
      heap_ = static_cast<char*>(bitmap_seams::alloc_hook(1, bytes));
      text_ = heap_ != nullptr ? heap_ : stack_;
      if (heap_ == nullptr) bytes = sizeof stack_;
    }
    int written = std::snprintf(text_, bytes, "%s", lead);
    if (static_cast<std::size_t>(written) < bytes)
      std::vsnprintf(text_ + written, bytes - written, format, args);
  }
  ~Line() { bitmap_free(heap_); }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  const char* text() const { return text_; }

 private:
  char stack_[1024];
  char* heap_ = nullptr;
  char* text_;
};

// Hands the line to the fatal hook and ends the process.
[[noreturn]] void end_run(const char* lead, const char* format, va_list args) {
  {
    Line line(lead, format, args);
    bitmap_seams::fatal_hook(line.text());
  }
  std::exit(1);
}

[[noreturn]] void end_with(const char* lead, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void end_with(const char* lead, const char* format, ...) {
  va_list args;
  va_start(args, format);
  end_run(lead, format, args);
}

// "<first><progname><second>": the lead of a line.
struct Lead {
  char text[1024];
  Lead(const char* first, const char* second) {
    std::snprintf(text, sizeof text, "%s%s%s", first, progname, second);
  }
};

}  // namespace

namespace bitmap_seams {

void print_and_exit(const char* line) {
  std::fprintf(stderr, "%s\n", line);
  std::exit(1);
}

FatalHook fatal_hook = print_and_exit;

}  // namespace bitmap_seams

void pbm_init(int* argc, char** argv) {
  hold_standard_descriptors();
  if (*argc < 1 || argv[0] == nullptr) return;
  const char* slash = std::strrchr(argv[0], '/');
  const char* base = slash != nullptr ? slash + 1 : argv[0];
  // An empty base name ("" or "dir/") says nothing, and one longer than any
  // file name cannot be a program's: the default stays for both.
  if (base[0] != '\0' && std::strlen(base) < 256) progname = printable_name(base);
}

const char* pm_progname() {
  return progname;
}

const char* printable_name(const char* name) {
  std::size_t length = 0;
  for (const char* c = name; *c != '\0'; ++c)
    length += needs_escape(static_cast<unsigned char>(*c)) ? 4 : 1;
  if (length == std::strlen(name)) return name;
  char* text = static_cast<char*>(bitmap_alloc(length + 1));
  char* out = text;
  for (const char* c = name; *c != '\0'; ++c) {
    unsigned char byte = static_cast<unsigned char>(*c);
    if (!needs_escape(byte))
      *out++ = *c;
    else if (byte == '\n' || byte == '\t' || byte == '\r')
      out += std::snprintf(out, 3, "\\%c", byte == '\n' ? 'n' : byte == '\t' ? 't' : 'r');
    else
      out += std::snprintf(out, 5, "\\x%02x", byte);
  }
  *out = '\0';
  return text;
}

void pm_error(const char* format, ...) {
  Lead lead("", ": ");
  va_list args;
  va_start(args, format);
  end_run(lead.text, format, args);
}

void pm_usage(const char* usage) {
  Lead lead("usage: ", " ");
  end_with(lead.text, "%s", usage);
}
