// Other image formats, told by their signatures, and the hint that converts them.
#include "bitmap/formats.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bitmap/bitmap.hpp"
#include "bitmap/memory.hpp"
#include "bitmap/names.hpp"

namespace {

struct Signature {
  const char* name;
  std::size_t offset;
  const char* bytes;
  std::size_t length;
};

constexpr Signature signatures[] = {
    {"PNG", 0, "\x89PNG\r\n\x1a\n", 8},
    {"JPEG", 0, "\xff\xd8\xff", 3},
    {"TIFF", 0, "II*\0", 4},
    {"TIFF", 0, "MM\0*", 4},
    {"GIF", 0, "GIF8", 4},
    {"BMP", 0, "BM", 2},
    {"WebP", 8, "WEBP", 4},
    {"PDF", 0, "%PDF-", 5},
};

// The blocks that a hint is built in: kept here to the end of the process,
// which the hint ends, so that a leak checker knows they are not lost.
const char* kept[4];
int kept_count = 0;
char* kept_block(std::size_t bytes) {
  auto* block = static_cast<char*>(bitmap_alloc(bytes));
  if (kept_count < 4) kept[kept_count++] = block;
  return block;
}

// The name and its suffix as one shell word: kept as they are when they hold
// only characters that no shell treats specially, single-quoted otherwise (a
// quote inside becomes '\''). A file name that starts with "-" or "@" is
// given a "./", so that the converter takes it neither for an option nor,
// as ImageMagick reads a leading "@", for a file that lists names.
const char* shell_word(const char* name, bool file, const char* suffix = "") {
  const char* plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./+,:@%";
  bool quoted = std::strspn(name, plain) != std::strlen(name) ||
                std::strspn(suffix, plain) != std::strlen(suffix);
  char* word = kept_block(4 * std::strlen(name) + std::strlen(suffix) + 5);
  char* out = word;
  if (file && (name[0] == '-' || name[0] == '@')) out = std::strcpy(out, "./") + 2;
  if (quoted) *out++ = '\'';
  for (const char* c = name; *c != '\0'; ++c)
    out = *c == '\'' ? std::strcpy(out, "'\\''") + 4 : (*out = *c, out + 1);
  out = std::strcpy(out, suffix) + std::strlen(suffix);
  if (quoted) *out++ = '\'';
  *out = '\0';
  return word;
}

// The command that the hint pipes into: the name the tool was run by, as a
// shell word, or the tool's own name when that name cannot be printed as it is.
const char* program_word() {
  const char* given = given_program_name();
  return given != nullptr && prints_as_is(given) ? shell_word(given, false) : own_program_name();
}

const char* hint_options = nullptr;

// What the suggested command pipes the converted image into: the program with
// the options the user gave, writing the mask to a file rather than to the
// terminal.
const char* tool_command() {
  const char* program = program_word();
  const char* options = hint_options != nullptr ? shell_word(hint_options, false) : nullptr;
  std::size_t bytes = std::strlen(program) + (options ? std::strlen(options) : 0) + 16;
  char* command = kept_block(bytes);
  std::snprintf(command, bytes, "%s%s%s > mask.pbm", program, options ? " " : "",
                options ? options : "");
  return command;
}

// How a format is converted: the command before the image's name, the one
// after it, what is appended to the name to pick the first page (a document
// or a file of several pages), and how the second page is picked.
struct Conversion {
  const char* before;
  const char* after;
  const char* first_page;
  const char* second_page;
};

Conversion conversion_of(const char* format) {
  // pdftoppm's own bilevel output (-mono) is dithered, and not alike from
  // one run to the next; its grey, thresholded, gives the same page each time.
  if (format != nullptr && std::strcmp(format, "PDF") == 0)
    return {"pdftoppm -gray -r 300 -f 1 -l 1 ", " | convert - -threshold 50% pbm:-", "",
            "-f 2 -l 2"};
  if (format != nullptr && (std::strcmp(format, "TIFF") == 0 || std::strcmp(format, "GIF") == 0))
    return {"convert ", " -threshold 50% pbm:-", "[0]", "[1]"};
  return {"convert ", " -threshold 50% pbm:-", "", nullptr};
}

}  // namespace

const char* other_format(const unsigned char* bytes, std::size_t count) {
  for (const Signature& s : signatures) {
    if (s.offset + s.length > count || std::memcmp(bytes + s.offset, s.bytes, s.length) != 0)
      continue;
    // RIFF is a container; only the WebP kind is an image.
    if (s.offset == 8 && std::memcmp(bytes, "RIFF", 4) != 0) continue;
    return s.name;
  }
  return nullptr;
}

bool other_format_undecided(const unsigned char* bytes, std::size_t count) {
  for (const Signature& s : signatures) {
    std::size_t end = s.offset + s.length;
    if (count >= end) continue;
    // WebP's signature stands after a RIFF header, which must match as well.
    bool riff = s.offset == 0 || std::memcmp(bytes, "RIFF", std::min<std::size_t>(count, 4)) == 0;
    std::size_t known = count > s.offset ? count - s.offset : 0;
    if (riff && std::memcmp(bytes + s.offset, s.bytes, known) == 0) return true;
  }
  return false;
}

void pm_hint_options(const char* options) {
  hint_options = options;
}

void refuse_with_conversion(const char* printed, const char* given, const char* format,
                            const char* what) {
  Conversion how = conversion_of(format);
  // A name that cannot be printed as it is cannot be pasted either: its
  // escaped form would name another file. Standard input is "-".
  bool placeholder = given != nullptr && !prints_as_is(given);
  const char* name = given == nullptr ? "-" : placeholder ? "FILE" : given;
  const char* source = shell_word(name, given != nullptr, how.first_page);
  char lead[128] = "it";
  if (how.second_page != nullptr)
    std::snprintf(lead, sizeof lead, "its first page (one page at a time: %s is the second)",
                  how.second_page);
  pm_error("%s: %s\n%s: to convert %s%s: %s%s%s | %s", printed, what, pm_progname(), lead,
           placeholder ? ", with FILE for its name (it has unprintable characters)" : "",
           how.before, source, how.after, tool_command());
}
