// The run of bordermask: reads one PBM image and writes the mask of its
// border background: white where the fill from the border reached, black
// elsewhere.
//
// The run goes straight through, in order; every failure ends the process
// inside the call that meets it, so nothing here tests a result.
#include "mask/run.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.hpp"
#include "mask/expand/expand.hpp"
#include "mask/fill.hpp"
#include "mask/state.hpp"

namespace {

constexpr const char* usage = "[-expand] [pbmfile]";

// A later argument that starts like an option: the user meant one.
bool looks_like_option(const char* arg) {
  return arg[0] == '-' && arg[1] != '\0';
}

// Rows of a raster lie in one block, evenly spaced. Narrow rows lie end to
// end and are preset in one memset: a tall, narrow image would otherwise pay
// a call for every row. Wide rows are preset one at a time with their gaps,
// on pages the rows touch anyway, so that the drain's word loops, which read
// a few bytes past a row's end and mask them off, never read bytes that were
// never written; one memset of the whole block would take the streaming
// stores that leave nothing in the cache, which measured 5 % slower.
void preset_mask(MaskState& state) {
  std::size_t cols = static_cast<std::size_t>(state.cols);
  std::size_t stride = pm_rowstride(state.cols, 1);
  if (stride == cols) {
    std::memset(state.mask[0], 1, cols * static_cast<std::size_t>(state.rows));
    return;
  }
  for (int row = 0; row < state.rows; ++row) std::memset(state.mask[row], 1, stride);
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

// The raster written. Like every raster it lives until the process ends and
// is never freed; held here, with external linkage so that no optimiser drops
// the store, it stays reachable to the end, and a leak checker knows it is
// not lost.
Raster written_raster = nullptr;

void run_bordermask(int argc, char** argv) {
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
  state.image = pbm_readpbm(input, &state.cols, &state.rows);
  pm_close(input);

  state.mask = pm_allocarray(state.cols, state.rows, 1);
  preset_mask(state);

  choose_background(state);
  seed_border(state);
  fill_drain(state);

  written_raster = state.expand ? expand_mask(state) : state.mask;
  pbm_writepbm(stdout, written_raster, state.cols, state.rows, 0);
  pm_close(stdout);
  std::exit(0);
}
