// Eight bytes as a 64-bit word and back, whatever the machine's byte order:
// byte 0 in the low bits, as the unfilled set's rows are read (a pixel's bit
// rises with its column), or in the high bits, as packed P4 rows are read
// (their first pixel is the highest bit).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// order little puts byte 0 in the low bits, big in the high bits.
template <std::endian order>
inline std::uint64_t load_word_as(const unsigned char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native != order) word = __builtin_bswap64(word);
  return word;
}
template <std::endian order>
inline void store_word_as(unsigned char* bytes, std::uint64_t word) {
  if constexpr (std::endian::native != order) word = __builtin_bswap64(word);
  std::memcpy(bytes, &word, 8);
}

// Byte i in bits 8i to 8i + 7.
inline std::uint64_t load_word(const unsigned char* bytes) {
  return load_word_as<std::endian::little>(bytes);
}
inline void store_word(unsigned char* bytes, std::uint64_t word) {
  store_word_as<std::endian::little>(bytes, word);
}

// Byte 0 in bits 56 to 63: a packed row's pixels in falling bits.
inline std::uint64_t load_pixels(const unsigned char* bytes) {
  return load_word_as<std::endian::big>(bytes);
}
inline void store_pixels(unsigned char* bytes, std::uint64_t word) {
  store_word_as<std::endian::big>(bytes, word);
}
