// The bitmap library layer: every call the mask tool makes for PBM input and
// output, array allocation, option matching and fatal errors.
//
// Failures are never returned: each call that meets one ends the run with
// the line "<program>: <message>". In the tool, that prints the line on
// standard error and exits with status 1; elsewhere it throws a RunFailure
// (bitmap/failure.hpp). "Ends the run" below means that.
#pragma once

#include <cstddef>
#include <cstdio>

// One byte per pixel, 0 (white) or 1 (black), reached as raster[row][col].
using Pixel = unsigned char;
using Raster = Pixel**;

// What a program tells the library about itself, for --version and --help.
// Each program of the library defines one.
struct ProgramAbout {
  const char* name;   // the program's own name, for --version
  const char* usage;  // the arguments, as pm_usage takes them
  const char* help;   // what --help prints after the usage line
};
extern const ProgramAbout pm_about;

// Takes the program name (the base name of argv[0]) for messages, makes sure
// standard input, output and error are open, and may rewrite argc and argv.
// It answers the library's own options as the first argument: "--version"
// prints the name and version, "--help" and "-h" the usage line and the help,
// both on standard output, and end the run with status 0. An empty argument
// vector (argc 0) becomes one with the program name alone.
void pbm_init(int* argc, char** argv);

// True when standard input was closed when pbm_init was called.
bool pm_stdin_was_closed();

// The program name taken by pbm_init ("bordermask" before it is called).
const char* pm_progname();

// True when arg is a prefix of keyword at least minchars long. An argument that
// starts with "--" is taken as the same word with one dash.
bool pm_keymatch(const char* arg, const char* keyword, int minchars);

// Ends the run with "usage: <program> <usage>".
[[noreturn]] void pm_usage(const char* usage);

// "<program>: unknown option '<option>'", the option printed as names are,
// then the usage line; ends the run.
[[noreturn]] void pm_usage_unknown(const char* usage, const char* option);

// The usage line, then "<program>: <hint>" on a line of its own; ends the run.
[[noreturn]] void pm_usage_hint(const char* usage, const char* hint);

// Ends the run with "<program>: <message>" (printf-style).
[[noreturn]] void pm_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints "<program>: <message>" (printf-style) on standard error, and returns.
void pm_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The program's options as the user gave them (one argument, or null for
// none), which the command suggested for an image of another format repeats.
void pm_hint_options(const char* options);

// Opens a file for reading in binary mode; "-" is standard input. A file that
// cannot be opened, or is a directory, ends the run with the system's reason;
// for a file that does not exist, missing_hint (when given) follows on a line
// of its own, after the program name.
std::FILE* pm_openr(const char* name, const char* missing_hint = nullptr);

// Closes a stream. On an output stream, a failed flush or close (a full disk,
// a closed pipe) ends the run: output is never reported as written when it was not.
void pm_close(std::FILE* stream);

// The name used in messages about a stream: the file name, "standard input"
// or "standard output".
const char* pm_streamname(std::FILE* stream);

// Reads the first PBM image (plain P1 or raw P4) of the stream into a new
// raster and stores its width and height. Invalid input ends the run.
Raster pbm_readpbm(std::FILE* stream, int* cols, int* rows);

// An image packed as PBM's raw raster packs it: rows of (cols + 7) / 8 bytes
// end to end, the pixel at col in bit 7 - col % 8 of byte col / 8 (1 black),
// and the padding bits after a row's last pixel 0.
// The bytes of a packed row of cols pixels.
inline std::size_t packed_row_bytes(int cols) {
  return (static_cast<std::size_t>(cols) + 7) / 8;
}

// The bits of a packed row's last byte that hold pixels; the others are
// padding.
inline unsigned char packed_last_byte_bits(int cols) {
  return static_cast<unsigned char>(0xff00u >> ((cols - 1) % 8 + 1));
}

struct PackedRaster {
  unsigned char* bits = nullptr;
  std::size_t row_bytes = 0;
  // Bytes for the caller's own use after the raster, in the same block (see
  // pbm_readpacked), or null.
  unsigned char* spare = nullptr;
  // Whether the block came from bitmap_alloc_pages rather than bitmap_alloc.
  bool pages = false;
  unsigned char* row(int r) const { return bits + static_cast<std::size_t>(r) * row_bytes; }
};

// The bytes a caller of pbm_readpacked wants after the raster of an image
// of cols x rows, in the same block.
using SpareBytes = std::size_t (*)(int cols, int rows);

// Reads the first PBM image (plain P1 or raw P4) of the stream, packed, and
// stores its width and height: with every check and message of pbm_readpbm,
// which unpacks what this reads. The block is the caller's: given back by
// pbm_freepacked, or kept to the end of the process, as the tool keeps it.
// Where spare_bytes is given and the input tells its length (a regular
// file), the block holds that many bytes more after the raster, at spare,
// aligned to 64, so that one block backs both on the fewest pages; elsewhere
// spare is null.
PackedRaster pbm_readpacked(std::FILE* stream, int* cols, int* rows,
                            SpareBytes spare_bytes = nullptr);

// Gives back the block of a packed image that pbm_readpacked read.
void pbm_freepacked(const PackedRaster& image);

// Makes count packed rows from row first on, end to end at out: room for
// their bytes, and for 8 more past the last, which need not be kept.
using PackedRowMaker = void (*)(void* context, int first, int count, unsigned char* out);

// Writes an image of cols x rows as raw P4, its rows made by make_rows into
// the writer's own buffer, a few at a time, in order.
void pbm_writepacked(std::FILE* stream, int cols, int rows, PackedRowMaker make_rows,
                     void* context);

// A new raster of rows rows of cols elements of the given size, in one
// block, the rows evenly spaced: end to end, or, when they are a few kilobytes
// or longer, an odd number of cache lines apart. Its contents, and those of
// the gaps between wide rows, are unspecified. Exhaustion ends the run. The
// block has raster_slack zero bytes before its first row and after its last
// row's gap, so that word-at-a-time loops may read (and write back unchanged)
// a few bytes past either end of any row; what they read past a row's end
// they must mask off. The gaps are left unwritten, for the raster's writer
// to fill as it writes the rows, so that such loops never read bytes that
// were never written.
Raster pm_allocarray(int cols, int rows, int size);
constexpr std::size_t raster_slack = 64;

// The distance from the start of one row to the next in a raster of
// pm_allocarray with these arguments: a row and its gap. A raster's rows and
// gaps are rows × pm_rowstride bytes from raster[0].
std::size_t pm_rowstride(int cols, int size);

// Writes the raster as one PBM image: raw P4 when plain is 0, plain P1 otherwise.
void pbm_writepbm(std::FILE* stream, Raster raster, int cols, int rows, int plain);
