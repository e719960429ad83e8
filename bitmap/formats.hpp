// Image formats that are given to the reader by mistake, told by their first
// bytes, and the command that makes a PBM image of them.
#pragma once

#include <cstddef>

// The most first bytes that other_format looks at.
constexpr std::size_t format_signature_bytes = 12;

// The name of the format whose signature the bytes begin with ("PNG",
// "JPEG", "TIFF", "GIF", "BMP", "WebP", "PDF"), or null for none of them.
const char* other_format(const unsigned char* bytes, std::size_t count);

// Prints "<program>: <printed>: <what>" and, on the next line, the
// conversion to use, with the file's name and the program's quoted for a
// shell; ends the run. printed is the stream's name in messages ("standard
// input" or the printable file name), given the file's name as it was given,
// or null for standard input.
[[noreturn]] void refuse_with_conversion(const char* printed, const char* given, const char* what);

// Whether the first count bytes, all that have arrived, may still begin one
// of the signatures that other_format knows, which more bytes would decide.
bool other_format_undecided(const unsigned char* bytes, std::size_t count);
