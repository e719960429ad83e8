// Image formats that are given to the reader by mistake, told by their first
// bytes, and the command that makes a PBM image of them.
#pragma once

#include <cstddef>

// The most first bytes that other_format looks at.
constexpr std::size_t format_signature_bytes = 12;

// The name of the format whose signature the bytes begin with ("PNG",
// "JPEG", "TIFF", "GIF", "BMP", "WebP", "PDF"), or null for none of them.
const char* other_format(const unsigned char* bytes, std::size_t count);

// Prints "<program>: <name>: <what>" and, on the next line, the conversion
// to use, with the file name quoted for a shell; ends the run. name is the
// stream's name ("standard input" or the printable file name).
[[noreturn]] void refuse_with_conversion(const char* name, bool from_file, const char* what);
