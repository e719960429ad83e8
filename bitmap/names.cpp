// Names made safe to print: every message stays one line, and no byte of a
// name can drive the terminal that shows it.
#include "bitmap/names.hpp"

#include <cstdio>
#include <cstring>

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

// C0 controls, DEL, and C1 controls (0x80 to 0x9f) that are no part of a
// UTF-8 sequence: an 8-bit CSI (0x9b) acts like ESC [ on many terminals.
bool needs_escape(unsigned char byte) {
  return byte < 0x20 || byte == 0x7f || (byte >= 0x80 && byte <= 0x9f);
}

// Writes the escaped form of the name to out when out is not null, and
// returns its length either way.
std::size_t escape(const char* name, char* out) {
  std::size_t length = 0;
  const auto* text = reinterpret_cast<const unsigned char*>(name);
  while (*text != '\0') {
    int sequence = *text >= 0x80 ? utf8_sequence(text) : 0;
    if (sequence > 0) {
      if (out != nullptr) std::memcpy(out + length, text, sequence);
      length += sequence, text += sequence;
      continue;
    }
    unsigned char byte = *text++;
    char escaped[5] = {static_cast<char>(byte), '\0'};
    if (byte == '\n' || byte == '\t' || byte == '\r')
      std::snprintf(escaped, sizeof escaped, "\\%c", byte == '\n' ? 'n' : byte == '\t' ? 't' : 'r');
    else if (needs_escape(byte))
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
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
