// Names made safe to print: every message stays one line, no byte of a name
// can drive the terminal that shows it, and what is printed is valid UTF-8
// that reads back as one name only.
#include "bitmap/names.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bitmap/invisible.hpp"
#include "bitmap/memory.hpp"

namespace {

// The length of the valid UTF-8 sequence of two to four bytes that starts at
// text, or 0 when none starts there. Overlong forms, surrogates and code
// points past U+10FFFF are not valid.
int utf8_sequence(const unsigned char* text) {
  unsigned char lead = text[0];
  int length = lead >= 0xc2 && lead <= 0xdf   ? 2
               : lead >= 0xe0 && lead <= 0xef ? 3
               : lead >= 0xf0 && lead <= 0xf4 ? 4
                                              : 0;
  if (length == 0) return 0;
  unsigned char low = 0x80, high = 0xbf;
  if (lead == 0xe0) low = 0xa0;
  if (lead == 0xed) high = 0x9f;
  if (lead == 0xf0) low = 0x90;
  if (lead == 0xf4) high = 0x8f;
  if (text[1] < low || text[1] > high) return 0;
  for (int i = 2; i < length; ++i)
    if (text[i] < 0x80 || text[i] > 0xbf) return 0;
  return length;
}

// The code point of a valid UTF-8 sequence of two to four bytes.
std::uint32_t code_point(const unsigned char* text, int length) {
  std::uint32_t point = text[0] & (0x7f >> length);
  for (int i = 1; i < length; ++i) point = point << 6 | (text[i] & 0x3f);
  return point;
}

// A character that shows as nothing, or that reorders the line around it:
// "sc<U+200B>an.png" would print exactly as "scan.png".
bool invisible(std::uint32_t point) {
  for (const InvisibleRange& range : invisible_ranges)
    if (point <= range.last) return point >= range.first;
  return false;
}

// The invisible character that starts at text, as its code point, or 0 when
// none does.
std::uint32_t invisible_at(const unsigned char* text) {
  int length = utf8_sequence(text);
  if (length == 0) return 0;
  std::uint32_t point = code_point(text, length);
  return invisible(point) ? point : 0;
}

// The length of the printable character that starts at text, or 0 when the
// byte there must be escaped: C0 controls and DEL; bytes that begin no valid
// UTF-8 sequence (C1 controls such as an 8-bit CSI, 0x9b, which acts like
// ESC [ on many terminals, and stray Latin-1 bytes alike); the C1 controls
// U+0080 to U+009F written in UTF-8 (c2 80 to c2 9f), which UTF-8 terminals
// act on as they do on the single bytes; and the invisible characters.
int printable_at(const unsigned char* text) {
  if (*text < 0x80) return *text >= 0x20 && *text != 0x7f ? 1 : 0;
  int length = utf8_sequence(text);
  if (length == 2 && text[0] == 0xc2 && text[1] <= 0x9f) return 0;
  if (invisible_at(text) != 0) return 0;
  return length;
}

// The escape of the unprintable character or byte at text, written to
// escaped; returns how many bytes of text it stands for. An invisible
// character is escaped whole by its code point (\u{200b}), any other byte
// alone.
int escape_at(const unsigned char* text, char (&escaped)[16]) {
  if (std::uint32_t point = invisible_at(text)) {
    std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(point));
    return utf8_sequence(text);
  }
  unsigned char byte = *text;
  if (byte == '\n' || byte == '\t' || byte == '\r' || byte == '\\')
    std::snprintf(escaped, sizeof escaped, "\\%c",
                  byte == '\n'   ? 'n'
                  : byte == '\t' ? 't'
                  : byte == '\r' ? 'r'
                                 : '\\');
  else
    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
  return 1;
}

// Writes the escaped form of the name to out when out is not null, and
// returns its length either way. A backslash is doubled, so that an escape
// never reads the same as the name that holds its text.
std::size_t escape(const char* name, char* out) {
  std::size_t length = 0;
  const auto* text = reinterpret_cast<const unsigned char*>(name);
  while (*text != '\0') {
    int printable = *text == '\\' ? 0 : printable_at(text);
    if (printable > 0) {
      if (out != nullptr) std::memcpy(out + length, text, printable);
      length += printable, text += printable;
      continue;
    }
    char escaped[16];
    text += escape_at(text, escaped);
    std::size_t size = std::strlen(escaped);
    if (out != nullptr) std::memcpy(out + length, escaped, size);
    length += size;
  }
  return length;
}

}  // namespace

const char* printable_name(const char* name) {
  if (name[0] == '\0') return "''";
  // Every escape is longer than the byte it stands for.
  std::size_t length = escape(name, nullptr);
  if (length == std::strlen(name)) return name;
  char* text = static_cast<char*>(bitmap_alloc(length + 1));
  escape(name, text);
  text[length] = '\0';
  return text;
}

bool prints_as_is(const char* name) {
  const auto* text = reinterpret_cast<const unsigned char*>(name);
  for (int length; *text != '\0'; text += length)
    if ((length = printable_at(text)) == 0) return false;
  return true;
}
