// Option keywords.
#include <cstring>

#include "bitmap/bitmap.hpp"

bool pm_keymatch(const char* arg, const char* keyword, int minchars) {
  // Most users type long options with two dashes; "--expand" is "-expand".
  if (arg[0] == '-' && arg[1] == '-') ++arg;
  std::size_t length = std::strlen(arg);
  if (length < static_cast<std::size_t>(minchars)) return false;
  return std::strncmp(arg, keyword, length) == 0 && length <= std::strlen(keyword);
}
