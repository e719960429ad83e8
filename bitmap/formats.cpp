// Other image formats, told by their signatures, and the hint that converts them.
#include "bitmap/formats.hpp"

#include <cstring>

#include "bitmap/bitmap.hpp"
#include "bitmap/memory.hpp"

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
// becomes '\''); a name that starts with "-" is given a "./", so that the
// converter does not take it for an option. Lives until the process ends.
const char* shell_word(const char* name) {
  const char* plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./+,:@%";
  bool quoted = std::strspn(name, plain) != std::strlen(name);
  auto* word = static_cast<char*>(bitmap_alloc(4 * std::strlen(name) + 5));
  char* out = word;
  if (name[0] == '-') out = std::strcpy(out, "./") + 2;
  if (quoted) *out++ = '\'';
  for (const char* c = name; *c != '\0'; ++c)
    out = *c == '\'' ? std::strcpy(out, "'\\''") + 4 : (*out = *c, out + 1);
  if (quoted) *out++ = '\'';
  *out = '\0';
  return word;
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

void refuse_with_conversion(const char* name, bool from_file, const char* what) {
  const char* source = from_file ? shell_word(name) : "-";
  pm_error("%s: %s\n%s: to convert it: convert %s -threshold 50%% pbm:- | %s", name, what,
           pm_progname(), source, pm_progname());
}
