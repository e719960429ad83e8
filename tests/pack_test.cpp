// Packing and unpacking of rows, against a pixel-by-pixel reading of the
// packed format, at every row length around the vector widths.
#include "bitmap/pack.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr unsigned char guard = 0xa5;

// Lengths 0 to 300 cover every tail after each vector step; 4133 takes many
// steps before its tail.
std::vector<int> lengths() {
  std::vector<int> all;
  for (int cols = 0; cols <= 300; ++cols) all.push_back(cols);
  all.push_back(4133);
  return all;
}

bool packed_bit(const std::vector<unsigned char>& packed, int col) {
  return packed[col / 8] >> (7 - col % 8) & 1;
}

TEST(Pack, UnpacksEveryBitAndNothingPastTheRow) {
  std::mt19937 random(7);
  for (int cols : lengths()) {
    std::vector<unsigned char> packed((cols + 7) / 8);
    for (auto& byte : packed) byte = static_cast<unsigned char>(random());
    // One guard byte past the row: unpacking must leave it alone.
    std::vector<Pixel> row(cols + 1, guard);
    unpack_row(packed.data(), row.data(), cols);
    for (int col = 0; col < cols; ++col)
      ASSERT_EQ(row[col], packed_bit(packed, col)) << cols << " columns, column " << col;
    ASSERT_EQ(row[cols], guard) << cols << " columns";
  }
}

// Onto a row of zeros, unpacking that leaves white chunks of 128 pixels
// unwritten gives the pixels that unpacking writes.
TEST(Pack, UnpacksOntoZerosAsOntoAnyRow) {
  std::mt19937 random(9);
  // Chunks white, white in their first half only, or of any bytes.
  std::uniform_int_distribution<int> white_bytes_of(0, 2);
  for (int cols : lengths()) {
    std::vector<unsigned char> packed((cols + 7) / 8);
    for (std::size_t i = 0; i < packed.size(); i += 16) {
      std::size_t white = std::size_t{8} * white_bytes_of(random);
      for (std::size_t j = i; j < i + 16 && j < packed.size(); ++j)
        packed[j] = j - i < white ? 0 : static_cast<unsigned char>(random());
    }
    std::vector<Pixel> expected(cols + 1, guard);
    unpack_row(packed.data(), expected.data(), cols);
    std::vector<Pixel> row(cols + 1, 0);
    row[cols] = guard;
    unpack_row_onto_zeros(packed.data(), row.data(), cols);
    ASSERT_EQ(row, expected) << cols << " columns";
  }
}

// pack_row takes pixels of 0 and 1; pack_nonzero_row any byte, every byte
// but 0 (1, 0x80, 0xff among them) a black pixel.
TEST(Pack, PacksEveryPixelWithZeroPadding) {
  std::mt19937 random(11);
  const unsigned char blacks[] = {1, 2, 0x7f, 0x80, 0xff};
  for (int cols : lengths())
    for (bool nonzero : {false, true}) {
      std::vector<Pixel> row(cols);
      for (auto& pixel : row) pixel = random() & 1;
      std::vector<unsigned char> bytes(row);
      for (auto& byte : bytes)
        if (byte != 0) byte = blacks[random() % 5];
      std::vector<unsigned char> packed((cols + 7) / 8 + 1, guard);
      if (nonzero)
        pack_nonzero_row(bytes.data(), cols, packed.data());
      else
        pack_row(row.data(), cols, packed.data());
      for (int col = 0; col < cols; ++col)
        ASSERT_EQ(packed_bit(packed, col), row[col]) << cols << " columns, column " << col;
      if (cols % 8 != 0) {
        ASSERT_EQ(packed[cols / 8] & (0xff >> cols % 8), 0) << cols << " columns: padding";
      }
      ASSERT_EQ(packed[(cols + 7) / 8], guard) << cols << " columns";
    }
}

}  // namespace
