// Image formats that are given to the reader by mistake, told by their first
// bytes, and the command that makes a PBM image of them.
#pragma once

#include <cstddef>

// The most first bytes that other_format looks at.
constexpr std::size_t format_signature_bytes = 12;

// The name of the format whose signature the bytes begin with ("PNG",
// "JPEG", "TIFF", "GIF", "BMP", "WebP", "PDF"), or null for none of them.
const char* other_format(const unsigned char* bytes, std::size_t count);

// Prints "<program>: <printed>: <what>" and, on the next line, the command
// that converts it, with the file's name and the program's quoted for a
// shell, the user's options (pm_hint_options) and the mask's file; for a
// format of several pages (TIFF, GIF, PDF), the command takes the first page
// and the line says so. Ends the run. printed is the stream's name in
// messages ("standard input" or the printable file name), given the file's
// name as it was given, or null for standard input; format is what
// other_format named, or null for the graymaps and pixmaps.
[[noreturn]] void refuse_with_conversion(const char* printed, const char* given, const char* format,
                                         const char* what);

// Whether the first count bytes, all that have arrived, may still begin one
// of the signatures that other_format knows, which more bytes would decide.
bool other_format_undecided(const unsigned char* bytes, std::size_t count);
