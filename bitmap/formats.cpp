// Other image formats, told by their signatures, and the hint that converts them.
#include "bitmap/formats.hpp"

#include <algorithm>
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

// The name as one shell word: kept as it is when it holds only characters
// that no shell treats specially, single-quoted otherwise (a quote inside
// becomes '\''). A file name that starts with "-" is given a "./", so that
// the converter does not take it for an option. Lives until the process ends.
const char* shell_word(const char* name, bool file) {
  const char* plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./+,:@%";
  bool quoted = std::strspn(name, plain) != std::strlen(name);
  auto* word = static_cast<char*>(bitmap_alloc(4 * std::strlen(name) + 5));
  char* out = word;
  if (file && name[0] == '-') out = std::strcpy(out, "./") + 2;
  if (quoted) *out++ = '\'';
  for (const char* c = name; *c != '\0'; ++c)
    out = *c == '\'' ? std::strcpy(out, "'\\''") + 4 : (*out = *c, out + 1);
  if (quoted) *out++ = '\'';
  *out = '\0';
  return word;
}

// The command that the hint pipes into: the name the tool was run by, as a
// shell word, or the tool's own name when that name cannot be printed as it is.
const char* program_word() {
  const char* given = given_program_name();
  return given != nullptr && prints_as_is(given) ? shell_word(given, false) : pm_about.name;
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

void refuse_with_conversion(const char* printed, const char* given, const char* what) {
  const char* source = "-";
  const char* note = "";
  // A name that cannot be printed as it is cannot be pasted either: its
  // escaped form would name another file.
  if (given != nullptr && prints_as_is(given)) {
    source = shell_word(given, true);
  } else if (given != nullptr) {
    source = "FILE";
    note = ", with FILE for its name (it has unprintable characters)";
  }
  pm_error("%s: %s\n%s: to convert it%s: convert %s -threshold 50%% pbm:- | %s", printed, what,
           pm_progname(), note, source, program_word());
}
