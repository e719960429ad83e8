// The tool's run from its command line to the written mask.
#pragma once

// Runs bordermask on the command line given, as main's arguments, and ends
// the process: with status 0 once the mask is written, or inside the call
// that met a failure. Never returns.
[[noreturn]] void run_bordermask(int argc, char** argv);
