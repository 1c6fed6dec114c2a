// The DICOM stream: 16- and 32-bit numbers in the byte order of a transfer syntax over a byte stream,
// plus the hooks through which the element reader and writer reach the pixel layers above.
//
// The element-level readers and writers (TDicomAttribute.ReadHeader ... WritePixelData, and the list
// loops TDicomAttributes.ReadData / ReadDataPDUData / WriteData) are members of the element classes in
// DCM_Attributes.h; they are implemented in DCM_Stream.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Classes.h"
#include "DCM_UID.h"
#include "Exception.h"

class TDicomAttribute;
class TDicomAttributes;

// Item and delimitation tags (group FFFE), the pixel data tag and the undefined length.
inline constexpr uint16_t ItemTagGroup = 0xFFFE;
inline constexpr uint16_t ItemTagElement = 0xE000;                  // (FFFE,E000) item
inline constexpr uint16_t ItemDelimitationTagElement = 0xE00D;      // (FFFE,E00D)
inline constexpr uint16_t SequenceDelimitationTagElement = 0xE0DD;  // (FFFE,E0DD)
inline constexpr uint16_t PixelDataGroup = 0x7FE0;
inline constexpr uint16_t PixelDataElement = 0x0010;
inline constexpr uint32_t UndefinedLength = 0xFFFFFFFF;

// Sequences nested deeper than this are refused while reading (the reader recurses per level).
inline constexpr int MaxSequenceNesting = 64;

// Raised for malformed or truncated input; the message names the tag and the byte offset.
class EDicomReadError : public Exception {
 public:
  explicit EDicomReadError(std::string message) : Exception(std::move(message)) {}
};

// True for the native transfer syntaxes (implicit little, explicit little and explicit big endian);
// every other code carries encapsulated pixel data.
inline bool IsNativeTransferSyntax(int TransferSyntax) {
  return TransferSyntax == tsImplicitVRLittleEndian || TransferSyntax == tsExplicitVRLittleEndian ||
         TransferSyntax == tsExplicitVRBigEndian;
}

class TDicomStream : public TObject {
 public:
  // Wraps Stream (not owned) with TransferSyntax 0x2001, KeepStream false, Quality 100, Frame -1.
  explicit TDicomStream(TStream* Stream);

  virtual void Seek(int64_t Position);
  int64_t GetPosition();
  int64_t GetSize();
  // Bytes left between the position and the end of the source.
  int64_t GetRemaining();
  // The wrapped stream. Whoever gets it may move it, so the remembered position and size are
  // dropped and asked of the stream again on next use.
  TStream* GetSource() {
    FPosition = -1;
    FSize = -1;
    return FSource;
  }

  // Reads Count bytes; raises EDicomReadError (naming the offset) when the source has fewer.
  void Read(void* Buffer, int64_t Count);
  int64_t Write(const void* Buffer, int64_t Count);
  void WriteByte(uint8_t Value);

  uint16_t ReadWord();
  uint32_t ReadCardinal();
  int WriteWord(uint16_t Value);
  int WriteCardinal(uint32_t Value);
  int WriteString(std::string_view S);
  // Reads Count bytes into S; a Count up to 16 is first rounded up to an even number (0 and 1 read 2).
  void ReadString(int Count, std::string& S);
  // Passes over Count bytes; raises EDicomReadError when the source has fewer.
  void Skip(int64_t Count);

  bool IsBigEndian() const { return TransferSyntax == tsExplicitVRBigEndian; }
  bool IsImplicit() const { return TransferSyntax == tsImplicitVRLittleEndian; }

  int TransferSyntax = tsImplicitVRLittleEndian;
  // Reading: leave pixel frames in the source (deferred frames). Writing: re-point written frames to
  // their bytes in the target stream.
  bool KeepStream = false;
  int Quality = 100;  // lossy quality for the pixel encoders
  int Frame = -1;     // writing: -1 all frames, otherwise only this frame of a multi-frame image
  bool LoadInThread = false;
  // Reader state: the current sequence nesting (bounded by MaxSequenceNesting); the end of the
  // innermost defined-length sequence or item being read (-1: none), which GetRemaining respects; and
  // whether the header just read was "UN" with a sequence value, whose items are then implicit VR
  // little endian whatever the stream's transfer syntax.
  int Depth = 0;
  int64_t Limit = -1;
  bool ImplicitSequence = false;

 private:
  TStream* FSource;
  // Position and size of the source as last known (-1: ask it). Asking a file costs a system call, and
  // the reader asks at every element.
  int64_t FPosition = -1;
  int64_t FSize = -1;
};

// ---- Hooks into the pixel layers (registered at start-up by the layers above) ----

// Writes value Index of a binary element (raw bytes or a pixel frame) to Stream. With WithLength, a
// 32-bit length (the byte count rounded up to even) comes first; the bytes are followed by a zero pad
// byte when their count is odd. Answers the bytes written after the length (the pad included).
using TWriteBinaryValueHandler =
    std::function<int(TDicomAttribute& Attribute, TDicomStream& Stream, int Index, bool WithLength)>;
// Installs the handler behind TDicomAttribute::WriteBinaryValue; an empty one restores the default.
// Answers the previous handler (empty when the default was in force).
TWriteBinaryValueHandler SetWriteBinaryValueHandler(TWriteBinaryValueHandler Handler);
// The default: the stored bytes as they are (deferred frames are loaded first). Native frames written
// to a native stream of the other byte order have their 16- and 32-bit samples swapped on the way
// (the stored frame stays as it is); a frame whose stored transfer syntax cannot be written unchanged
// to the stream (compressed to native, native to compressed, one compression to another) raises
// Exception, since only the pixel encoder can convert it.
int DefaultWriteBinaryValue(TDicomAttribute& Attribute, TDicomStream& Stream, int Index, bool WithLength);

// Makes frame Index (counted in the value list of the pixel element) raw for a native multi-frame write;
// answers whether the frame now holds raw samples. The default answers true for frames stored in a
// native transfer syntax or already decoded, false otherwise.
using TMakeFrameRawHandler = std::function<bool(TDicomAttribute& PixelData, int Index)>;
TMakeFrameRawHandler SetMakeFrameRawHandler(TMakeFrameRawHandler Handler);

// Called by TDicomAttributes::WriteData before the first element is written, with the stream's transfer
// syntax, quality and frame: lets the pixel encoder check and encode every frame before anything is
// written, and bring the image description of the list ((0028,0002), (0028,0004), (0028,0006) ...) in
// line with the bytes it will write. The default does nothing (frames are written in their stored form).
using TPrepareWriteHandler =
    std::function<void(TDicomAttributes& Attributes, int TransferSyntax, int Quality, int Frame)>;
TPrepareWriteHandler SetPrepareWriteHandler(TPrepareWriteHandler Handler);

// Reads the fragments of an undefined-length pixel element when a file is loaded with LoadInThread
// (the frame-loader). The default calls PixelData.ReadFragments(Stream) on the calling thread.
using TFrameLoaderHandler = std::function<void(TDicomAttribute& PixelData, TDicomStream& Stream)>;
TFrameLoaderHandler SetFrameLoaderHandler(TFrameLoaderHandler Handler);
