// Program name, fatal errors and the usage line.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.hpp"
#include "bitmap/failure.hpp"
#include "bitmap/memory.hpp"
#include "bitmap/names.hpp"
#include "bitmap/seams.hpp"

namespace {

constexpr const char* own_name = "bordermask";
// Set once by the tool, before its run (see end_process_on_failure).
bool failures_end_process = false;
const char* progname = own_name;
const char* given_progname = nullptr;

// The line a fatal error prints: the lead (the program name, or "usage: "
// and the name), then the formatted message. It is built on the stack when it
// fits, and in a block from the allocator when it does not (a long file or
// program name); if even that fails, it is cut to the stack buffer rather
// than lost.
class Line {
 public:
  Line(const char* before, const char* after, const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    std::size_t bytes = std::strlen(before) + std::strlen(progname) + std::strlen(after) +
                        std::vsnprintf(nullptr, 0, format, measure) + 1;
    va_end(measure);
    text_ = stack_;
    if (bytes > sizeof stack_) {
      heap_ = static_cast<char*>(bitmap_seams::alloc_hook(1, bytes));
      text_ = heap_ != nullptr ? heap_ : stack_;
      if (heap_ == nullptr) bytes = sizeof stack_;
    }
    int written = std::snprintf(text_, bytes, "%s%s%s", before, progname, after);
    lead_ = static_cast<std::size_t>(written) < bytes ? static_cast<std::size_t>(written) : 0;
    if (static_cast<std::size_t>(written) < bytes)
      std::vsnprintf(text_ + written, bytes - written, format, args);
  }
  ~Line() { bitmap_free(heap_); }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  const char* text() const { return text_; }
  // Where the message starts, after the program name.
  std::size_t lead() const { return lead_; }

 private:
  char stack_[1024];
  char* heap_ = nullptr;
  char* text_;
  std::size_t lead_ = 0;
};

// Ends the tool's process with the line, where the call that failed
// stands, so that all the run holds stays where it was; elsewhere, throws
// the line as the run's failure. A usage line is all message.
[[noreturn]] void end_run(const char* before, const char* after, const char* format, va_list args) {
  Line line(before, after, format, args);
  if (failures_end_process) {
    bitmap_seams::fatal_hook(line.text());
    std::exit(1);
  }
  std::size_t message_at = before[0] == '\0' ? line.lead() : 0;
  bool out_of_memory = std::strcmp(line.text() + message_at, "out of memory") == 0;
  throw RunFailure(line.text(), message_at, out_of_memory);
}

[[noreturn]] void end_with(const char* before, const char* after, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void end_with(const char* before, const char* after, const char* format, ...) {
  va_list args;
  va_start(args, format);
  end_run(before, after, format, args);
}

}  // namespace

namespace bitmap_seams {

void print_and_exit(const char* line) {
  std::fprintf(stderr, "%s\n", line);
  std::exit(1);
}

FatalHook fatal_hook = print_and_exit;

}  // namespace bitmap_seams

void set_program_name(const char* printed, const char* given) {
  progname = printed;
  given_progname = given;
}

const char* given_program_name() {
  return given_progname;
}

const char* own_program_name() {
  return own_name;
}

const char* pm_progname() {
  return progname;
}

void end_process_on_failure() {
  failures_end_process = true;
}

void pm_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  end_run("", ": ", format, args);
}

void pm_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Line line("", ": ", format, args);
  va_end(args);
  std::fprintf(stderr, "%s\n", line.text());
}

void pm_usage(const char* usage) {
  end_with("usage: ", " ", "%s", usage);
}

void pm_usage_hint(const char* usage, const char* hint) {
  end_with("usage: ", " ", "%s\n%s: %s", usage, progname, hint);
}

void pm_usage_unknown(const char* usage, const char* option) {
  end_with("", ": ", "unknown option '%s'\nusage: %s %s", printable_name(option), progname, usage);
}
