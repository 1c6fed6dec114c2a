/*
 * Big-endian encoders and decoders over TDicomTransport. Multi-byte values pass through the
 * transport's Scratch bytes in a single Write or Read, and texts and skips are plain byte runs
 * whose length the caller supplies.
 */
#include "DCM_Transport.h"

#include <vector>

#include "SysUtils.h"

void PduWriteByte(TDicomTransport& T, uint8_t Value) {
  T.Write(&Value, 1);
}

void PduWriteWord(TDicomTransport& T, uint16_t Value) {
  // The high byte goes first: 0x1234 is sent as 0x12, then 0x34.
  T.Scratch[0] = static_cast<uint8_t>(Value >> 8);
  T.Scratch[1] = static_cast<uint8_t>(Value);
  T.Write(T.Scratch, 2);
}

void PduWriteLong(TDicomTransport& T, uint32_t Value) {
  T.Scratch[0] = static_cast<uint8_t>(Value >> 24);
  T.Scratch[1] = static_cast<uint8_t>(Value >> 16);
  T.Scratch[2] = static_cast<uint8_t>(Value >> 8);
  T.Scratch[3] = static_cast<uint8_t>(Value);
  T.Write(T.Scratch, 4);
}

void PduWriteZeros(TDicomTransport& T, int64_t Count) {
  // A count of zero or less writes nothing; otherwise there is one Write of a temporary
  // zero-filled buffer.
  if (Count <= 0) return;
  const std::vector<uint8_t> zeros(static_cast<size_t>(Count), 0);
  T.Write(zeros.data(), Count);
}

void PduWriteString(TDicomTransport& T, const std::string& S) {
  // Only the bytes are written, with no length or padding; the caller writes any length field.
  if (!S.empty()) T.Write(S.data(), static_cast<int64_t>(S.size()));
}

uint8_t PduReadByte(TDicomTransport& T) {
  uint8_t value = 0;
  T.Read(&value, 1);
  return value;
}

uint16_t PduReadWord(TDicomTransport& T) {
  T.Read(T.Scratch, 2);
  return static_cast<uint16_t>((T.Scratch[0] << 8) | T.Scratch[1]);
}

uint32_t PduReadLong(TDicomTransport& T) {
  T.Read(T.Scratch, 4);
  // Bytes 00 00 40 00 decode to 16384.
  return (static_cast<uint32_t>(T.Scratch[0]) << 24) | (static_cast<uint32_t>(T.Scratch[1]) << 16) |
         (static_cast<uint32_t>(T.Scratch[2]) << 8) | static_cast<uint32_t>(T.Scratch[3]);
}

void PduReadString(TDicomTransport& T, int64_t Count, std::string& S) {
  if (Count < 0) throw Exception(Format("Negative text length %d in a PDU", Count));
  // The PDU readers pass lengths of 16-bit fields (at most 64 KiB), and their reads go through the window
  // of the enclosing item, which refuses a text longer than the item.
  S.assign(static_cast<size_t>(Count), '\0');
  if (Count > 0) T.Read(S.data(), Count);
}

void PduSkip(TDicomTransport& T, int64_t Count) {
  if (Count < 0) throw Exception(Format("Negative skip length %d in a PDU", Count));
  uint8_t buffer[4096];
  // Reads and discards in pieces of at most 4096 bytes: a count of 10000 becomes reads of 4096,
  // 4096 and 1808.
  while (Count > 0) {
    const int64_t n =
        Count < static_cast<int64_t>(sizeof buffer) ? Count : static_cast<int64_t>(sizeof buffer);
    T.Read(buffer, n);
    Count -= n;
  }
}
