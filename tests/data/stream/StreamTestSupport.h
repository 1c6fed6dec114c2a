// Shared helpers of the stream and data-set tests: a builder for byte fixtures, memory streams over
// them, and a canonical text of an element list for comparisons.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Classes.h"
#include "DCM_Attributes.h"
#include "DCM_Stream.h"
#include "SysUtils.h"

namespace fixture {

// Little- or big-endian bytes of DICOM elements, built in the test.
class Bytes {
 public:
  explicit Bytes(bool BigEndian = false) : FBig(BigEndian) {}

  Bytes& U8(uint8_t V) {
    FData.push_back(V);
    return *this;
  }
  Bytes& U16(uint16_t V) {
    if (FBig) return U8(static_cast<uint8_t>(V >> 8)).U8(static_cast<uint8_t>(V));
    return U8(static_cast<uint8_t>(V)).U8(static_cast<uint8_t>(V >> 8));
  }
  Bytes& U32(uint32_t V) {
    if (FBig) return U16(static_cast<uint16_t>(V >> 16)).U16(static_cast<uint16_t>(V));
    return U16(static_cast<uint16_t>(V)).U16(static_cast<uint16_t>(V >> 16));
  }
  Bytes& Str(std::string_view S) {
    FData.insert(FData.end(), S.begin(), S.end());
    return *this;
  }
  Bytes& Raw(const std::vector<uint8_t>& B) {
    FData.insert(FData.end(), B.begin(), B.end());
    return *this;
  }
  Bytes& Zeros(size_t N) {
    FData.insert(FData.end(), N, 0);
    return *this;
  }
  Bytes& Tag(uint16_t Group, uint16_t Element) { return U16(Group).U16(Element); }

  // Explicit VR header: the long form for OB, OW, SQ, UN, UT and unknown letters.
  Bytes& ExHeader(uint16_t Group, uint16_t Element, std::string_view VR, uint32_t Length) {
    Tag(Group, Element).Str(VR);
    static const char* const kShort[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                                         "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US"};
    for (const char* s : kShort) {
      if (VR == s) return U16(static_cast<uint16_t>(Length));
    }
    return U16(0).U32(Length);
  }
  Bytes& Ex(uint16_t Group, uint16_t Element, std::string_view VR, std::string_view Value) {
    return ExHeader(Group, Element, VR, static_cast<uint32_t>(Value.size())).Str(Value);
  }
  Bytes& ExRaw(uint16_t Group, uint16_t Element, std::string_view VR, const std::vector<uint8_t>& Value) {
    return ExHeader(Group, Element, VR, static_cast<uint32_t>(Value.size())).Raw(Value);
  }
  // Implicit VR header and value.
  Bytes& ImHeader(uint16_t Group, uint16_t Element, uint32_t Length) {
    return Tag(Group, Element).U32(Length);
  }
  Bytes& Im(uint16_t Group, uint16_t Element, std::string_view Value) {
    return ImHeader(Group, Element, static_cast<uint32_t>(Value.size())).Str(Value);
  }
  Bytes& ImRaw(uint16_t Group, uint16_t Element, const std::vector<uint8_t>& Value) {
    return ImHeader(Group, Element, static_cast<uint32_t>(Value.size())).Raw(Value);
  }
  // Item, item delimiter, sequence delimiter (no VR in any transfer syntax).
  Bytes& Item(uint32_t Length) { return Tag(0xFFFE, 0xE000).U32(Length); }
  Bytes& ItemEnd() { return Tag(0xFFFE, 0xE00D).U32(0); }
  Bytes& SeqEnd() { return Tag(0xFFFE, 0xE0DD).U32(0); }

  // 128 zero bytes, "DICM", and a file meta group with the transfer syntax UID (explicit VR little endian,
  // whatever the byte order of the body).
  Bytes& Part10(std::string_view TransferSyntaxUID, bool WithGroupLength = true) {
    Bytes meta;
    meta.ExRaw(0x0002, 0x0001, "OB", {0x00, 0x01});
    std::string uid(TransferSyntaxUID);
    if (uid.size() % 2) uid.push_back('\0');
    meta.Ex(0x0002, 0x0010, "UI", uid);
    Zeros(128).Str("DICM");
    const bool big = FBig;
    FBig = false;
    if (WithGroupLength) ExHeader(0x0002, 0x0000, "UL", 4).U32(static_cast<uint32_t>(meta.Size()));
    Raw(meta.Data());
    FBig = big;
    return *this;
  }

  const std::vector<uint8_t>& Data() const { return FData; }
  size_t Size() const { return FData.size(); }

  // A memory stream holding a copy of the bytes, at position 0.
  std::unique_ptr<TMemoryStream> Stream() const {
    auto s = std::make_unique<TMemoryStream>();
    if (!FData.empty()) s->WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
    s->Seek(0, soBeginning);
    return s;
  }

 private:
  std::vector<uint8_t> FData;
  bool FBig;
};

// A file name in the temporary folder that no other test process uses at the same time.
inline std::string TempPath(const std::string& Name) {
  return testing::TempDir() + "kestra_stream_" + std::to_string(::getpid()) + "_" + Name;
}

inline std::vector<uint8_t> StreamBytes(TStream& S) {
  std::vector<uint8_t> out(static_cast<size_t>(S.GetSize()));
  const int64_t saved = S.GetPosition();
  S.Seek(0, soBeginning);
  if (!out.empty()) S.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  S.Seek(saved, soBeginning);
  return out;
}

inline std::string Hex(const uint8_t* P, size_t N) {
  std::string s;
  for (size_t i = 0; i < N; ++i) s += IntToHex(P[i], 2);
  return s;
}

// Short text of a byte block: the bytes themselves when short, else the count and an FNV-1a hash.
inline std::string Digest(const uint8_t* P, size_t N) {
  if (N <= 64) return Hex(P, N);
  uint64_t h = 1469598103934665603ULL;
  for (size_t i = 0; i < N; ++i) h = (h ^ P[i]) * 1099511628211ULL;
  return IntToStr(static_cast<int64_t>(N)) + "#" + IntToHex(h, 16);
}

inline std::string TagName(uint16_t G, uint16_t E) {
  return "(" + IntToHex(G, 4) + "," + IntToHex(E, 4) + ")";
}

// One line per element (and per element of every item), with its tag and values in a form that does not
// depend on how the value travelled: integers and floats as numbers, dates and times in the DICOM form,
// raw bytes and frames as hexadecimal (frames of big-endian data swapped to little endian first).
// Odd raw values are shown with the zero byte that pads them when written. With SkipUnknown, elements
// whose tag the dictionary does not know are left out (with their items).
inline void Describe(TDicomAttributes& List, std::vector<std::string>& Out, const std::string& Indent = "",
                     bool SkipUnknown = false) {
  List.SortIfDirty();
  for (int i = 0; i < List.GetCount(); ++i) {
    TDicomAttribute* a = List.GetItem(i);
    if (a->GetElement() == 0) continue;  // group lengths are recomputed on every write
    if (SkipUnknown && a->GetDictEntry() == &UnknownDictEntry()) continue;
    std::string line =
        Indent + TagName(a->GetGroup(), a->GetElement()) + " n=" + IntToStr(a->GetCount()) + ":";
    for (int v = 0; v < a->GetCount(); ++v) {
      TDicomValue& cell = a->GetValue(v);
      line += " [";
      switch (CellKind(cell)) {
        case vkInteger:
        case vkShort:
          line += IntToStr(a->GetAsInteger(v));
          break;
        case vkSingle:
        case vkDouble: {
          char buf[40];
          std::snprintf(buf, sizeof buf, "%.17g", a->GetAsFloat(v));
          line += buf;
          break;
        }
        case vkString:
        case vkDate:
        case vkTime: {
          std::string text;
          GetValueText(*a, v, text);
          line += text;
          break;
        }
        case vkBinary: {
          TOBStream* s = a->GetStream(v);
          const uint8_t* p = static_cast<const uint8_t*>(s->GetMemory());
          std::vector<uint8_t> bytes(p, p + s->GetSize());
          if (bytes.size() % 2) bytes.push_back(0);
          line += Digest(bytes.data(), bytes.size());
          break;
        }
        case vkPixel: {
          TDicomImageData* f = a->GetFrame(v);
          const uint8_t* p = f->GetData();
          std::vector<uint8_t> bytes(p, p + f->Size);
          if (bytes.size() % 2) bytes.push_back(0);
          // Big-endian samples of 2 or 4 bytes are reversed; byte samples read as OW are swapped words.
          if (f->TransferSyntax == 0x2003 && !f->Decoded) {
            const int bits = List.GetInteger(0x0028, 0x0100);
            const size_t width = bits > 16                                       ? 4
                                 : bits > 8                                      ? 2
                                 : (a->GetVR() == vrOW || a->GetVR() == vrOW_OB) ? 2
                                                                                 : 0;
            for (size_t k = 0; width > 0 && k + width <= bytes.size(); k += width) {
              std::reverse(bytes.begin() + static_cast<long>(k),
                           bytes.begin() + static_cast<long>(k + width));
            }
          }
          line += "frame " + Digest(bytes.data(), bytes.size());
          break;
        }
        case vkSequence:
          line += "item";
          break;
        default:
          line += "empty";
          break;
      }
      line += "]";
    }
    Out.push_back(line);
    if (a->GetValueKind() == vkSequence) {
      for (int v = 0; v < a->GetCount(); ++v) {
        if (TDicomAttributes* item = a->GetItem(v)) {
          Out.push_back(Indent + "  item " + IntToStr(v));
          Describe(*item, Out, Indent + "    ", SkipUnknown);
        }
      }
    }
  }
}

inline std::vector<std::string> Describe(TDicomAttributes& List, bool SkipUnknown = false) {
  std::vector<std::string> out;
  Describe(List, out, "", SkipUnknown);
  return out;
}

}  // namespace fixture
