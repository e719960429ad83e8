// The standard descriptors, and waiting on descriptors that a parent made
// non-blocking.
#pragma once

#include <cstdio>

// Keeps descriptors 0 to 2 taken: a closed one is held by /dev/null opened
// read-only, so that no file opened later lands in its slot, and writes to it
// still fail. A closed standard input is remembered (pm_stdin_was_closed).
void hold_standard_descriptors();

// Waits until the descriptor is ready for the poll(2) events given (POLLIN
// or POLLOUT), or reports an error for it; a failed poll ends the run,
// naming the stream.
void wait_for_descriptor(int fd, short events, const char* name);

// Writes the text to the stream as the PBM writer writes an image: with
// write(2) where the stream has a descriptor, waiting on one that its parent
// made non-blocking; a write that fails ends the run, naming the stream.
void write_text(std::FILE* stream, const char* text);
