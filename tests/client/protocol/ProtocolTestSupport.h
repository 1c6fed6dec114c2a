// A transport over memory for the protocol tests: reads come from Input, writes go to Output. Streams and
// strings are framed as a 32-bit big-endian length and the bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "Classes.h"
#include "DCM_Transport.h"
#include "SysUtils.h"

namespace protocol_test {

class TMemoryTransport : public TDicomTransport {
 public:
  TMemoryTransport() = default;
  explicit TMemoryTransport(std::string AInput) : Input(std::move(AInput)) {}

  void SetMaxPduLength(int Length) override { MaxPduLength = Length; }
  void Flush() override { ++Flushes; }
  void Read(void* Buffer, int64_t Count) override {
    const auto left = static_cast<int64_t>(Input.size() - Position);
    if (Count < 0 || Count > left)
      throw EReadError(Format("Transport read past the end: %d bytes wanted, %d left", Count, left));
    std::memcpy(Buffer, Input.data() + Position, static_cast<size_t>(Count));
    Position += static_cast<size_t>(Count);
  }
  void Write(const void* Buffer, int64_t Count) override {
    Output.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
  }
  void WriteStream(TStream* Stream) override {
    std::string bytes(static_cast<size_t>(Stream->GetSize()), '\0');
    Stream->SetPosition(0);
    if (!bytes.empty()) Stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    WriteString(bytes);
  }
  void ReadStream(TStream* Stream) override {
    const uint32_t n = PduReadLong(*this);
    if (n > Input.size() - Position)
      throw EReadError(Format("Transport stream of %u bytes, %d left", n, Input.size() - Position));
    if (n > 0) Stream->WriteBuffer(Input.data() + Position, n);
    Position += n;
  }
  void WriteString(const std::string& Text) override {
    PduWriteLong(*this, static_cast<uint32_t>(Text.size()));
    Output += Text;
  }
  size_t Left() const { return Input.size() - Position; }

  std::string Input;
  size_t Position = 0;
  std::string Output;
  int Flushes = 0;
  int MaxPduLength = 0;
};

// Bytes from hexadecimal pairs; blanks between them are ignored ("01 00 0000 00D1").
inline std::string Hex(std::string_view Text) {
  std::string out;
  int nibbles = 0;
  int value = 0;
  for (char c : Text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    value = value * 16 + v;
    if (++nibbles == 2) {
      out += static_cast<char>(value);
      nibbles = 0;
      value = 0;
    }
  }
  return out;
}

// A big-endian 16-bit length and the text: the tail of a text item.
inline std::string Word(uint16_t V) {
  return {static_cast<char>(V >> 8), static_cast<char>(V & 0xFF)};
}
inline std::string Long(uint32_t V) {
  return Word(static_cast<uint16_t>(V >> 16)) + Word(static_cast<uint16_t>(V));
}

// Type byte, reserved byte, 16-bit length and the bytes.
inline std::string Item(uint8_t Type, const std::string& Body) {
  return std::string(1, static_cast<char>(Type)) + std::string(1, '\0') +
         Word(static_cast<uint16_t>(Body.size())) + Body;
}

// The fixed part of an A-ASSOCIATE-AC after the PDU length: version, reserved, the two titles padded with
// spaces and 32 reserved bytes.
inline std::string AcFixedPart(const std::string& Called, const std::string& Calling) {
  return Hex("0001 0000") + Called + std::string(16 - Called.size(), ' ') + Calling +
         std::string(16 - Calling.size(), ' ') + std::string(32, '\0');
}

// A whole PDU: type, reserved byte, 32-bit length, body.
inline std::string Pdu(uint8_t Type, const std::string& Body) {
  return std::string(1, static_cast<char>(Type)) + std::string(1, '\0') +
         Long(static_cast<uint32_t>(Body.size())) + Body;
}

}  // namespace protocol_test
