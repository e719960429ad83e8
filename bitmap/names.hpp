// Names as messages print them.
#pragma once

// The name with its control characters escaped ("\n", "\x1b"), so that every
// message stays on one line. Returns name itself when nothing needs escaping;
// an escaped copy lives until the process ends.
const char* printable_name(const char* name);
