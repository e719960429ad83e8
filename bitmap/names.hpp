// Names as messages print them.
#pragma once

// The name with its control characters escaped ("\n", "\x1b", and C1 bytes
// such as "\x9b" that belong to no UTF-8 sequence), so that every message
// stays on one line and no name can drive the terminal; valid UTF-8 is kept
// as it is. An empty name prints as ''. Returns name itself when nothing
// needs escaping; an escaped copy lives until the process ends.
const char* printable_name(const char* name);

// The program name that messages begin with (pbm_init sets it).
void set_program_name(const char* name);
