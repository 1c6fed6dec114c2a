#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "LittleEndian.h"

// The low byte comes first; a top bit set in the last byte stays an unsigned value.
TEST(LittleEndian, ReadsAndWritesTheLowByteFirst) {
  const std::array<uint8_t, 4> bytes = {0x01, 0x80, 0x7F, 0xFE};
  EXPECT_EQ(ReadLe16(bytes.data()), 0x8001u);
  EXPECT_EQ(ReadLe16(bytes.data() + 2), 0xFE7Fu);
  EXPECT_EQ(ReadLe32(bytes.data()), 0xFE7F8001u);

  std::array<uint8_t, 6> out{};
  out.fill(0xAA);
  WriteLe16(out.data() + 1, 0x12345678u);  // only the low 16 bits, the bytes around untouched
  EXPECT_EQ(out, (std::array<uint8_t, 6>{0xAA, 0x78, 0x56, 0xAA, 0xAA, 0xAA}));
  WriteLe32(out.data() + 1, 0xFE7F8001u);
  EXPECT_EQ(out, (std::array<uint8_t, 6>{0xAA, 0x01, 0x80, 0x7F, 0xFE, 0xAA}));

  static_assert(ReadLe32(std::array<uint8_t, 4>{0x78, 0x56, 0x34, 0x12}.data()) == 0x12345678u);
}
