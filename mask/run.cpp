// The run of bordermask: reads one PBM image and writes the mask of its
// border background: white where the fill from the border reached, black
// elsewhere.
//
// The run goes straight through, in order; every failure ends the process
// inside the call that meets it (see end_process_on_failure), so nothing
// here tests a result. Nothing the run takes is given back: the process ends
// with it.
#include "mask/run.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.hpp"
#include "bitmap/failure.hpp"
#include "mask/fill.hpp"
#include "mask/output.hpp"
#include "mask/state.hpp"
#include "mask/unfilled.hpp"

namespace {

constexpr const char* usage = "[-expand] [pbmfile]";

// A later argument that starts like an option: the user meant one.
bool looks_like_option(const char* arg) {
  return arg[0] == '-' && arg[1] != '\0';
}

// The mask is binary: on a terminal it is noise that may drive the terminal
// too. It is refused there, as compressors refuse, once the input is open,
// so that a file that cannot be opened is what the user hears about first,
// and before anything is read.
void refuse_terminal_output() {
  if (isatty(STDOUT_FILENO))
    pm_error(
        "standard output is a terminal; redirect it to a file or a pipe "
        "(bordermask scan.pbm > mask.pbm)");
}

bool ends_options(const char* arg) {
  return std::strcmp(arg, "--") == 0;
}

// An argument that reads as one of the tool's options or the library's.
bool is_option_word(const char* arg) {
  return looks_like_option(arg) &&
         (pm_keymatch(arg, "-expand", 2) || pm_keymatch(arg, "-noexpand", 2) ||
          std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "--help") == 0 ||
          std::strcmp(arg, "-h") == 0);
}

}  // namespace

const ProgramAbout pm_about = {
    "bordermask", usage,
    "Reads one PBM image (plain P1 or raw P4) from pbmfile, or from standard input\n"
    "without one or with -, and writes to standard output a raw PBM mask of the same\n"
    "size. The background colour is decided by a vote of the border pixels and filled\n"
    "from every second border position, stepping left, right, up and down: pixels the\n"
    "fill reaches are white (0) in the mask, all others black (1).\n"
    "\n"
    "  -expand     grow the mask by one pixel in all eight directions\n"
    "  -noexpand   write the mask as the fill left it (the default)\n"
    "\n"
    "See bordermask(1).\n"};

void run_bordermask(int argc, char** argv) {
  end_process_on_failure();
  // The run's state, and all it holds, lives until the process ends.
  static MaskState state;
  pbm_init(&argc, argv);

  int index = 1;
  state.expand = false;
  // Only the first argument can be an option; "-" alone is a file name, and
  // "--" ends the options, as for other utilities (bordermask -- -scan.pbm).
  if (index < argc && looks_like_option(argv[index]) && !ends_options(argv[index])) {
    if (pm_keymatch(argv[index], "-expand", 2))
      state.expand = true;
    else if (pm_keymatch(argv[index], "-noexpand", 2))
      state.expand = false;
    else
      pm_usage_unknown(usage, argv[index]);
    pm_hint_options(argv[index]);
    index = 2;
  }
  bool after_options = index < argc && ends_options(argv[index]);
  if (after_options) ++index;

  std::FILE* input = stdin;
  if (index != argc) {
    // A second option, given where the file name stands, is opened as a
    // file; when there is none of that name, the user hears why.
    bool option_word = !after_options && is_option_word(argv[index]);
    input = pm_openr(argv[index++], option_word ? "only one option is read" : nullptr);
  }
  // Checked only now, so that a first name that cannot be opened is what the
  // user hears about.
  if (index != argc && looks_like_option(argv[index]))
    pm_usage_hint(usage, "options come before the file name");
  if (index != argc) pm_usage(usage);

  refuse_terminal_output();
  // A user who types the command alone at a terminal is told what it waits for.
  if (input == stdin && isatty(STDIN_FILENO))
    pm_message("reading a PBM image from standard input (--help for usage)");
  state.image = pbm_readpacked(input, &state.cols, &state.rows, unfilled_bytes);
  pm_close(input);

  fill_border(state);

  write_mask(state, stdout);
  pm_close(stdout);
  std::exit(0);
}
