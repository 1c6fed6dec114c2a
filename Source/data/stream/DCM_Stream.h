// The DICOM stream: 16- and 32-bit numbers in the byte order of a transfer syntax over a byte stream,
// plus the hooks through which the element reader and writer reach the pixel layers above.
//
// Reading and writing elements (ReadHeader ... WritePixelData) and element lists (ReadData,
// ReadDataPDUData, WriteData) are this library's functions over the classes of DCM_Attributes.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Classes.h"
#include "DCM_Dict.h"
#include "DCM_UID.h"
#include "Exception.h"

class TDicomAttribute;
class TDicomAttributes;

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

// ---- Reading and writing an element ----

// Tag, VR and length of the next element; Length is UndefinedLength (0xFFFFFFFF) for an undefined
// length. Answers true (a value whose length does not fit a fixed-size VR is kept as raw bytes).
bool ReadHeader(TDicomAttribute& Attribute, TDicomStream& Stream, uint32_t& Length);
// The value after ReadHeader; answers true.
bool ReadValue(TDicomAttribute& Attribute, TDicomStream& Stream, uint32_t Length);
void ReadSequence(TDicomAttribute& Attribute, TDicomStream& Stream, uint32_t Length);
// One item after its tag; answers the item appended to the values, or nullptr for an empty item.
TDicomAttributes* ReadItem(TDicomAttribute& Attribute, TDicomStream& Stream);
// Encapsulated fragments of an undefined-length binary value (grouped into frames for pixel data).
void ReadSQofOB_OW(TDicomAttribute& Attribute, TDicomStream& Stream);
// The same for the frame-loader: frames are always read into memory, never deferred.
void ReadFragments(TDicomAttribute& Attribute, TDicomStream& Stream);
void ReadValueByVR(TDicomAttribute& Attribute, TDicomStream& Stream, uint32_t Length);
void ReadPixelData(TDicomAttribute& Attribute, TDicomStream& Stream, uint32_t Length);
void ReadTextValue(TDicomAttribute& Attribute, TDicomStream& Stream, uint32_t Length);
// Append the runs of Text between "\" separators (SplitValues) or "-" (SplitRangeValues) as texts.
void SplitValues(TDicomAttribute& Attribute, std::string_view Text);
void SplitRangeValues(TDicomAttribute& Attribute, std::string_view Text);
// Converts text value Index to the kind of VR; false (the value stays text) when it does not convert
// without loss. Only converts when every value of the element is converted (the caller's job).
bool ConvertValue(TDicomAttribute& Attribute, int Index, int VR);
int GetHeaderLength(const TDicomAttribute& Attribute, int TransferSyntax);
int64_t GetValueLength(const TDicomAttribute& Attribute, int TransferSyntax);
// Write the header with the computed length / with Length; answer the length written.
uint32_t WriteHeader(TDicomAttribute& Attribute, TDicomStream& Stream);
uint32_t WriteHeaderLength(TDicomAttribute& Attribute, TDicomStream& Stream, uint32_t Length);
void Write(TDicomAttribute& Attribute, TDicomStream& Stream);
int64_t WriteValue(TDicomAttribute& Attribute, TDicomStream& Stream);
int64_t WriteSequence(TDicomAttribute& Attribute, TDicomStream& Stream);
int64_t WritePixelData(TDicomAttribute& Attribute, TDicomStream& Stream);
// The encoded text of value Index (DA "yyyymmdd", TM "hhnnss.zzz000", DS shortest form ...).
void GetValueText(const TDicomAttribute& Attribute, int Index, std::string& S);
// Writes binary value Index through the handler installed with SetWriteBinaryValueHandler.
int WriteBinaryValue(TDicomAttribute& Attribute, TDicomStream& Stream, int Index, bool WithLength);

// ---- Reading and writing an element list ----

// Read elements from Stream at Position until its end (ReadData stops after the pixel data).
void ReadData(TDicomAttributes& List, int64_t Position, TStream* Stream, int TransferSyntax,
              bool KeepStream = false, bool LoadInThread = false);
void ReadDataPDUData(TDicomAttributes& List, int64_t Position, TStream* Stream, int TransferSyntax);
// Writes the elements in tag order; lengths and group lengths are patched to the bytes written.
void WriteData(TDicomAttributes& List, TStream* Stream, int TransferSyntax, int Quality = 100,
               bool KeepStream = false, int Frame = -1);
int64_t GetItemLength(const TDicomAttributes& List, int TransferSyntax);
int64_t GetGroupLength(const TDicomAttributes& List, uint16_t Group, int TransferSyntax);
void UpdateGroupLengths(TDicomAttributes& List, int TransferSyntax);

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
// (the frame-loader). The default calls ReadFragments(PixelData, Stream) on the calling thread.
using TFrameLoaderHandler = std::function<void(TDicomAttribute& PixelData, TDicomStream& Stream)>;
TFrameLoaderHandler SetFrameLoaderHandler(TFrameLoaderHandler Handler);
