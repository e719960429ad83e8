// A failure of a run, as the call that met it reports it. Every call of the
// layer and of the mask that cannot go on (bad input, exhausted memory, a
// failed write, a wrong command line) throws one, which the library returns
// to its caller (see mask/library.hpp); only the tool has them end the
// process instead (see end_process_on_failure).
#pragma once

#include <exception>
#include <string>

class RunFailure : public std::exception {
 public:
  // line is the whole report ("bordermask: in.pbm: bad header: ..."), of
  // which the message ("in.pbm: bad header: ...") starts at message_at.
  RunFailure(std::string line, std::size_t message_at, bool out_of_memory)
      : line_(std::move(line)), message_at_(message_at), out_of_memory_(out_of_memory) {}

  const char* what() const noexcept override { return line_.c_str(); }
  const char* line() const { return line_.c_str(); }
  // The report without the program name before it.
  const char* message() const { return line_.c_str() + message_at_; }
  // Whether the message is "out of memory".
  bool out_of_memory() const { return out_of_memory_; }

 private:
  std::string line_;
  std::size_t message_at_;
  bool out_of_memory_;
};

// Makes every later failure end the process inside the call that meets it:
// the line goes to bitmap_seams::fatal_hook (by default onto standard error)
// and the process exits with status 1, with all it holds left as it stood.
// The tool calls it once, before its run; nothing else may.
void end_process_on_failure();
