#pragma once

// Little-endian integers in byte buffers, byte by byte, so they read and write the same on any host and at
// any alignment. The caller has checked that the two or four bytes lie inside the buffer.

#include <cstdint>

constexpr uint16_t ReadLe16(const uint8_t* P) {
  return static_cast<uint16_t>(P[0] | (P[1] << 8));
}

constexpr uint32_t ReadLe32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) |
         (static_cast<uint32_t>(P[2]) << 16) | (static_cast<uint32_t>(P[3]) << 24);
}

// Writes the low 16 bits of V.
constexpr void WriteLe16(uint8_t* P, uint32_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
}

constexpr void WriteLe32(uint8_t* P, uint32_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
  P[2] = static_cast<uint8_t>(V >> 16);
  P[3] = static_cast<uint8_t>(V >> 24);
}
