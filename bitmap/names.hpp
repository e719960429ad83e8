// Names as messages print them.
#pragma once

#include <cstdio>

// The name with its control characters escaped ("\n", "\x1b", the C1
// controls, in UTF-8 or as single bytes, as "\xc2\x9b" and "\x9b"), every
// byte that belongs to no valid UTF-8 sequence escaped too ("\xe9"), the
// characters that show as nothing or reorder the line (format characters and
// the line and paragraph separators) escaped by code point ("\u{200b}"), and
// a backslash doubled, so that every message stays on one line, no name can
// drive the terminal, and no two names print alike. Other valid UTF-8 is kept
// as it is. An empty name prints as ''. Returns name itself when nothing
// needs escaping; an escaped copy lives until the process ends.
const char* printable_name(const char* name);

// Whether every character of the name can be printed as it is: no control
// character, no invisible one and no byte outside valid UTF-8 (a backslash
// can).
bool prints_as_is(const char* name);

// The program name that messages begin with, printable, and as it was given
// (the base name of argv[0]); pbm_init sets them.
void set_program_name(const char* printed, const char* given);

// The program name as it was given, unescaped, or null when none was taken
// and the tool's own name stands in for it.
const char* given_program_name();

// The tool's own name, which messages begin with when no other was given.
const char* own_program_name();

// The name a stream was opened with by pm_openr, unescaped; null for any
// other stream (standard input among them).
const char* given_stream_name(std::FILE* stream);
