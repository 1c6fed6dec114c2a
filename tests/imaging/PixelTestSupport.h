// Element lists of images built in code for the pixel-data model tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CapturedMessages.h"
#include "DCM_Attributes.h"
#include "DCM_Image.h"
#include "DCM_UID.h"
#include "DCM_ValueText.h"
#include "Notify.h"

namespace pixeltest {

using Bytes = std::vector<uint8_t>;

// The buffer gets at least one byte, so an empty frame still has a buffer behind it while its
// recorded size stays 0. The buffer's ownership moves into the frame.
inline std::unique_ptr<TDicomImageData> MakeFrame(int TransferSyntax, const Bytes& Data) {
  auto buffer = std::make_unique<uint8_t[]>(std::max<size_t>(Data.size(), 1));
  if (!Data.empty()) std::memcpy(buffer.get(), Data.data(), Data.size());
  return std::make_unique<TDicomImageData>(TransferSyntax, std::move(buffer),
                                           static_cast<int64_t>(Data.size()));
}

// Little-endian bytes of 16-bit samples.
inline Bytes Words(const std::vector<int>& Values) {
  Bytes out;
  for (int v : Values) {
    // Only the low 16 bits are kept, so -1 gives FF FF and 0x1234 gives 34 12.
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return out;
}

// p must hold 2 x count bytes. With isSigned, 0xFFFF comes back as -1 through the int16_t cast;
// without it, as 65535.
inline std::vector<int> ReadWords(const uint8_t* p, size_t count, bool isSigned = false) {
  std::vector<int> out;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t w = static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
    out.push_back(isSigned ? static_cast<int16_t>(w) : w);
  }
  return out;
}

// What an image needs: size, samples, bits and photometric interpretation.
struct ImageSpec {
  // By default the spec describes a 2 x 2 image with 8 bits and one sample, in MONOCHROME2, with
  // unsigned samples.
  int Rows = 2;
  int Columns = 2;
  int BitsAllocated = 8;
  int BitsStored = 0;  // 0: as allocated
  int Samples = 1;
  std::string Photometric = "MONOCHROME2";
  int PixelRepresentation = 0;
  int Planar = -1;  // -1: no (0028,0006)
};

inline std::unique_ptr<TDicomAttributes> MakeAttributes(const ImageSpec& s) {
  auto a = std::make_unique<TDicomAttributes>();
  a->SetInteger(0x0028, 0x0010, s.Rows);
  a->SetInteger(0x0028, 0x0011, s.Columns);
  a->SetInteger(0x0028, 0x0100, s.BitsAllocated);
  // BitsStored 0 stores the allocated bits, so BitsAllocated 16 writes 16 to both elements.
  a->SetInteger(0x0028, 0x0101, s.BitsStored > 0 ? s.BitsStored : s.BitsAllocated);
  a->SetInteger(0x0028, 0x0002, s.Samples);
  a->SetString(0x0028, 0x0004, s.Photometric);
  a->SetInteger(0x0028, 0x0103, s.PixelRepresentation);
  // A negative Planar leaves (0028,0006) out entirely, not even written as zero.
  if (s.Planar >= 0) a->SetInteger(0x0028, 0x0006, s.Planar);
  return a;
}

inline void AddFrame(TDicomAttributes& a, int TransferSyntax, const Bytes& Data) {
  // FindOrAdd reuses the pixel data element (7FE0,0010), so each call appends one more frame to
  // the same element and builds a multi-frame image.
  a.FindOrAdd(0x7FE0, 0x0010)->AddValue(MakeFrame(TransferSyntax, Data));
}

inline void AddBinary(TDicomAttributes& a, uint16_t Group, uint16_t Element, const Bytes& Data) {
  TDicomAttribute* e = a.FindOrAdd(Group, Element);
  // As with AddFrame, the value is appended to an element that is found or created, so repeated
  // calls add values to the same element.
  e->AddValue(TOBStream::CreateCopy(Data.data(), static_cast<int64_t>(Data.size())));
}

// An element list with one frame in TransferSyntax.
inline std::unique_ptr<TDicomAttributes> MakeImageList(const ImageSpec& s, int TransferSyntax,
                                                       const Bytes& Data) {
  auto a = MakeAttributes(s);
  AddFrame(*a, TransferSyntax, Data);
  return a;
}

inline Bytes FrameBytes(const TDicomImageData* f) {
  // A missing frame and a frame without a buffer both give no bytes; otherwise exactly Size bytes
  // are read from the buffer.
  if (f == nullptr || f->Data == nullptr) return {};
  return Bytes(f->Data.get(), f->Data.get() + f->Size);
}

using ::CapturedMessages;

}  // namespace pixeltest
