// The byte channel of one association (TDicomTransport) and the big-endian primitives through which every
// PDU and item is written and read. The concrete transport (socket, framing of streams and strings, the
// negotiated maximum PDU length) belongs to the connection that supplies it.
#pragma once

#include <cstdint>
#include <string>

#include "Classes.h"

class TDicomTransport : public TObject {
 public:
  // Called with the acknowledged maximum PDU length after an A-ASSOCIATE-AC.
  virtual void SetMaxPduLength(int Length) = 0;
  virtual void Flush() = 0;
  // Reads exactly Count bytes; raises when the peer cannot supply them.
  virtual void Read(void* Buffer, int64_t Count) = 0;
  virtual void Write(const void* Buffer, int64_t Count) = 0;
  // Sends the whole stream (from its start) as one transport stream.
  virtual void WriteStream(TStream* Stream) = 0;
  // Receives one transport stream into Stream, written at its position.
  virtual void ReadStream(TStream* Stream) = 0;
  // Sends one text as one transport string.
  virtual void WriteString(const std::string& Text) = 0;

  // Scratch space of the 2- and 4-byte primitives.
  uint8_t Scratch[4] = {0, 0, 0, 0};
};

void PduWriteByte(TDicomTransport& T, uint8_t Value);
void PduWriteWord(TDicomTransport& T, uint16_t Value);
void PduWriteLong(TDicomTransport& T, uint32_t Value);
void PduWriteZeros(TDicomTransport& T, int64_t Count);
void PduWriteString(TDicomTransport& T, const std::string& S);
uint8_t PduReadByte(TDicomTransport& T);
// The readers take the result as a signed 16-bit value where the field is signed (int16_t of it).
uint16_t PduReadWord(TDicomTransport& T);
uint32_t PduReadLong(TDicomTransport& T);
// S becomes Count bytes read in one read; Count must not be negative.
void PduReadString(TDicomTransport& T, int64_t Count, std::string& S);
void PduSkip(TDicomTransport& T, int64_t Count);
