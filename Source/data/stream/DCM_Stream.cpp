// The DICOM stream and the element-level readers and writers.
//
// Reading trusts nothing in the input: every length is checked against what the stream (or the
// enclosing defined-length item) can still supply before anything is allocated or read, sequence
// nesting is bounded, and a value that cannot be taken apart is kept as it was read.
#include "DCM_Stream.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "DCM_Attributes.h"
#include "DCM_Dict.h"
#include "DCM_UID.h"
#include "DCM_ValueText.h"
#include "Hooks.h"
#include "LargePages.h"
#include "LittleEndian.h"
#include "SysUtils.h"

namespace {

// Group 0028 holds the image attributes that size the pixel frames; each element number below is
// paired with it to look up Number of Frames, Samples per Pixel, Photometric Interpretation, Rows,
// Columns, Bits Allocated and Pixel Representation in the owning list.
constexpr uint16_t kFramesGroup = 0x0028;
constexpr uint16_t kNumberOfFramesElement = 0x0008;
constexpr uint16_t kSamplesPerPixelElement = 0x0002;
constexpr uint16_t kPhotometricElement = 0x0004;
constexpr uint16_t kRowsElement = 0x0010;
constexpr uint16_t kColumnsElement = 0x0011;
constexpr uint16_t kBitsAllocatedElement = 0x0100;
constexpr uint16_t kPixelRepresentationElement = 0x0103;

// Each part is padded to four hex digits, so element 0x10 reads as "0010", not "10".
std::string Hex4(uint16_t V) {
  return IntToHex(V, 4);
}
// Messages show tags as "(gggg,eeee)", for example group 0x0028 and element 0x0010 as
// "(0028,0010)".
std::string TagText(uint16_t Group, uint16_t Element) {
  return "(" + Hex4(Group) + "," + Hex4(Element) + ")";
}

bool IsPixelTag(uint16_t Group, uint16_t Element) {
  return Group == PixelDataGroup && Element == PixelDataElement;
}

// VRs written with two reserved bytes and a 32-bit length in explicit VR. Codes outside the table
// are written as UN.
bool IsLongFormVR(int VR) {
  // In explicit VR these take a 12-byte header (tag 4, letters 2, two reserved bytes, 32-bit
  // length); all others take 8 bytes with a 16-bit length. Codes at or past VRCodeCount are
  // counted here because they are written as UN, which is long form.
  return VR == vrUNKNOWN || VR == vrOB || VR == vrSQ || VR == vrOW_OB || VR == vrOW || VR == vrUT ||
         VR >= VRCodeCount;
}

// DICOM values have even lengths: 7 becomes 8 and 8 stays 8.
int64_t EvenUp(int64_t N) {
  return N + (N & 1);
}

// Reverses each whole group of Width bytes in place; a tail shorter than Width is left alone. For
// example, Count 5 with Width 2 swaps bytes 0-1 and 2-3 and keeps byte 4. Widths 0 and 1 do
// nothing, which callers use to mean "no swap".
void SwapBytes(uint8_t* Data, int64_t Count, int Width) {
  if (Width < 2) return;
  for (int64_t i = 0; i + Width <= Count; i += Width) std::reverse(Data + i, Data + i + Width);
}

// Where the reader is, for messages: "the stream" or "its item" when an enclosing length is nearer.
std::string LimitName(TDicomStream& Stream) {
  // A non-negative Limit below the stream size means a defined-length sequence or item ends before
  // the stream does, so that nearer end is the one reported.
  return (Stream.Limit >= 0 && Stream.Limit < Stream.GetSize()) ? "its enclosing item" : "the stream";
}

// Raises unless Length bytes can still be read at the stream's position.
void CheckAvailable(TDicomStream& Stream, uint64_t Length, uint16_t Group, uint16_t Element) {
  // A negative remainder (position past the limit) is clamped to 0 before the unsigned compare, so
  // it cannot wrap into a huge allowance. Length 0xFFFFFFFF with 100 bytes left raises before
  // anything is allocated.
  const int64_t left = Stream.GetRemaining();
  if (Length > static_cast<uint64_t>(std::max<int64_t>(left, 0))) {
    throw EDicomReadError(
        Format("Value of %s at offset %d is %d bytes long, but only %d bytes are left in %s "
               "(truncated or corrupt data)",
               TagText(Group, Element), Stream.GetPosition(), static_cast<int64_t>(Length),
               std::max<int64_t>(left, 0), LimitName(Stream)));
  }
}

// Bounds the readers to the end of a defined-length sequence or item while it is read.
class LimitScope {
 public:
  // Only narrows: an End beyond the current limit is ignored, so an inner item can never read past
  // its enclosing one. The destructor restores the saved limit on return and while an exception
  // unwinds.
  LimitScope(TDicomStream& Stream, int64_t End) : FStream(Stream), FSaved(Stream.Limit) {
    if (Stream.Limit < 0 || End < Stream.Limit) Stream.Limit = End;
  }
  ~LimitScope() { FStream.Limit = FSaved; }
  LimitScope(const LimitScope&) = delete;
  LimitScope& operator=(const LimitScope&) = delete;

 private:
  TDicomStream& FStream;
  int64_t FSaved;
};

class NestingScope {
 public:
  // The check comes before the increment. When it raises, the constructor has not finished, the
  // destructor does not run, and Depth stays as it was.
  NestingScope(TDicomStream& Stream, uint16_t Group, uint16_t Element) : FStream(Stream) {
    if (Stream.Depth >= MaxSequenceNesting) {
      throw EDicomReadError(Format("Sequence %s at offset %d is nested deeper than %d levels",
                                   TagText(Group, Element), Stream.GetPosition(), MaxSequenceNesting));
    }
    ++Stream.Depth;
  }
  ~NestingScope() { --FStream.Depth; }
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;

 private:
  TDicomStream& FStream;
};

class TransferSyntaxScope {
 public:
  // Items of a sequence whose header said UN are encoded as in implicit VR little endian, whatever
  // the file's syntax. The previous syntax comes back when the scope ends.
  TransferSyntaxScope(TDicomStream& Stream, bool Implicit) : FStream(Stream), FSaved(Stream.TransferSyntax) {
    if (Implicit) Stream.TransferSyntax = tsImplicitVRLittleEndian;
  }
  ~TransferSyntaxScope() { FStream.TransferSyntax = FSaved; }
  TransferSyntaxScope(const TransferSyntaxScope&) = delete;
  TransferSyntaxScope& operator=(const TransferSyntaxScope&) = delete;

 private:
  TDicomStream& FStream;
  int FSaved;
};

// Re-raises the exception being handled with Prefix in front and Suffix behind its text.
[[noreturn]] void RethrowWrapped(const std::string& Prefix, const std::string& Suffix) {
  // Must be called from inside a catch handler: the bare throw re-raises the exception in flight.
  // An Exception keeps its dynamic type (such as EDicomReadError) and only has its text extended.
  // A std::exception becomes a plain Exception. Any other type passes through unchanged.
  try {
    throw;
  } catch (Exception& e) {
    e.Message = Prefix + e.Message + Suffix;
    throw;
  } catch (std::exception& e) {
    throw Exception(Prefix + e.what() + Suffix);
  }
}

// ---- Text values ----

bool AllDigits(std::string_view S) {
  // An empty string is not digits, so an empty IS value never converts.
  return !S.empty() && std::all_of(S.begin(), S.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Converts one text value of a DA, TM, DT, IS or DS element into its cell; false when the text does not
// convert, or (IS, DS) would not come back the same from the encoded form (a number with more digits than
// the writer keeps). A date or time whose encoded form would not begin with the text (digits below a
// millisecond, a time offset, an old date form) keeps the text in its cell, to be written as read.
bool ConvertText(const std::string& Text, int VR, TDicomValue& Cell) {
  // The trimmed text is what gets parsed and compared, but when a cell keeps text it stores the
  // untrimmed Text, so the value is written back byte for byte.
  const std::string text = Trim33(Text);
  switch (VR) {
    case vrDA: {
      TDateTime v = 0;
      if (text.empty() || !TryParseDicomDate(text, v)) return false;
      // A date keeps its text only when formatting the parsed value does not give back exactly the
      // trimmed text; otherwise the empty text means "format on write".
      Cell = TDicomDateValue{v, FormatDicomDate(v) == text ? std::string() : Text};
      return true;
    }
    case vrTM: {
      TDateTime v = 0;
      if (text.empty() || !TryParseDicomTime(text, v)) return false;
      // starts_with accepts text the formatter reproduces as a prefix. A time given to fewer
      // digits than the formatter writes still needs no stored text when the formatted form begins
      // with it.
      Cell = TDicomTimeValue{v, FormatDicomTime(v).starts_with(text) ? std::string() : Text};
      return true;
    }
    case vrDT: {
      TDateTime v = 0;
      if (text.empty() || !TryParseDicomDateTime(text, v)) return false;
      Cell = TDicomDateValue{v, FormatDicomDateTime(v).starts_with(text) ? std::string() : Text};
      return true;
    }
    case vrIS: {
      std::string_view digits = text;
      // The sign is stripped only for the digit check; TryStrToInt receives the full text. The
      // cell is a 64-bit integer, but the parse is into int, so a value outside int's range fails
      // and stays text.
      if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
      int v = 0;
      if (!AllDigits(digits) || !TryStrToInt(text, v)) return false;
      Cell = static_cast<int64_t>(v);
      return true;
    }
    case vrDS: {
      double v = 0;
      double back = 0;
      // DS converts only when the number survives a round trip. It is rejected when it holds a
      // comma, is not finite, does not parse again from DicomFloatToStr's form, or comes back as a
      // different value or with a different zero sign. A rejected value stays text and is written
      // as read.
      if (text.empty() || text.find(',') != std::string::npos || !TryDicomStrToFloat(text, v) ||
          !std::isfinite(v) || !TryDicomStrToFloat(DicomFloatToStr(v), back) || back != v ||
          std::signbit(back) != std::signbit(v)) {
        return false;
      }
      Cell = v;
      return true;
    }
    default:
      return false;
  }
}

// The VRs whose text ReadTextValue tries to turn into typed cells.
bool IsConvertedVR(int VR) {
  return VR == vrDA || VR == vrTM || VR == vrDT || VR == vrIS || VR == vrDS;
}

// ---- Hooks ----

TWriteBinaryValueHandler& WriteBinaryValueHandler() {
  // Function-local statics are built on first use, and C++ makes that first build thread-safe.
  // They start empty, so callers fall back to the defaults below.
  static TWriteBinaryValueHandler h;
  return h;
}
TMakeFrameRawHandler& MakeFrameRawHandler() {
  static TMakeFrameRawHandler h;
  return h;
}
TFrameLoaderHandler& FrameLoaderHandler() {
  static TFrameLoaderHandler h;
  return h;
}
TPrepareWriteHandler& PrepareWriteHandler() {
  static TPrepareWriteHandler h;
  return h;
}

// Performs no conversion: a frame already counts as raw when it holds decoded samples or is stored
// in a native syntax. A missing frame is not raw.
bool DefaultMakeFrameRaw(TDicomAttribute& PixelData, int Index) {
  TDicomImageData* frame = PixelData.GetFrame(Index);
  return frame != nullptr && (frame->Decoded || IsNativeTransferSyntax(frame->TransferSyntax));
}

// FindByCode raises for an unknown code, and the message then shows the code in hex, for example
// "transfer syntax 2000" for 0x2000.
std::string TransferSyntaxName(int Code) {
  try {
    return DicomUIDTable().FindByCode(Code).Description;
  } catch (Exception&) {
    return Format("transfer syntax %x", Code);
  }
}

// The integer value of a tag in List, looked up without sorting the list (the writers and the length
// computations walk lists by position while they ask).
int IntegerOf(const TDicomAttributes* List, uint16_t Group, uint16_t Element) {
  // Returns the first match in list order, reading value 0. A missing list or tag gives 0.
  if (List == nullptr) return 0;
  for (int i = 0; i < List->GetCount(); ++i) {
    const TDicomAttribute* a = List->GetItem(i);
    if (a->GetGroup() == Group && a->GetElement() == Element) return a->GetAsInteger(0);
  }
  return 0;
}

// Bytes per sample of the list's pixel data: 4 above 16 bits allocated, 2 above 8, else 1.
int SampleBytes(const TDicomAttribute& PixelData) {
  // Bits Allocated 12 gives 2 bytes, 32 gives 4, and 1 or a missing element (0) gives 1.
  const int bits = IntegerOf(PixelData.GetOwner(), kFramesGroup, kBitsAllocatedElement);
  return bits > 16 ? 4 : bits > 8 ? 2 : 1;
}

// Pixel data in explicit VR big endian: OW with every sample's bytes reversed when samples take more
// than 8 bits; OB, bytes as they are, otherwise.
bool BigEndianPixelWords(const TDicomAttribute& PixelData) {
  // Decides OW versus OB only for explicit VR big endian output; SampleBytes supplies the sample
  // width.
  return SampleBytes(PixelData) > 1;
}

// The byte reversal that turns a big-endian native frame into little-endian samples (and back):
// samples of 2 or 4 bytes are reversed; byte samples read as OW are 16-bit words, swapped in pairs;
// byte samples read as OB (as this writer writes them) stay as they are.
int BigEndianSwapWidth(const TDicomAttribute& PixelData) {
  // Examples: 16-bit samples give 2, and 32-bit samples give 4. 8-bit samples give 2 when the
  // element was read as OW (the words were swapped by pairs) and 0 when read as OB. Callers pass
  // the result to SwapBytes.
  const int sample = SampleBytes(PixelData);
  if (sample > 1) return sample;
  return (PixelData.GetVR() == vrOW || PixelData.GetVR() == vrOW_OB) ? 2 : 0;
}

}  // namespace

// ---- TDicomStream ----

TDicomStream::TDicomStream(TStream* Stream) : FSource(Stream) {}

void TDicomStream::Seek(int64_t Position) {
  // The position is cached to avoid asking the source. It is set from what Seek reports, not from
  // the request.
  FPosition = FSource->Seek(Position, soBeginning);
  // A device such as /dev/null answers every seek with 0: going on would patch lengths at wrong offsets.
  if (FPosition != Position) {
    // -1 means "unknown": the next GetPosition asks the source again instead of trusting a bad
    // value.
    FPosition = -1;
    throw EStreamError(Format("The stream cannot be positioned at offset %d (it went to %d instead)",
                              Position, FSource->GetPosition()));
  }
}

// Both values are cached lazily. Read, Write and Seek keep FPosition current; Write grows FSize.
int64_t TDicomStream::GetPosition() {
  if (FPosition < 0) FPosition = FSource->GetPosition();
  return FPosition;
}

int64_t TDicomStream::GetSize() {
  if (FSize < 0) FSize = FSource->GetSize();
  return FSize;
}

// The end is the nearer of the source size and Limit. The result goes negative when the position
// has passed that end.
int64_t TDicomStream::GetRemaining() {
  int64_t end = GetSize();
  if (Limit >= 0 && Limit < end) end = Limit;
  return end - GetPosition();
}

// Even a short read advances the cached position by the bytes actually read before raising, so
// messages and later seeks stay consistent.
void TDicomStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return;
  const int64_t at = GetPosition();
  FPosition = -1;  // unknown if the read raises
  const int64_t got = FSource->Read(Buffer, Count);
  FPosition = at + std::max<int64_t>(got, 0);
  if (got != Count) {
    throw EDicomReadError(
        Format("Unexpected end of the stream at offset %d: %d bytes needed, %d read", at, Count, got));
  }
}

// The position stays unknown (-1) until WriteBuffer returns. If it raises, the next GetPosition
// asks the source rather than assuming all bytes landed.
int64_t TDicomStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const int64_t at = GetPosition();
  FPosition = -1;  // unknown if the write fails half way
  FSource->WriteBuffer(Buffer, Count);
  FPosition = at + Count;
  if (FSize >= 0 && FPosition > FSize) FSize = FPosition;
  return Count;
}

void TDicomStream::WriteByte(uint8_t Value) {
  Write(&Value, 1);
}

// The stream's transfer syntax fixes the byte order: in big endian the first byte is the high one.
uint16_t TDicomStream::ReadWord() {
  uint8_t b[2];
  Read(b, 2);
  return IsBigEndian() ? static_cast<uint16_t>((b[0] << 8) | b[1])
                       : static_cast<uint16_t>((b[1] << 8) | b[0]);
}

// Big-endian bytes are reversed into little-endian order so that one decoder, ReadLe32, serves
// both.
uint32_t TDicomStream::ReadCardinal() {
  uint8_t b[4];
  Read(b, 4);
  if (IsBigEndian()) std::reverse(b, b + 4);
  return ReadLe32(b);
}

int TDicomStream::WriteWord(uint16_t Value) {
  // The bytes are built little endian and swapped for big endian, mirroring ReadWord.
  uint8_t b[2] = {static_cast<uint8_t>(Value & 0xFF), static_cast<uint8_t>(Value >> 8)};
  if (IsBigEndian()) std::swap(b[0], b[1]);
  return static_cast<int>(Write(b, 2));
}

int TDicomStream::WriteCardinal(uint32_t Value) {
  uint8_t b[4];
  WriteLe32(b, Value);
  if (IsBigEndian()) std::reverse(b, b + 4);
  return static_cast<int>(Write(b, 4));
}

int TDicomStream::WriteString(std::string_view S) {
  return static_cast<int>(Write(S.data(), static_cast<int64_t>(S.size())));
}

// An odd Count up to 16 is rounded up to even (5 reads 6 bytes), and 0 reads 2. Counts above 16
// are read as given; a negative count reads nothing.
void TDicomStream::ReadString(int Count, std::string& S) {
  if (Count <= 16 && (Count & 1) != 0) ++Count;
  if (Count == 0) Count = 2;
  S.assign(static_cast<size_t>(std::max(Count, 0)), '\0');
  Read(S.data(), static_cast<int64_t>(S.size()));
}

// Checks only against the end of the source, not Limit. Readers inside a defined item check Limit
// first, as ReadElements does with CheckAvailable before it skips.
void TDicomStream::Skip(int64_t Count) {
  if (Count <= 0) return;
  const int64_t left = GetSize() - GetPosition();
  if (Count > left) {
    throw EDicomReadError(Format("Unexpected end of the stream at offset %d: %d bytes to pass over, %d left",
                                 GetPosition(), Count, left));
  }
  FPosition = FSource->Seek(Count, soCurrent);
}

// ---- Hooks ----

TWriteBinaryValueHandler SetWriteBinaryValueHandler(TWriteBinaryValueHandler Handler) {
  // Each setter installs the new handler and answers the previous one, so a caller can put it back
  // later.
  return ExchangeHook(WriteBinaryValueHandler(), std::move(Handler));
}

TMakeFrameRawHandler SetMakeFrameRawHandler(TMakeFrameRawHandler Handler) {
  return ExchangeHook(MakeFrameRawHandler(), std::move(Handler));
}

TFrameLoaderHandler SetFrameLoaderHandler(TFrameLoaderHandler Handler) {
  return ExchangeHook(FrameLoaderHandler(), std::move(Handler));
}

TPrepareWriteHandler SetPrepareWriteHandler(TPrepareWriteHandler Handler) {
  return ExchangeHook(PrepareWriteHandler(), std::move(Handler));
}

// Writes one value of Attribute: the frame at Index for pixel data, otherwise the raw stream at
// Index. With neither, count stays 0 and only a zero length (with WithLength) goes out.
int DefaultWriteBinaryValue(TDicomAttribute& Attribute, TDicomStream& Stream, int Index, bool WithLength) {
  const uint8_t* bytes = nullptr;
  int64_t count = 0;
  std::unique_ptr<uint8_t[]> converted;
  TDicomImageData* frame = Attribute.GetFrame(Index);
  if (frame != nullptr) {
    bytes = frame->GetData();
    count = frame->Size;
    // A frame that claims a size but holds no bytes raises, rather than writing garbage.
    if (bytes == nullptr && count > 0)
      throw Exception(Format("Frame %d of the pixel data holds no bytes", Index));
    // Frames changed for display no longer match their stored form, so this writer refuses them
    // outright.
    if (frame->ColorConverted) {
      throw Exception(
          Format("Frame %d of the pixel data was converted for display; writing it needs the pixel "
                 "encoder",
                 Index));
    }
    // Decoded frames hold raw little-endian samples.
    const int source = frame->Decoded ? tsExplicitVRLittleEndian : frame->TransferSyntax;
    const int target = Stream.TransferSyntax;
    // Accepted cases: native to native (bytes possibly reordered), between the two JPEG syntaxes
    // listed, or a frame copied unchanged into its own syntax. A decoded frame bound for any
    // encapsulated syntax has source ELE and so raises here, even when it came from that syntax.
    const bool bothNative = IsNativeTransferSyntax(source) && IsNativeTransferSyntax(target);
    const bool sameJpeg = (source == tsJpegBaseline || source == tsJpegExtended_2_4) &&
                          (target == tsJpegBaseline || target == tsJpegExtended_2_4);
    if (!bothNative && !sameJpeg && (source != target || frame->Decoded)) {
      throw Exception(
          Format("Frame %d of the pixel data is stored as %s; writing it as %s needs the pixel encoder",
                 Index, TransferSyntaxName(frame->Decoded ? tsExplicitVRLittleEndian : source),
                 TransferSyntaxName(target)));
    }
    // Bytes go source order → little endian → target order. For example, a frame read big endian
    // with 16-bit samples written little endian has from 2 and to 0: a copy is made with its pairs
    // swapped. Big endian to big endian gives 2 and 2, so the bytes go out as they are. The frame
    // in memory is never changed; only the copy is.
    if (bothNative && count > 1) {
      // Little-endian samples in between: what the source's byte order asks for, then the target's.
      const int from = source == tsExplicitVRBigEndian ? BigEndianSwapWidth(Attribute) : 0;
      const int to =
          target == tsExplicitVRBigEndian && BigEndianPixelWords(Attribute) ? SampleBytes(Attribute) : 0;
      if (from != to) {
        converted = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(count));
        std::memcpy(converted.get(), bytes, static_cast<size_t>(count));
        SwapBytes(converted.get(), count, from);
        SwapBytes(converted.get(), count, to);
        bytes = converted.get();
      }
    }
  } else if (TOBStream* stream = Attribute.GetStream(Index)) {
    // Raw OB/OW values sit in memory little endian (see ReadPixelData). Only OW going to a
    // big-endian stream needs a swapped copy.
    bytes = static_cast<const uint8_t*>(stream->GetMemory());
    count = stream->GetSize();
    const int vr = Attribute.GetVR();
    if (Stream.IsBigEndian() && (vr == vrOW || vr == vrOW_OB) && count > 1) {
      // Raw OW values are kept little endian in memory.
      converted = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(count));
      std::memcpy(converted.get(), bytes, static_cast<size_t>(count));
      SwapBytes(converted.get(), count, 2);
      bytes = converted.get();
    }
  }
  // The limit leaves room for the pad byte, so the evened length stays below UndefinedLength.
  if (count > static_cast<int64_t>(UndefinedLength) - 2) {
    throw Exception(Format("Value %d of %s is too long to be written (%d bytes)", Index,
                           TagText(Attribute.GetGroup(), Attribute.GetElement()), count));
  }
  // With WithLength this value is an item (fragment) or a frame carrying its own length, so the
  // even length goes first and the pad byte follows the data.
  if (WithLength) Stream.WriteCardinal(static_cast<uint32_t>(EvenUp(count)));
  const int64_t start = Stream.GetPosition();
  Stream.Write(bytes, count);
  int64_t written = count;
  if (WithLength && (count & 1) != 0) {
    Stream.WriteByte(0);
    ++written;
  }
  // With KeepStream, a frame is repointed to the bytes just written in the target. A frame that
  // was reordered on the way drops its memory copy and becomes deferred, so a later read gets the
  // target's byte order from the file. An unconverted frame keeps its data as well.
  if (frame != nullptr && Stream.KeepStream) {
    // The frame now lives in the target stream; what was converted on the way is read from there.
    frame->Stream = Stream.GetSource();
    frame->Position = start;
    frame->Length = count;
    frame->TransferSyntax = Stream.TransferSyntax;
    if (converted) {
      frame->Data.reset();
      frame->Size = count;
      frame->Deferred = true;
      frame->Decoded = false;
    }
  }
  // The count includes the pad byte only when WithLength was set. Without it, an odd count is
  // returned as is and the caller pads.
  return static_cast<int>(written);
}

// ---- Reading ----

bool ReadHeader(TDicomAttribute& Attribute, TDicomStream& Stream, uint32_t& Length) {
  // Cleared for every header so a flag left by an earlier UN element cannot reach the next value.
  // ReadValue consumes it.
  Stream.ImplicitSequence = false;
  const int64_t start = Stream.GetPosition();
  const int64_t left = Stream.GetRemaining();
  // Eight bytes is the smallest header: tag plus a 16-bit VR and length, or tag plus a 32-bit
  // length.
  if (left < 8) {
    throw EDicomReadError(Format("Element header at offset %d is cut off: only %d bytes are left in %s",
                                 start, std::max<int64_t>(left, 0), LimitName(Stream)));
  }
  const uint16_t group = Stream.ReadWord();
  const uint16_t element = Stream.ReadWord();
  Attribute.SetTag(group, element);
  // Element 0 is a group length, which is always UL. For other tags the dictionary VR is used in
  // implicit VR and as the fallback for UN.
  int vr = Attribute.GetElement() == 0 ? vrUL : Attribute.GetDictEntry()->VR;
  // Implicit VR headers and item or delimiter tags are tag plus a 32-bit length, with no letters.
  if (Stream.IsImplicit() || Attribute.GetGroup() == ItemTagGroup) {
    // Item and delimitation tags carry no VR in any transfer syntax.
    Length = Stream.ReadCardinal();
  } else {
    char letters[2];
    Stream.Read(letters, 2);
    const std::string_view name(letters, 2);
    TVRCode code = vrUNKNOWN;
    // Unknown letters: two capitals are taken as a newer VR read in long form as UN. For other
    // letters GetTypeCode is called, and its result is not used. Either way code ends as UN when
    // the call returns.
    if (!TryGetTypeCode(name, code)) {
      const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
      // Two capital letters are a VR of a later edition: a raw value in the long form. Anything
      // else is no VR at all.
      if (!upper(letters[0]) || !upper(letters[1])) GetTypeCode(name);
      code = vrUNKNOWN;
    }
    if (IsLongFormVR(code)) {
      // left was measured before the tag, so a long-form header needs 12 bytes from that point.
      if (left < 12) {
        throw EDicomReadError(Format("Element header of %s at offset %d is cut off",
                                     TagText(Attribute.GetGroup(), Attribute.GetElement()), start));
      }
      Stream.Skip(2);
      Length = Stream.ReadCardinal();
    } else {
      Length = Stream.ReadWord();
    }
    // UN on a known tag takes the dictionary VR. When that VR is SQ, or the length is undefined,
    // the flag tells ReadValue to read the items as implicit VR little endian.
    if (code == vrUNKNOWN) {
      // UN on a tag the dictionary knows: the value is encoded as in implicit VR little endian.
      code = static_cast<TVRCode>(vr);
      if (code == vrSQ || Length == UndefinedLength) Stream.ImplicitSequence = true;
    }
    vr = code;
  }
  Attribute.SetVR(static_cast<uint8_t>(vr));
  Attribute.SetValueKind(ValueKindOfVR(Attribute.GetGroup(), Attribute.GetElement(), Attribute.GetVR()));
  // For example, US (size 2) with length 3 cannot be split into values, so the element becomes UN
  // and its bytes are kept raw. Undefined lengths are exempt; they are handled by ReadValue.
  const int size = GetVRValueSize(Attribute.GetVR());
  if (size > 0 && Length != UndefinedLength && Length % static_cast<uint32_t>(size) != 0) {
    // A length that is no multiple of the VR's value size: the bytes are kept as they are.
    Attribute.SetVR(vrUNKNOWN);
    Attribute.SetValueKind(ValueKindOfVR(Attribute.GetGroup(), Attribute.GetElement(), Attribute.GetVR()));
  }
  // Always answers true; every failure raises instead.
  return true;
}

bool ReadValue(TDicomAttribute& Attribute, TDicomStream& Stream, uint32_t Length) {
  // Read and cleared in one step, so headers read inside this value start with the flag off.
  const bool implicitItems = std::exchange(Stream.ImplicitSequence, false);
  // Only made when an error is reported (it is not cheap enough to build for every element).
  auto where = [&Attribute] {
    return ", when read(" + Hex4(Attribute.GetGroup()) + "," + Hex4(Attribute.GetElement()) + ")";
  };
  // A zero length leaves the element with no values and the kind set by ReadHeader.
  if (Length == 0) return true;
  // Undefined length on a binary VR means fragment items. On any other VR it is read as a
  // sequence, including a UN element whose dictionary VR ReadHeader substituted.
  if (Length == UndefinedLength) {
    if (Attribute.GetVR() == vrOB || Attribute.GetVR() == vrOW_OB || Attribute.GetVR() == vrOW) {
      try {
        // The threaded path is taken only for pixel data in a file stream. A registered loader
        // hook takes over the whole value; without one, ReadFragments loads every frame into
        // memory.
        if (Stream.LoadInThread && IsPixelTag(Attribute.GetGroup(), Attribute.GetElement()) &&
            dynamic_cast<TFileStream*>(Stream.GetSource()) != nullptr) {
          TFrameLoaderHandler loader = CurrentHook(FrameLoaderHandler());
          if (loader) {
            loader(Attribute, Stream);
          } else {
            ReadFragments(Attribute, Stream);
          }
        } else {
          // Elsewhere frames are deferred exactly when KeepStream is set (see ReadSQofOB_OW).
          ReadSQofOB_OW(Attribute, Stream);
        }
      } catch (...) {
        RethrowWrapped("ReadSQofOB_OW:", where());
      }
      return true;
    }
    Attribute.SetVR(vrSQ);
  }
  if (Attribute.GetVR() == vrSQ) {
    Attribute.SetValueKind(vkSequence);
    // The implicit syntax applies only while this sequence is read and is restored on return or on
    // an exception.
    TransferSyntaxScope scope(Stream, implicitItems);
    ReadSequence(Attribute, Stream, Length);
    return true;
  }
  // Failures carry the tag in their text, for example "Read Data Error:<message>, when
  // read(0010,0020)".
  try {
    ReadValueByVR(Attribute, Stream, Length);
  } catch (...) {
    RethrowWrapped("Read Data Error:", where());
  }
  return true;
}

// The VR and kind are set here as well as by ReadValue, because callers can reach this function
// directly.
void ReadSequence(TDicomAttribute& Attribute, TDicomStream& Stream, uint32_t Length) {
  Attribute.SetVR(vrSQ);
  Attribute.SetValueKind(vkSequence);
  const bool defined = Length != UndefinedLength;
  // A defined length is checked against what is left before any item is read.
  if (defined) CheckAvailable(Stream, Length, Attribute.GetGroup(), Attribute.GetElement());
  NestingScope nesting(Stream, Attribute.GetGroup(), Attribute.GetElement());
  // A defined sequence narrows Limit to its end. An undefined one keeps the enclosing limit, so it
  // still cannot run past its parent.
  const int64_t end = defined ? Stream.GetPosition() + Length : -1;
  LimitScope limit(Stream, defined ? end : Stream.Limit);
  // The loop also ends where the stream (or the enclosing item) ends: a sequence cut off there ends.
  while (Stream.GetRemaining() > 0) {
    const int64_t at = Stream.GetPosition();
    if (Stream.GetRemaining() < 8) {
      throw EDicomReadError(Format("Item header at offset %d in sequence %s is cut off", at,
                                   TagText(Attribute.GetGroup(), Attribute.GetElement())));
    }
    const uint16_t group = Stream.ReadWord();
    const uint16_t element = Stream.ReadWord();
    // ReadItem continues from right after the item tag and reads the item's own length.
    if (group == ItemTagGroup && element == ItemTagElement) {
      ReadItem(Attribute, Stream);
      continue;
    }
    const uint32_t length = Stream.ReadCardinal();
    // A sequence delimiter ends only an undefined-length sequence. Inside a defined length it is
    // passed over and reading continues up to the limit.
    if (group == ItemTagGroup && element == SequenceDelimitationTagElement) {
      if (!defined) return;
      continue;  // a delimiter inside a defined length is passed over
    }
    // A zero-length item delimiter between items carries nothing and is passed over. Any other tag
    // means the data is not a sequence.
    if (group == ItemTagGroup && element == ItemDelimitationTagElement && length == 0) continue;  // stray
    throw EDicomReadError(Format("Unexpected tag %s at offset %d in sequence %s", TagText(group, element), at,
                                 TagText(Attribute.GetGroup(), Attribute.GetElement())));
  }
}

// Called with the item tag already consumed, which is why the offsets in the messages are the
// position minus 4 or 8.
TDicomAttributes* ReadItem(TDicomAttribute& Attribute, TDicomStream& Stream) {
  auto item = std::make_unique<TDicomAttributes>();
  if (Stream.GetRemaining() < 4) {
    throw EDicomReadError(Format("Item header at offset %d in sequence %s is cut off",
                                 Stream.GetPosition() - 4,
                                 TagText(Attribute.GetGroup(), Attribute.GetElement())));
  }
  const uint32_t length = Stream.ReadCardinal();
  const bool defined = length != UndefinedLength;
  // A defined item length is checked against the nearer of the stream end and the enclosing limit
  // before its elements are read.
  if (defined && length > static_cast<uint64_t>(Stream.GetRemaining())) {
    throw EDicomReadError(
        Format("Item of sequence %s at offset %d is %d bytes long, but only %d bytes are left in %s",
               TagText(Attribute.GetGroup(), Attribute.GetElement()), Stream.GetPosition() - 8,
               static_cast<int64_t>(length), Stream.GetRemaining(), LimitName(Stream)));
  }
  const int64_t end = defined ? Stream.GetPosition() + length : -1;
  {
    // The scope closes before the Seek below, so the item's limit is gone when the reader jumps to
    // its end.
    LimitScope limit(Stream, defined ? end : Stream.Limit);
    while (Stream.GetRemaining() > 0) {
      auto attribute = std::make_unique<TDicomAttribute>(item.get());
      uint32_t valueLength = 0;
      const int64_t at = Stream.GetPosition();
      // Each element is made with the new item as owner, so lookups such as Number of Frames or
      // Pixel Representation search this item's elements.
      ReadHeader(*attribute, Stream, valueLength);
      if (attribute->GetGroup() == ItemTagGroup) {
        // An item delimiter ends an undefined item; in a defined one it also stops the loop early.
        // Other group FFFE tags inside an item raise.
        if (attribute->GetElement() == ItemDelimitationTagElement) break;
        throw EDicomReadError(Format("Unexpected tag %s at offset %d in an item of sequence %s",
                                     TagText(attribute->GetGroup(), attribute->GetElement()), at,
                                     TagText(Attribute.GetGroup(), Attribute.GetElement())));
      }
      ReadValue(*attribute, Stream, valueLength);
      item->Add(std::move(attribute));
    }
  }
  // Lands exactly on the item's end even when a delimiter stopped the loop before it.
  if (defined) Stream.Seek(end);
  Attribute.SetValueKind(vkSequence);
  // Empty items are not stored: the new list is discarded and the sequence's value count leaves
  // them out.
  if (item->GetCount() == 0) return nullptr;
  TDicomAttributes* result = item.get();
  Attribute.AddValue(std::move(item));
  return result;
}

namespace {

// Each fragment is recorded by where its bytes start (after the 8-byte item header) and their
// length, so it can be read again later by seeking.
struct TFragment {
  int64_t Position;  // of the fragment's bytes
  int64_t Length;
};

// Whether a fragment opens a new frame, by the start marker of its codestream.
bool StartsFrame(TDicomStream& Stream, const TFragment& Fragment, int TransferSyntax) {
  // Fragments under 4 bytes never start a frame. The read moves the stream; callers seek again
  // before their own reads.
  if (Fragment.Length < 4) return false;
  uint8_t head[4];
  Stream.Seek(Fragment.Position);
  Stream.Read(head, 4);
  // JPEG 2000 frames are recognised by either of two fixed four-byte openings. RLE and native data
  // have no such marker, so they never match. Every other syntax is checked against a three-byte
  // opening.
  if (TransferSyntax == tsJpeg2000LosslessOnly || TransferSyntax == tsJpeg2000) {
    return (head[0] == 0xFF && head[1] == 0x4F && head[2] == 0xFF && head[3] == 0x51) ||
           (head[0] == 0 && head[1] == 0 && head[2] == 0 && head[3] == 0x0C);
  }
  if (TransferSyntax == tsRleLossless || IsNativeTransferSyntax(TransferSyntax)) return false;
  return head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// Frame boundaries of encapsulated pixel data: for each frame, the first fragment and the count.
std::vector<std::pair<size_t, size_t>> GroupFragments(TDicomStream& Stream,
                                                      const std::vector<TFragment>& Fragments,
                                                      const std::vector<uint32_t>& Offsets, bool HasTable,
                                                      int Frames) {
  // Each pair is (index of the first fragment, count). Attempts go in order: one group for all
  // fragments, one fragment per frame, the offset table, the start markers, and finally one record
  // per fragment.
  std::vector<std::pair<size_t, size_t>> groups;
  const size_t n = Fragments.size();
  if (n == 0) return groups;
  // With Number of Frames 0 (missing) or 1, all fragments join into one frame.
  if (Frames <= 1) {
    groups.emplace_back(0, n);
    return groups;
  }
  // With as many fragments as frames or fewer, each fragment is one frame. For example, 3 frames
  // in 3 fragments give (0,1), (1,1), (2,1).
  if (n <= static_cast<size_t>(Frames)) {
    for (size_t i = 0; i < n; ++i) groups.emplace_back(i, 1);
    return groups;
  }
  // The offset table: each entry must be the offset of a fragment item from the first one.
  if (HasTable && Offsets.size() == static_cast<size_t>(Frames)) {
    std::vector<size_t> starts;
    size_t f = 0;
    for (uint32_t offset : Offsets) {
      while (f < n && Fragments[f].Position - Fragments[0].Position < offset) ++f;
      if (f >= n || Fragments[f].Position - Fragments[0].Position != offset) break;
      // Starts must hit an exact fragment and rise strictly; otherwise the table is abandoned.
      if (!starts.empty() && starts.back() >= f) break;
      starts.push_back(f);
    }
    if (starts.size() == Offsets.size() && starts[0] == 0) {
      for (size_t i = 0; i < starts.size(); ++i) {
        const size_t next = i + 1 < starts.size() ? starts[i + 1] : n;
        groups.emplace_back(starts[i], next - starts[i]);
      }
      return groups;
    }
  }
  // No usable table: the codestream start markers.
  std::vector<size_t> starts;
  for (size_t i = 0; i < n; ++i) {
    if (StartsFrame(Stream, Fragments[i], Stream.TransferSyntax)) starts.push_back(i);
  }
  // Markers are trusted only when they find exactly Frames starts and the first fragment is one of
  // them.
  if (starts.size() == static_cast<size_t>(Frames) && starts[0] == 0) {
    for (size_t i = 0; i < starts.size(); ++i) {
      const size_t next = i + 1 < starts.size() ? starts[i + 1] : n;
      groups.emplace_back(starts[i], next - starts[i]);
    }
    return groups;
  }
  // Nothing tells the frames apart: each fragment stays one record.
  for (size_t i = 0; i < n; ++i) groups.emplace_back(i, 1);
  return groups;
}

}  // namespace

// Reads the items of an undefined-length binary value. For pixel data the first item is the basic
// offset table (when it looks like one: a multiple of 4 bytes whose first entry is 0); the table is
// used to group the fragments into frames and is not stored.
static void ReadEncapsulated(TDicomAttribute& Attribute, TDicomStream& Stream, bool Defer) {
  // Only pixel data gets frame records and the offset-table check; any other undefined-length
  // binary value keeps each fragment as one raw value.
  const bool pixel = IsPixelTag(Attribute.GetGroup(), Attribute.GetElement());
  std::vector<TFragment> fragments;
  std::vector<uint32_t> offsets;
  bool hasTable = false;
  bool first = true;
  // Ends at the sequence delimiter, or at the nearer of stream end and limit when the delimiter is
  // missing.
  while (Stream.GetRemaining() > 0) {
    const int64_t at = Stream.GetPosition();
    if (Stream.GetRemaining() < 8)
      throw EDicomReadError(Format("Fragment header at offset %d is cut off", at));
    const uint16_t group = Stream.ReadWord();
    const uint16_t element = Stream.ReadWord();
    const uint32_t length = Stream.ReadCardinal();
    if (group == ItemTagGroup && element == SequenceDelimitationTagElement) break;
    if (group != ItemTagGroup || element != ItemTagElement) {
      throw EDicomReadError(
          Format("Unexpected tag %s at offset %d among the fragments", TagText(group, element), at));
    }
    // Each fragment length is checked against what is left before it is recorded or allocated; an
    // undefined length is reported as -1.
    if (length == UndefinedLength || length > static_cast<uint64_t>(Stream.GetRemaining())) {
      throw EDicomReadError(Format("Fragment at offset %d is %d bytes long, but only %d bytes are left in %s",
                                   at, length == UndefinedLength ? int64_t{-1} : static_cast<int64_t>(length),
                                   Stream.GetRemaining(), LimitName(Stream)));
    }
    const int64_t position = Stream.GetPosition();
    // Only the first pixel item is examined, and only when its length is a multiple of 4. An empty
    // first item (length 0) counts as a table with no entries.
    if (pixel && std::exchange(first, false) && length % 4 == 0) {
      std::vector<uint8_t> table(length);
      Stream.Read(table.data(), length);
      // Offsets are little endian: encapsulated transfer syntaxes are.
      for (size_t i = 0; i + 4 <= table.size(); i += 4) offsets.push_back(ReadLe32(table.data() + i));
      if (offsets.empty() || offsets[0] == 0) {
        hasTable = true;
        continue;
      }
      // A first entry other than 0 means frame data, not a table. Its bytes were read, but its
      // position is kept so the fragment is read again below.
      offsets.clear();  // not a table: a fragment
    }
    fragments.push_back({position, length});
    // Fragments are only located here; their bytes are read afterwards, once frame grouping is
    // known.
    Stream.Seek(position + length);
  }
  // The position after the delimiter, restored after the fragment reads seek back into the value.
  const int64_t end = Stream.GetPosition();
  TDicomAttributes* owner = Attribute.GetOwner();
  if (!pixel) {
    Attribute.SetValueKind(vkBinary);
    for (const TFragment& f : fragments) {
      // At least 1 byte is allocated, so a zero-length fragment still gets a buffer.
      void* buffer = std::malloc(static_cast<size_t>(std::max<int64_t>(f.Length, 1)));
      if (buffer == nullptr) throw EOutOfMemory(Format("Out of memory reading %d bytes", f.Length));
      auto stream = std::make_unique<TOBStream>(buffer, f.Length);
      Stream.Seek(f.Position);
      Stream.Read(buffer, f.Length);
      Attribute.AddValue(std::move(stream));
    }
    Stream.Seek(end);
    return;
  }
  Attribute.SetValueKind(vkPixel);
  // Number of Frames comes from the element's own list and must be read before the pixel data for
  // grouping to use it; a missing value gives 0 and one frame.
  const int frames = owner != nullptr ? owner->GetInteger(kFramesGroup, kNumberOfFramesElement) : 0;
  for (const auto& [firstFragment, count] : GroupFragments(Stream, fragments, offsets, hasTable, frames)) {
    std::unique_ptr<TDicomImageData> record;
    // Only single-fragment frames can be deferred: the record points at one contiguous run of the
    // source. Frames of several fragments are joined into memory.
    if (count == 1 && Defer) {
      Stream.Seek(fragments[firstFragment].Position);
      record = TDicomImageData::CreateDeferred(Stream.TransferSyntax, Stream.GetSource(),
                                               fragments[firstFragment].Length);
    } else {
      int64_t total = 0;
      for (size_t i = firstFragment; i < firstFragment + count; ++i) total += fragments[i].Length;
      auto buffer =
          std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::max<int64_t>(total, 1)));
      int64_t at = 0;
      for (size_t i = firstFragment; i < firstFragment + count; ++i) {
        Stream.Seek(fragments[i].Position);
        Stream.Read(buffer.get() + at, fragments[i].Length);
        at += fragments[i].Length;
      }
      record = std::make_unique<TDicomImageData>(Stream.TransferSyntax, std::move(buffer), total);
    }
    Attribute.AddValue(std::move(record));
    // OnLoadFrame fires after each frame record is added, so a listener sees frames arrive one by
    // one.
    if (owner != nullptr && owner->OnLoadFrame) owner->OnLoadFrame(&Attribute);
  }
  Stream.Seek(end);
}

void ReadSQofOB_OW(TDicomAttribute& Attribute, TDicomStream& Stream) {
  // With KeepStream, single-fragment frames stay in the file until first used.
  ReadEncapsulated(Attribute, Stream, Stream.KeepStream);
}

void ReadFragments(TDicomAttribute& Attribute, TDicomStream& Stream) {
  // Used on the threaded path without a loader hook: every frame is loaded into memory now.
  ReadEncapsulated(Attribute, Stream, false);
}

// Fixed-size VRs are decoded here. Raw VRs go to ReadPixelData and all others to ReadTextValue.
void ReadValueByVR(TDicomAttribute& Attribute, TDicomStream& Stream, uint32_t Length) {
  const int size = GetVRValueSize(Attribute.GetVR());
  if (size > 0) {
    // The length is checked before the buffer is sized from it.
    CheckAvailable(Stream, Length, Attribute.GetGroup(), Attribute.GetElement());
    std::vector<uint8_t> bytes(Length);
    Stream.Read(bytes.data(), Length);
    const bool big = Stream.IsBigEndian();
    const auto word = [&](size_t at) {
      return big ? static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1])
                 : static_cast<uint16_t>((bytes[at + 1] << 8) | bytes[at]);
    };
    const auto cardinal = [&](size_t at) {
      uint8_t b[4] = {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
      if (big) std::reverse(b, b + 4);
      return ReadLe32(b);
    };
    // Implicit VR: US or SS by the Pixel Representation of the same list.
    const bool signedShort = Attribute.GetVR() == vrUS_SS && Attribute.GetOwner() != nullptr &&
                             Attribute.GetOwner()->GetInteger(kFramesGroup, kPixelRepresentationElement) == 1;
    // ReadHeader turned lengths that are not a multiple into UN, so for lengths it accepted no
    // bytes remain here.
    const size_t count = Length / static_cast<uint32_t>(size);
    Attribute.GetValues().reserve(Attribute.GetValues().size() + count);
    for (size_t i = 0; i < count; ++i) {
      const size_t at = i * static_cast<size_t>(size);
      switch (Attribute.GetVR()) {
        case vrUL:
          Attribute.GetValues().emplace_back(static_cast<int64_t>(cardinal(at)));
          break;
        case vrSL:
          Attribute.GetValues().emplace_back(static_cast<int64_t>(static_cast<int32_t>(cardinal(at))));
          break;
        case vrUS:
          Attribute.GetValues().emplace_back(static_cast<int64_t>(word(at)));
          break;
        case vrUS_SS:
          Attribute.GetValues().emplace_back(signedShort
                                                 ? static_cast<int64_t>(static_cast<int16_t>(word(at)))
                                                 : static_cast<int64_t>(word(at)));
          break;
        // AT is stored as group word then element word, so (0028,0010) becomes 0x00280010.
        case vrAT:
          Attribute.GetValues().emplace_back(
              static_cast<int64_t>((static_cast<uint32_t>(word(at)) << 16) | word(at + 2)));
          break;
        // SS is kept as a 16-bit cell (short kind), not widened like the other integers.
        case vrSS:
          Attribute.GetValues().emplace_back(static_cast<int16_t>(word(at)));
          break;
        case vrFL: {
          uint8_t b[4];
          std::memcpy(b, &bytes[at], 4);
          if (big) std::reverse(b, b + 4);
          float v;
          std::memcpy(&v, b, 4);
          Attribute.GetValues().emplace_back(v);
          break;
        }
        case vrFD: {
          uint8_t b[8];
          std::memcpy(b, &bytes[at], 8);
          if (big) std::reverse(b, b + 8);
          double v;
          std::memcpy(&v, b, 8);
          Attribute.GetValues().emplace_back(v);
          break;
        }
        default:
          break;
      }
    }
    Attribute.SetValueKind(ValueKindOfVR(Attribute.GetGroup(), Attribute.GetElement(), Attribute.GetVR()));
    return;
  }
  // Any raw VR, including codes past the table, is kept as bytes; ReadPixelData handles non-pixel
  // tags too.
  if (Attribute.GetVR() == vrUNKNOWN || Attribute.GetVR() == vrOB || Attribute.GetVR() == vrOW_OB ||
      Attribute.GetVR() == vrOW || Attribute.GetVR() >= VRCodeCount) {
    ReadPixelData(Attribute, Stream, Length);
  } else {
    ReadTextValue(Attribute, Stream, Length);
  }
}

void ReadPixelData(TDicomAttribute& Attribute, TDicomStream& Stream, uint32_t Length) {
  CheckAvailable(Stream, Length, Attribute.GetGroup(), Attribute.GetElement());
  // Non-pixel binary values become one raw value each, with at least one byte allocated.
  if (!IsPixelTag(Attribute.GetGroup(), Attribute.GetElement())) {
    void* buffer = std::malloc(static_cast<size_t>(std::max<uint32_t>(Length, 1)));
    if (buffer == nullptr)
      throw EOutOfMemory(Format("Out of memory reading %d bytes", static_cast<int64_t>(Length)));
    auto stream = std::make_unique<TOBStream>(buffer, Length);
    Stream.Read(buffer, Length);
    // OW is a string of 16-bit words: kept little endian in memory.
    if (Stream.IsBigEndian() && (Attribute.GetVR() == vrOW || Attribute.GetVR() == vrOW_OB))
      SwapBytes(static_cast<uint8_t*>(buffer), Length, 2);
    Attribute.AddValue(std::move(stream));
    Attribute.SetValueKind(vkBinary);
    return;
  }
  // Pixel data read from a fixed length becomes frame records, one per frame when the frame size
  // can be worked out, else one for the whole value.
  Attribute.SetValueKind(vkPixel);
  // An OW value is a run of 16-bit words, so in big endian each pair of bytes is swapped whatever the
  // samples are. Byte samples are put back in order over the whole value (the frames of an odd number of
  // bytes share words, the last one with the pad byte) and the element becomes OB: bytes in their order.
  const bool byteSamplesInWords =
      Stream.IsBigEndian() && (Attribute.GetVR() == vrOW || Attribute.GetVR() == vrOW_OB) &&
      IsNativeTransferSyntax(Stream.TransferSyntax) && SampleBytes(Attribute) == 1;
  // Only multi-frame native data is split. Encapsulated data with a fixed length, and single
  // frames, stay one record of Length bytes.
  const int numberOfFrames = Attribute.GetOwner() != nullptr
                                 ? Attribute.GetOwner()->GetInteger(kFramesGroup, kNumberOfFramesElement)
                                 : 0;
  int frames = 1;
  int64_t frameSize = Length;
  if (IsNativeTransferSyntax(Stream.TransferSyntax) && numberOfFrames >= 2 &&
      Attribute.GetOwner() != nullptr) {
    // Each attribute is cut to 16 bits, so one figure can be at most 65535 and a negative integer
    // cannot make a negative size.
    const int64_t samples =
        static_cast<uint16_t>(Attribute.GetOwner()->GetInteger(kFramesGroup, kSamplesPerPixelElement));
    const int64_t rows = static_cast<uint16_t>(Attribute.GetOwner()->GetInteger(kFramesGroup, kRowsElement));
    const int64_t columns =
        static_cast<uint16_t>(Attribute.GetOwner()->GetInteger(kFramesGroup, kColumnsElement));
    const int64_t bits =
        static_cast<uint16_t>(Attribute.GetOwner()->GetInteger(kFramesGroup, kBitsAllocatedElement));
    // Native 4:2:2 frames hold two samples per pixel on average (Y Y Cb Cr for every pair of pixels).
    const std::string photometric =
        Trim33(Attribute.GetOwner()->GetString(kFramesGroup, kPhotometricElement));
    const bool subsampled =
        samples == 3 && (photometric == "YBR_FULL_422" || photometric == "YBR_PARTIAL_422");
    // For example, 3 samples with YBR_FULL_422 at 512×512 count 2×512×512 = 524288 samples per
    // frame, which at 8 bits is 524288 bytes.
    const int64_t pixels = (subsampled ? 2 : samples) * rows * columns;
    int64_t size = 0;
    // A 1-bit frame whose bit count is not a multiple of 8 does not start on a byte boundary, so
    // frames are cut out bit by bit.
    if (bits == 1 && pixels % 8 != 0 && pixels > 0) {
      // Bit-packed frames follow each other bit after bit: each is copied out into bytes of its own.
      if (static_cast<int64_t>(numberOfFrames) > static_cast<int64_t>(Length) * 8 / pixels) {
        throw EDicomReadError(
            Format("Pixel data %s at offset %d holds %d bytes, less than %d frames of %d bits",
                   TagText(Attribute.GetGroup(), Attribute.GetElement()), Stream.GetPosition(),
                   static_cast<int64_t>(Length), numberOfFrames, pixels));
      }
      const int64_t end = Stream.GetPosition() + Length;
      std::vector<uint8_t> value(Length);
      Stream.Read(value.data(), Length);
      if (byteSamplesInWords) {
        SwapBytes(value.data(), Length, 2);
        Attribute.SetVR(vrOB);
      }
      // Each frame gets whole bytes: 100 bits give 13.
      const int64_t frameBytes = (pixels + 7) / 8;
      for (int f = 0; f < numberOfFrames; ++f) {
        // make_unique value-initialises the buffer to zero, which the bit-OR loop below relies on.
        auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(frameBytes));
        // Frame f starts at bit f×pixels. Bits are taken and stored lowest bit first within each
        // byte.
        const int64_t from = f * pixels;
        for (int64_t b = 0; b < pixels; ++b) {
          if ((value[static_cast<size_t>((from + b) / 8)] >> ((from + b) % 8)) & 1)
            buffer[static_cast<size_t>(b / 8)] |= static_cast<uint8_t>(1u << (b % 8));
        }
        Attribute.AddValue(
            std::make_unique<TDicomImageData>(Stream.TransferSyntax, std::move(buffer), frameBytes));
        if (Attribute.GetOwner() != nullptr && Attribute.GetOwner()->OnLoadFrame)
          Attribute.GetOwner()->OnLoadFrame(&Attribute);
      }
      // Any bytes past the last frame are passed over.
      Stream.Seek(end);
      return;
    }
    // Byte-aligned 1-bit frames take pixels/8 bytes. Otherwise each sample takes whole bytes, so
    // 12 bits allocated take 2.
    if (bits == 1) {
      size = pixels / 8;
    } else {
      size = pixels * ((bits + 7) / 8);
    }
    if (size > 0) {
      // For example, Length 1000 with 300-byte frames holds 3, so Number of Frames 4 raises. Bytes
      // beyond frames×size are passed over by the Seek at the end.
      if (static_cast<int64_t>(numberOfFrames) > static_cast<int64_t>(Length) / size) {
        throw EDicomReadError(
            Format("Pixel data %s at offset %d holds %d bytes, less than %d frames of %d bytes",
                   TagText(Attribute.GetGroup(), Attribute.GetElement()), Stream.GetPosition(),
                   static_cast<int64_t>(Length), numberOfFrames, size));
      }
      // When the size works out to 0, the value stays one record of Length bytes.
      frames = numberOfFrames;
      frameSize = size;
    }
  }
  // The whole value is swapped as one run of words before it is cut, because a frame of odd size
  // shares a word with the next. With 5-byte frames, bytes 4 and 5 form one word. The element is
  // then OB, its bytes in order.
  if (byteSamplesInWords) {
    std::vector<uint8_t> value(Length);
    Stream.Read(value.data(), Length);
    SwapBytes(value.data(), Length, 2);
    Attribute.SetVR(vrOB);
    for (int i = 0; i < frames; ++i) {
      auto buffer =
          std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::max<int64_t>(frameSize, 1)));
      std::memcpy(buffer.get(), value.data() + i * frameSize, static_cast<size_t>(frameSize));
      Attribute.AddValue(
          std::make_unique<TDicomImageData>(Stream.TransferSyntax, std::move(buffer), frameSize));
      if (Attribute.GetOwner() != nullptr && Attribute.GetOwner()->OnLoadFrame)
        Attribute.GetOwner()->OnLoadFrame(&Attribute);
    }
    return;
  }
  // After the loop the reader is put just past the whole value, whether frames were read or
  // deferred.
  const int64_t end = Stream.GetPosition() + Length;
  for (int i = 0; i < frames; ++i) {
    std::unique_ptr<TDicomImageData> record;
    // With KeepStream each frame record reads from the source on first use instead of now.
    if (Stream.KeepStream) {
      record = TDicomImageData::CreateDeferred(Stream.TransferSyntax, Stream.GetSource(), frameSize);
    } else {
      auto buffer =
          std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::max<int64_t>(frameSize, 1)));
      // The allocation may be large, so the OS is advised to use large pages for it.
      AdviseHugePages(buffer.get(), static_cast<size_t>(frameSize));
      Stream.Read(buffer.get(), frameSize);
      record = std::make_unique<TDicomImageData>(Stream.TransferSyntax, std::move(buffer), frameSize);
    }
    Attribute.AddValue(std::move(record));
    if (Attribute.GetOwner() != nullptr && Attribute.GetOwner()->OnLoadFrame)
      Attribute.GetOwner()->OnLoadFrame(&Attribute);
  }
  Stream.Seek(end);
}

// Splits on the backslash and keeps empty pieces: "A\\B" gives "A", "", "B", and a trailing
// backslash adds an empty last value.
void SplitValues(TDicomAttribute& Attribute, std::string_view Text) {
  size_t from = 0;
  for (;;) {
    const size_t at = Text.find('\\', from);
    Attribute.GetValues().emplace_back(
        std::string(Text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from)));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
}

// The same split on '-': "X-Y" gives "X" and "Y", and "-Y" gives "" and "Y".
void SplitRangeValues(TDicomAttribute& Attribute, std::string_view Text) {
  size_t from = 0;
  for (;;) {
    const size_t at = Text.find('-', from);
    Attribute.GetValues().emplace_back(
        std::string(Text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from)));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
}

// Converts one string cell in place for VR. An index out of range, a cell that is not text, or
// text that does not convert answers false and leaves the cell as it was.
bool ConvertValue(TDicomAttribute& Attribute, int Index, int VR) {
  if (Index < 0 || Index >= Attribute.GetCount()) return false;
  TDicomValue& cell = Attribute.GetValues()[static_cast<size_t>(Index)];
  if (CellKind(cell) != vkString) return false;
  TDicomValue converted;
  if (!ConvertText(std::get<std::string>(cell), VR, converted)) return false;
  cell = std::move(converted);
  return true;
}

// The length is checked against what is left before the string is sized from it.
void ReadTextValue(TDicomAttribute& Attribute, TDicomStream& Stream, uint32_t Length) {
  CheckAvailable(Stream, Length, Attribute.GetGroup(), Attribute.GetElement());
  std::string text(Length, '\0');
  Stream.Read(text.data(), Length);
  // Pad bytes: a zero after UI, a space after every other text (trailing blanks carry no meaning).
  while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
  // Values may already be present; only those added by this read are split and converted.
  const size_t first = Attribute.GetValues().size();
  Attribute.SetValueKind(vkString);
  // Text that was all padding leaves no values; the kind is still string.
  if (text.empty()) return;
  // Only an unpadded run of digits whose length is a multiple of 8 (and more than 8) is cut into
  // dates: 16 digits give two 8-digit values.
  if (Attribute.GetVR() == vrDA && Length > 8 && Length % 8 == 0 && text.size() == Length &&
      AllDigits(text)) {
    // Dates written one after the other without a separator.
    for (size_t i = 0; i < text.size(); i += 8) Attribute.GetValues().emplace_back(text.substr(i, 8));
  } else {
    SplitValues(Attribute, text);
  }
  if (!IsConvertedVR(Attribute.GetVR())) return;
  // All values convert, or all stay as they were read.
  std::vector<TDicomValue> cells(Attribute.GetValues().size() - first);
  for (size_t i = first; i < Attribute.GetValues().size(); ++i) {
    if (!ConvertText(std::get<std::string>(Attribute.GetValues()[i]), Attribute.GetVR(), cells[i - first]))
      return;
  }
  for (size_t i = first; i < Attribute.GetValues().size(); ++i)
    Attribute.GetValues()[i] = std::move(cells[i - first]);
  // The kind switches to the VR's typed kind only once every cell has converted.
  Attribute.SetValueKind(ValueKindOfVR(Attribute.GetGroup(), Attribute.GetElement(), Attribute.GetVR()));
}

// ---- Lengths ----

void GetValueText(const TDicomAttribute& Attribute, int Index, std::string& S) {
  // Gives the text each cell is written as. An out-of-range index gives an empty string. Typed
  // cells are formatted, but a date or time that kept its read text gives that text back
  // unchanged.
  S.clear();
  if (Index < 0 || Index >= Attribute.GetCount()) return;
  const TDicomValue& cell = Attribute.GetValues()[static_cast<size_t>(Index)];
  switch (CellKind(cell)) {
    case vkString:
      S = std::get<std::string>(cell);
      break;
    case vkInteger:
      S = IntToStr(std::get<int64_t>(cell));
      break;
    case vkShort:
      S = IntToStr(std::get<int16_t>(cell));
      break;
    case vkSingle:
      S = DicomFloatToStr(std::get<float>(cell));
      break;
    case vkDouble:
      S = DicomFloatToStr(std::get<double>(cell));
      break;
    case vkDate: {
      const TDicomDateValue& date = std::get<TDicomDateValue>(cell);
      if (!date.Text.empty()) {
        S = date.Text;
      } else {
        // The same date cell kind serves DA and DT; the element's VR chooses which format is used.
        S = Attribute.GetVR() == vrDT ? FormatDicomDateTime(date.Value) : FormatDicomDate(date.Value);
      }
      break;
    }
    case vkTime: {
      const TDicomTimeValue& time = std::get<TDicomTimeValue>(cell);
      S = time.Text.empty() ? FormatDicomTime(time.Value) : time.Text;
      break;
    }
    default:
      break;
  }
}

namespace {

bool IsBinaryKind(int Kind) {
  return Kind == vkBinary || Kind == vkPixel;
}

// A null stream or frame counts as 0 bytes, and so does any non-binary cell.
int64_t CellSize(const TDicomValue& Cell) {
  switch (CellKind(Cell)) {
    case vkBinary: {
      const auto& s = std::get<std::unique_ptr<TOBStream>>(Cell);
      return s ? s->GetSize() : 0;
    }
    case vkPixel: {
      const auto& f = std::get<std::unique_ptr<TDicomImageData>>(Cell);
      return f ? f->Size : 0;
    }
    default:
      return 0;
  }
}

// Whether US_SS values are written as SS: the list's Pixel Representation says signed, or a value is
// negative.
bool WritesSigned(const TDicomAttribute& A) {
  // Pixel Representation 1 makes the element signed even when all its values are positive.
  if (IntegerOf(A.GetOwner(), kFramesGroup, kPixelRepresentationElement) == 1) return true;
  for (int i = 0; i < A.GetCount(); ++i) {
    if (A.GetAsInteger(i) < 0) return true;
  }
  return false;
}

// The VR letters an element is written with in explicit VR, for a value of Length bytes.
std::string ExplicitLetters(const TDicomAttribute& A, int TransferSyntax, uint32_t Length) {
  // The checks are ordered. Encapsulated pixel data is always OB. Big-endian native pixel data is
  // OW or OB by sample size. Other native pixel data with samples over 8 bits is OW. Only then
  // does the element's own VR count.
  const int vr = A.GetVR();
  if (IsPixelTag(A.GetGroup(), A.GetElement()) && A.GetValueKind() == vkPixel && A.GetCount() > 0 &&
      !IsNativeTransferSyntax(TransferSyntax)) {
    return "OB";  // encapsulated pixel data
  }
  if (IsPixelTag(A.GetGroup(), A.GetElement()) && A.GetValueKind() == vkPixel &&
      TransferSyntax == tsExplicitVRBigEndian) {
    return BigEndianPixelWords(A) ? "OW" : "OB";
  }
  // Native samples of more than 8 bits are words, whatever VR the element was read with (OB after
  // encapsulated pixel data was decoded).
  if (IsPixelTag(A.GetGroup(), A.GetElement()) && A.GetValueKind() == vkPixel && SampleBytes(A) > 1) {
    return "OW";
  }
  // UN tells a reader to take the dictionary's VR, and for a sequence tag to read the bytes as items, which
  // bytes kept as they were read need not be: on a sequence tag they travel as OB.
  const bool sequenceTag = A.GetDictEntry() != nullptr && A.GetDictEntry()->VR == vrSQ;
  // UN on a sequence tag would tell a reader to parse items, which raw kept bytes need not be, so
  // those are labelled OB instead.
  const char* unknown = sequenceTag ? "OB" : "UN";
  if (vr == vrUNKNOWN || vr >= VRCodeCount) return unknown;
  // A value too long for a 16-bit length travels as UN (its bytes as in implicit VR).
  if (!IsLongFormVR(vr) && Length != UndefinedLength && Length > 0xFFFF) return unknown;
  if (vr == vrUS_SS) return WritesSigned(A) ? "SS" : "US";
  // The letters are the first two characters of the VR's name.
  return std::string(GetVRName(vr).substr(0, 2));
}

bool IsLongLetters(const std::string& Letters) {
  // These are the long-form labels ExplicitLetters can produce; header size and writing both
  // decide the form from them.
  return Letters == "UN" || Letters == "OB" || Letters == "SQ" || Letters == "OW" || Letters == "UT";
}

// Frames of a pixel element: the values after an offset table item.
int FirstFrame(const TDicomAttribute& A) {
  // When HasOffsetTable is set, value 0 is the table, so frames start at index 1.
  return A.HasOffsetTable && A.GetCount() > 0 ? 1 : 0;
}

void WriteElements(TDicomAttributes& List, TDicomStream& Stream);

}  // namespace

// Gives the value length as the writers lay the value out. The list is not sorted, so this can run
// while a list is being walked.
int64_t GetValueLength(const TDicomAttribute& Attribute, int TransferSyntax) {
  const int count = Attribute.GetCount();
  if (count == 0) return 0;
  if (Attribute.GetValueKind() == vkSequence || Attribute.GetVR() == vrSQ) {
    int64_t total = 0;
    for (int i = 0; i < count; ++i) {
      // Each item adds its 8-byte header (tag and length) to the length of its elements.
      total += 8;
      if (const TDicomAttributes* item = Attribute.GetItem(i)) total += GetItemLength(*item, TransferSyntax);
    }
    return total;
  }
  if (IsBinaryKind(Attribute.GetValueKind())) {
    if (Attribute.GetValueKind() == vkPixel) {
      const int firstFrame = FirstFrame(Attribute);
      if (!IsNativeTransferSyntax(TransferSyntax)) {
        // Encapsulated layout: a table item (8 + 4 per frame), each frame as an item (8 + even
        // size), and an 8-byte delimiter. For example, frames of 101 and 200 bytes give 16 + 8 +
        // (8+102) + (8+200) = 342.
        int64_t total = 8 + 4 * static_cast<int64_t>(count - firstFrame) + 8;
        for (int i = firstFrame; i < count; ++i)
          total += 8 + EvenUp(CellSize(Attribute.GetValues()[static_cast<size_t>(i)]));
        return total;
      }
      // Native frames follow each other with no headers, and only the total is padded: sizes 3 and
      // 4 give 8.
      int64_t total = 0;
      for (int i = firstFrame; i < count; ++i)
        total += CellSize(Attribute.GetValues()[static_cast<size_t>(i)]);
      return EvenUp(total);
    }
    // A single raw value is written bare. Several are written as items with a delimiter, which is
    // 8 bytes, plus 8 + the even size of each.
    if (count == 1) return EvenUp(CellSize(Attribute.GetValues()[0]));
    int64_t total = 8;
    for (const TDicomValue& cell : Attribute.GetValues()) total += 8 + EvenUp(CellSize(cell));
    return total;
  }
  const int size = GetVRValueSize(Attribute.GetVR());
  // Fixed-size values: for example, three US values take 6 bytes.
  if (size > 0) return static_cast<int64_t>(size) * count;
  // Text values are joined by backslashes (count − 1 of them), then padded: "AB" and "C" give 4,
  // and "AB" and "CD" give 5, padded to 6.
  int64_t total = count - 1;
  std::string text;
  for (int i = 0; i < count; ++i) {
    GetValueText(Attribute, i, text);
    total += static_cast<int64_t>(text.size());
  }
  return EvenUp(total);
}

namespace {

// Header bytes of an element whose value takes ValueLength bytes: the same choice of letters as the
// writer's (the length only matters to a short form).
int HeaderLength(const TDicomAttribute& A, int TransferSyntax, int64_t ValueLength) {
  // Implicit headers are always 8 bytes. In explicit VR the form follows the letters, and a length
  // clamped below UndefinedLength still selects UN for huge values.
  if (TransferSyntax == tsImplicitVRLittleEndian) return 8;
  const int64_t length = std::min<int64_t>(ValueLength, UndefinedLength - 1);
  return IsLongLetters(ExplicitLetters(A, TransferSyntax, static_cast<uint32_t>(length))) ? 12 : 8;
}

// Header and value bytes of an element, the value's length computed once.
int64_t EncodedLength(const TDicomAttribute& A, int TransferSyntax) {
  // The value length is computed once and used both to choose the header form and as the count.
  const int64_t value = GetValueLength(A, TransferSyntax);
  return HeaderLength(A, TransferSyntax, value) + value;
}

}  // namespace

int GetHeaderLength(const TDicomAttribute& Attribute, int TransferSyntax) {
  if (TransferSyntax == tsImplicitVRLittleEndian) return 8;
  // A long-form VR's letters do not depend on the length, so 0 is passed and the value length is
  // not computed.
  return HeaderLength(Attribute, TransferSyntax,
                      IsLongFormVR(Attribute.GetVR()) ? 0 : GetValueLength(Attribute, TransferSyntax));
}

int64_t GetItemLength(const TDicomAttributes& List, int TransferSyntax) {
  int64_t total = 0;
  // An item's length is the sum of its elements' header and value bytes, computed in list order.
  for (int i = 0; i < List.GetCount(); ++i) total += EncodedLength(*List.GetItem(i), TransferSyntax);
  return total;
}

int64_t GetGroupLength(const TDicomAttributes& List, uint16_t Group, int TransferSyntax) {
  int64_t total = 0;
  for (int i = 0; i < List.GetCount(); ++i) {
    const TDicomAttribute* a = List.GetItem(i);
    // Element 0 is left out of its own group's length; elements of the group count wherever they
    // stand in the list.
    if (a->GetGroup() != Group || a->GetElement() == 0) continue;
    total += EncodedLength(*a, TransferSyntax);
  }
  return total;
}

void UpdateGroupLengths(TDicomAttributes& List, int TransferSyntax) {
  std::vector<uint16_t> groups;
  // Groups are collected first because FindOrAdd below can add elements while the list is being
  // walked.
  for (int i = 0; i < List.GetCount(); ++i) {
    const uint16_t group = List.GetItem(i)->GetGroup();
    if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
  }
  for (uint16_t group : groups) {
    // Sorted on every pass, since the element 0 added on the previous pass may have made the list
    // dirty.
    List.SortIfDirty();
    const int64_t length = GetGroupLength(List, group, TransferSyntax);
    TDicomAttribute* a = List.FindOrAdd(group, 0);
    a->ClearValues();
    a->SetValueKind(vkInteger);
    a->SetVR(vrUL);
    // Lengths above 32 bits are truncated to fit the UL value.
    a->AddValue(static_cast<int64_t>(static_cast<uint32_t>(length)));
  }
}

// ---- Writing ----

uint32_t WriteHeader(TDicomAttribute& Attribute, TDicomStream& Stream) {
  // Native pixel data gets the computed length here. WritePixelData later writes over it with what
  // it actually writes.
  int64_t length = Attribute.GetCount() == 0 ? 0 : GetValueLength(Attribute, Stream.TransferSyntax);
  if (Attribute.GetCount() > 0) {
    if (Attribute.GetValueKind() == vkBinary && Attribute.GetCount() > 1) {
      // The attribute's VR is changed in memory too, so later length and letter choices treat it
      // as OB.
      Attribute.SetVR(vrOB);  // several values travel as items of an OB value
      length = UndefinedLength;
    } else if (Attribute.GetValueKind() == vkPixel && !IsNativeTransferSyntax(Stream.TransferSyntax)) {
      length = UndefinedLength;
    }
  }
  if (length > static_cast<int64_t>(UndefinedLength) - 1 && length != UndefinedLength) {
    throw Exception(Format("Value of %s is too long to be written (%d bytes)",
                           TagText(Attribute.GetGroup(), Attribute.GetElement()), length));
  }
  // Implicit VR writes a 32-bit length. The short explicit form keeps the low 16 bits;
  // ExplicitLetters already chose UN for any length above 0xFFFF.
  return WriteHeaderLength(Attribute, Stream, static_cast<uint32_t>(length));
}

uint32_t WriteHeaderLength(TDicomAttribute& Attribute, TDicomStream& Stream, uint32_t Length) {
  Stream.WriteWord(Attribute.GetGroup());
  Stream.WriteWord(Attribute.GetElement());
  if (Stream.IsImplicit()) {
    Stream.WriteCardinal(Length);
    return Length;
  }
  const std::string letters = ExplicitLetters(Attribute, Stream.TransferSyntax, Length);
  Stream.WriteString(letters);
  if (IsLongLetters(letters)) {
    Stream.WriteWord(0);
    Stream.WriteCardinal(Length);
  } else {
    Stream.WriteWord(static_cast<uint16_t>(Length));
  }
  return Length;
}

void Write(TDicomAttribute& Attribute, TDicomStream& Stream) {
  // Nothing follows the header, whose length for an empty element was 0.
  if (Attribute.GetCount() == 0) return;  // an empty sequence is its header with length 0
  if (Attribute.GetValueKind() == vkSequence || Attribute.GetVR() == vrSQ) {
    WriteSequence(Attribute, Stream);
  } else if (Attribute.GetValueKind() == vkPixel ||
             (Attribute.GetValueKind() == vkBinary && Attribute.GetCount() > 1)) {
    WritePixelData(Attribute, Stream);
  } else {
    WriteValue(Attribute, Stream);
  }
}

// A registered hook replaces the default writer for every binary value, pixel frames included.
int WriteBinaryValue(TDicomAttribute& Attribute, TDicomStream& Stream, int Index, bool WithLength) {
  TWriteBinaryValueHandler handler = CurrentHook(WriteBinaryValueHandler());
  return handler ? handler(Attribute, Stream, Index, WithLength)
                 : DefaultWriteBinaryValue(Attribute, Stream, Index, WithLength);
}

int64_t WriteValue(TDicomAttribute& Attribute, TDicomStream& Stream) {
  int64_t written = 0;
  if (IsBinaryKind(Attribute.GetValueKind())) {
    // A single binary value is written bare; an odd size gets a zero pad byte.
    written = WriteBinaryValue(Attribute, Stream, 0, false);
    if ((written & 1) != 0) {
      Stream.WriteByte(0);
      ++written;
    }
    return written;
  }
  const int size = GetVRValueSize(Attribute.GetVR());
  if (size > 0) {
    const bool big = Stream.IsBigEndian();
    for (int i = 0; i < Attribute.GetCount(); ++i) {
      switch (Attribute.GetVR()) {
        case vrUL:
        case vrSL:
          written += Stream.WriteCardinal(static_cast<uint32_t>(Attribute.GetAsInteger(i)));
          break;
        case vrUS:
        case vrUS_SS:
        case vrSS:
          // Only the low 16 bits of the integer are written, so -1 goes out as 0xFFFF.
          written += Stream.WriteWord(static_cast<uint16_t>(Attribute.GetAsInteger(i)));
          break;
        case vrAT: {
          const uint32_t tag = static_cast<uint32_t>(Attribute.GetAsInteger(i));
          written += Stream.WriteWord(static_cast<uint16_t>(tag >> 16));
          written += Stream.WriteWord(static_cast<uint16_t>(tag & 0xFFFF));
          break;
        }
        case vrFL: {
          const TDicomValue& cell = Attribute.GetValues()[static_cast<size_t>(i)];
          // A float cell is written as stored, avoiding a pass through double.
          const float v = CellKind(cell) == vkSingle ? std::get<float>(cell)
                                                     : static_cast<float>(Attribute.GetAsFloat(i));
          uint8_t b[4];
          std::memcpy(b, &v, 4);
          if (big) std::reverse(b, b + 4);
          written += Stream.Write(b, 4);
          break;
        }
        case vrFD: {
          const double v = Attribute.GetAsFloat(i);
          uint8_t b[8];
          std::memcpy(b, &v, 8);
          if (big) std::reverse(b, b + 8);
          written += Stream.Write(b, 8);
          break;
        }
        default:
          break;
      }
    }
    return written;
  }
  std::string text;
  std::string value;
  // The text is built the same way GetValueLength counts it, so the header's length matches. The
  // pad is a zero after UI and a space after other text.
  for (int i = 0; i < Attribute.GetCount(); ++i) {
    if (i > 0) text += '\\';
    GetValueText(Attribute, i, value);
    text += value;
  }
  written = Stream.WriteString(text);
  if ((written & 1) != 0) {
    Stream.WriteByte(Attribute.GetVR() == vrUI ? 0 : ' ');
    ++written;
  }
  return written;
}

int64_t WriteSequence(TDicomAttribute& Attribute, TDicomStream& Stream) {
  const int64_t start = Stream.GetPosition();
  for (int i = 0; i < Attribute.GetCount(); ++i) {
    TDicomAttributes* item = Attribute.GetItem(i);
    if (item == nullptr) continue;
    // Sorted before its length is computed, so the length and the write see the same order.
    item->SortIfDirty();
    Stream.WriteWord(ItemTagGroup);
    Stream.WriteWord(ItemTagElement);
    const int64_t lengthAt = Stream.GetPosition();
    // The item length is written first and patched afterwards if the elements took a different
    // count of bytes, for example because a hook wrote a different size.
    const int64_t length = GetItemLength(*item, Stream.TransferSyntax);
    Stream.WriteCardinal(static_cast<uint32_t>(length));
    WriteElements(*item, Stream);
    const int64_t end = Stream.GetPosition();
    if (end - lengthAt - 4 != length) {
      Stream.Seek(lengthAt);
      Stream.WriteCardinal(static_cast<uint32_t>(end - lengthAt - 4));
      Stream.Seek(end);
    }
  }
  return Stream.GetPosition() - start;
}

int64_t WritePixelData(TDicomAttribute& Attribute, TDicomStream& Stream) {
  const int64_t start = Stream.GetPosition();
  if (Attribute.GetValueKind() != vkPixel) {
    // Several raw values: each as an item, then a sequence delimiter (the header's length is undefined).
    for (int i = 0; i < Attribute.GetCount(); ++i) {
      Stream.WriteWord(ItemTagGroup);
      Stream.WriteWord(ItemTagElement);
      WriteBinaryValue(Attribute, Stream, i, true);
    }
    Stream.WriteWord(ItemTagGroup);
    Stream.WriteWord(SequenceDelimitationTagElement);
    Stream.WriteCardinal(0);
    return Stream.GetPosition() - start;
  }
  // The offset table value, when present, is never written as a frame.
  const int firstFrame = FirstFrame(Attribute);
  const int frames = Attribute.GetCount() - firstFrame;
  // Stream.Frame selects one frame for a one-frame copy, and must lie among the frames present.
  if (Stream.Frame >= 0 && Stream.Frame >= frames) {
    throw Exception(Format("Frame %d is not in the pixel data (%d frames)", Stream.Frame, frames));
  }
  if (IsNativeTransferSyntax(Stream.TransferSyntax)) {
    // The value is written with its own length, over the header's length field.
    Stream.Seek(start - 4);
    // No frames: the length becomes 0 and nothing else is written.
    if (frames <= 0) {
      Stream.WriteCardinal(0);
      return 0;
    }
    // A single frame, or one selected frame, writes its own even length followed by the bytes and
    // pad.
    if (frames == 1 || Stream.Frame >= 0) {
      return WriteBinaryValue(Attribute, Stream, firstFrame + std::max(Stream.Frame, 0), true);
    }
    TMakeFrameRawHandler makeRaw = CurrentHook(MakeFrameRawHandler());
    // Every frame is checked before anything is written, so a refusal leaves no partly written
    // frames.
    for (int i = firstFrame; i < Attribute.GetCount(); ++i) {
      if (!(makeRaw ? makeRaw(Attribute, i) : DefaultMakeFrameRaw(Attribute, i))) {
        throw Exception(Format("Frame %d of the pixel data cannot be made raw for %s", i - firstFrame,
                               TransferSyntaxName(Stream.TransferSyntax)));
      }
    }
    const int64_t lengthAt = Stream.GetPosition();
    // Frames go back to back without headers. A placeholder length is written first and patched
    // once the total, padded to even, is known.
    Stream.WriteCardinal(0);
    int64_t total = 0;
    for (int i = firstFrame; i < Attribute.GetCount(); ++i)
      total += WriteBinaryValue(Attribute, Stream, i, false);
    if ((total & 1) != 0) {
      Stream.WriteByte(0);
      ++total;
    }
    const int64_t end = Stream.GetPosition();
    Stream.Seek(lengthAt);
    Stream.WriteCardinal(static_cast<uint32_t>(total));
    Stream.Seek(end);
    return total;
  }
  // Encapsulated: the offset table item, one item per frame, the sequence delimiter.
  std::vector<int> indices;
  if (Stream.Frame >= 0) {
    indices.push_back(firstFrame + Stream.Frame);
  } else {
    for (int i = firstFrame; i < Attribute.GetCount(); ++i) indices.push_back(i);
  }
  Stream.WriteWord(ItemTagGroup);
  Stream.WriteWord(ItemTagElement);
  // The table item has 4 bytes per written frame. Zeros are written first, and the real offsets
  // are patched in at the end.
  Stream.WriteCardinal(static_cast<uint32_t>(4 * indices.size()));
  const int64_t tableAt = Stream.GetPosition();
  for (size_t i = 0; i < indices.size(); ++i) Stream.WriteCardinal(0);
  const int64_t firstItem = Stream.GetPosition();
  std::vector<uint32_t> offsets;
  for (int index : indices) {
    // Offsets are measured from the first frame item, after the table. For example, frames of 101
    // and 200 bytes get offsets 0 and 110 (8 + 102).
    offsets.push_back(static_cast<uint32_t>(Stream.GetPosition() - firstItem));
    Stream.WriteWord(ItemTagGroup);
    Stream.WriteWord(ItemTagElement);
    WriteBinaryValue(Attribute, Stream, index, true);
  }
  Stream.WriteWord(ItemTagGroup);
  Stream.WriteWord(SequenceDelimitationTagElement);
  Stream.WriteCardinal(0);
  const int64_t end = Stream.GetPosition();
  Stream.Seek(tableAt);
  for (uint32_t offset : offsets) Stream.WriteCardinal(offset);
  Stream.Seek(end);
  return end - start;
}

namespace {

// Writes the elements of a list in their order, then rewrites every length that differs from the bytes
// that followed it: element lengths, and group lengths (which count up to the next group).
void WriteElements(TDicomAttributes& List, TDicomStream& Stream) {
  // Tracks the last group length written: where its value sits, where it ended, and the value it
  // claimed. The group's real size is measured from that end.
  struct TGroupLength {
    bool Active = false;
    uint16_t Group = 0;
    int64_t ValueAt = 0;
    int64_t End = 0;
    uint32_t Value = 0;
  } pending;
  // Closes the tracked group: the bytes written since its length element are compared with the
  // stored value, which is rewritten in place when they differ. For example, a stated 100 with 104
  // bytes written becomes 104.
  const auto close = [&]() {
    if (!pending.Active) return;
    pending.Active = false;
    const int64_t here = Stream.GetPosition();
    const int64_t actual = here - pending.End;
    if (actual != static_cast<int64_t>(pending.Value)) {
      Stream.Seek(pending.ValueAt);
      Stream.WriteCardinal(static_cast<uint32_t>(actual));
      Stream.Seek(here);
    }
  };
  for (int i = 0; i < List.GetCount(); ++i) {
    TDicomAttribute* a = List.GetItem(i);
    // A group ends when an element of another group comes along. Closing it here measures up to
    // this element's start.
    if (pending.Active && a->GetGroup() != pending.Group) close();
    const int64_t headerAt = Stream.GetPosition();
    const uint32_t length = WriteHeader(*a, Stream);
    const int64_t valueAt = Stream.GetPosition();
    Write(*a, Stream);
    const int64_t valueEnd = Stream.GetPosition();
    const int64_t actual = valueEnd - valueAt;
    // A fixed length the value did not match is corrected in place. Undefined lengths are never
    // checked.
    if (length != UndefinedLength && actual != static_cast<int64_t>(length)) {
      if (actual >= static_cast<int64_t>(UndefinedLength)) {
        throw Exception(Format("Value of %s is too long to be written (%d bytes)",
                               TagText(a->GetGroup(), a->GetElement()), actual));
      }
      Stream.Seek(headerAt);
      WriteHeaderLength(*a, Stream, static_cast<uint32_t>(actual));
      // A corrected length could change the header's form (such as short to UN); that would move
      // the value, so it raises rather than shift bytes.
      if (Stream.GetPosition() != valueAt) {
        throw Exception(Format("The header of %s changed its form when its length was corrected",
                               TagText(a->GetGroup(), a->GetElement())));
      }
      Stream.Seek(valueEnd);
    }
    // Only a UL element 0 with one value written as 4 bytes is tracked as a group length. A new
    // one closes the previous group first.
    if (a->GetElement() == 0 && a->GetVR() == vrUL && a->GetCount() == 1 && actual == 4) {
      close();
      pending.Active = true;
      pending.Group = a->GetGroup();
      pending.ValueAt = valueAt;
      pending.End = valueEnd;
      pending.Value = static_cast<uint32_t>(a->GetAsInteger(0));
    }
  }
  close();
}

// The reading loop of ReadData and ReadDataPDUData.
void ReadElements(TDicomAttributes& List, TDicomStream& Stream, bool StopAfterPixelData, bool PDU) {
  for (;;) {
    // Reads until the end of the source. Limit is not set here; sequences and items set their own.
    if (Stream.GetPosition() >= Stream.GetSize()) break;
    auto attribute = std::make_unique<TDicomAttribute>(&List);
    try {
      uint32_t length = 0;
      ReadHeader(*attribute, Stream, length);
      // Item or delimiter tags at the top level carry nothing. A defined one is skipped after a
      // length check; an undefined one raises.
      if (attribute->GetGroup() == ItemTagGroup) {
        // An item or delimiter outside any sequence carries nothing: passed over.
        if (length == UndefinedLength) {
          throw EDicomReadError(Format("Item tag %s at offset %d outside a sequence",
                                       TagText(attribute->GetGroup(), attribute->GetElement()),
                                       Stream.GetPosition() - 8));
        }
        CheckAvailable(Stream, length, attribute->GetGroup(), attribute->GetElement());
        Stream.Skip(length);
        continue;
      }
      ReadValue(*attribute, Stream, length);
    } catch (...) {
      // On failure the tag read so far is added to the message. The PDU form is "ReadDataPDUData
      // <message>, when read(gggg,eeee)". The file form is "ReadData:<message>,g,e" with the tag
      // in decimal, so (0010,0020) appears as 16,32.
      const uint16_t g = attribute->GetGroup();
      const uint16_t e = attribute->GetElement();
      try {
        throw;
      } catch (Exception& ex) {
        ex.Message = PDU ? "ReadDataPDUData " + ex.Message + ", when read(" + Hex4(g) + "," + Hex4(e) + ")"
                         : Format("ReadData:%s,%d,%d", ex.Message, g, e);
        throw;
      } catch (std::exception& ex) {
        throw Exception(PDU ? "ReadDataPDUData " + std::string(ex.what()) + ", when read(" + Hex4(g) + "," +
                                  Hex4(e) + ")"
                            : Format("ReadData:%s,%d,%d", std::string(ex.what()), g, e));
      }
    }
    // OnReadAttribute sees each element with the position after its value, before it is added,
    // group lengths included.
    if (List.OnReadAttribute) List.OnReadAttribute(&List, attribute.get(), Stream.GetPosition());
    // Group lengths read from the input are dropped: WriteData only patches group length elements
    // present in the list, and UpdateGroupLengths recreates them.
    if (attribute->GetElement() == 0) continue;  // group lengths are computed when written
    const bool pixel = IsPixelTag(attribute->GetGroup(), attribute->GetElement());
    List.Add(std::move(attribute));
    // For file reads, elements after pixel data are not read.
    if (pixel && StopAfterPixelData) break;
  }
}

}  // namespace

void ReadData(TDicomAttributes& List, int64_t Position, TStream* Stream, int TransferSyntax, bool KeepStream,
              bool LoadInThread) {
  TDicomStream stream(Stream);
  stream.TransferSyntax = TransferSyntax;
  // LoadInThread forces KeepStream, so threaded pixel loads can always defer frames to the file.
  stream.KeepStream = KeepStream || LoadInThread;
  stream.LoadInThread = LoadInThread;
  // Starts at Position, normally right after the file meta information. The transfer syntax holds
  // for the whole data set except inside UN sequences.
  stream.Seek(Position);
  ReadElements(List, stream, true, false);
}

// For PDU data nothing is deferred and every element to the end is read.
void ReadDataPDUData(TDicomAttributes& List, int64_t Position, TStream* Stream, int TransferSyntax) {
  TDicomStream stream(Stream);
  stream.TransferSyntax = TransferSyntax;
  stream.Seek(Position);
  ReadElements(List, stream, false, true);
}

void WriteData(TDicomAttributes& List, TStream* Stream, int TransferSyntax, int Quality, bool KeepStream,
               int Frame) {
  // The hook runs before the sort, so anything it adds or changes is written in tag order.
  if (TPrepareWriteHandler prepare = CurrentHook(PrepareWriteHandler()))
    prepare(List, TransferSyntax, Quality, Frame);
  List.SortIfDirty();
  TDicomStream stream(Stream);
  stream.TransferSyntax = TransferSyntax;
  // Quality travels on the stream for any write hook; the writers shown do not read it.
  stream.Quality = Quality;
  stream.KeepStream = KeepStream;
  stream.Frame = Frame;
  // Group lengths are not recomputed here; WriteElements only corrects those already in the list
  // to the bytes actually written.
  WriteElements(List, stream);
}
