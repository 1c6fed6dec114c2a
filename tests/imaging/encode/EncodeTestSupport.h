// Images built in code, saved through the data-set writer and read back, for the pixel encoder tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "DCM_Attributes.h"
#include "DCM_Dataset.h"
#include "DCM_Image.h"
#include "DCM_ImageEncode.h"
#include "DCM_UID.h"
#include "PixelTestSupport.h"

namespace encodetest {

using pixeltest::Bytes;

struct ImageDesc {
  int Rows = 8;
  int Columns = 10;
  int BitsAllocated = 8;
  int BitsStored = 8;
  int Samples = 1;
  std::string Photometric = "MONOCHROME2";
  int PixelRepresentation = 0;
  int Planar = 0;
};

inline int SampleBytes(const ImageDesc& s) {
  return s.BitsAllocated <= 8 ? 1 : s.BitsAllocated <= 16 ? 2 : 4;
}
inline int64_t Pixels(const ImageDesc& s) {
  return static_cast<int64_t>(s.Rows) * s.Columns;
}

// Sample values of frame F in component order by pixel: a constant first row (runs for RLE), then values
// spread over the whole range of the bits stored (the extremes included), signed when asked.
inline std::vector<int> MakeSamples(const ImageDesc& s, int F, bool Smooth = false) {
  const int64_t n = Pixels(s) * s.Samples;
  std::vector<int> out(static_cast<size_t>(n));
  const int64_t range = int64_t{1} << s.BitsStored;
  const int64_t low = s.PixelRepresentation == 1 ? -(range / 2) : 0;
  uint32_t seed = 12345u + 977u * static_cast<uint32_t>(F);
  for (int64_t i = 0; i < n; ++i) {
    const int64_t pixel = i / s.Samples;
    const int64_t row = pixel / s.Columns;
    const int64_t col = pixel % s.Columns;
    const int sample = static_cast<int>(i % s.Samples);
    int64_t v;
    if (Smooth) {
      v = (range - 1) * (row * 3 + col * 2 + sample * 5 + F * 7) / (s.Rows * 3 + s.Columns * 2 + 30);
    } else if (row == 0) {
      v = (range - 1) * (sample + 1) / (s.Samples + 1);
    } else if (i == n - 1) {
      v = range - 1;
    } else if (i == n - 2) {
      v = 0;
    } else {
      seed = seed * 1103515245u + 12345u;
      v = static_cast<int64_t>((uint64_t{seed} * 2654435761u) % static_cast<uint64_t>(range));
    }
    out[static_cast<size_t>(i)] = static_cast<int>(v + low);
  }
  return out;
}

// The raw little-endian bytes of the samples in the planar configuration of the image description.
inline Bytes RawBytes(const ImageDesc& s, const std::vector<int>& Samples) {
  const int sb = SampleBytes(s);
  const int64_t pixels = Pixels(s);
  Bytes out(static_cast<size_t>(pixels * s.Samples * sb));
  for (int64_t p = 0; p < pixels; ++p) {
    for (int k = 0; k < s.Samples; ++k) {
      const int64_t at = (s.Planar == 1 && s.Samples > 1) ? k * pixels + p : p * s.Samples + k;
      const uint32_t v = static_cast<uint32_t>(Samples[static_cast<size_t>(p * s.Samples + k)]);
      for (int b = 0; b < sb; ++b) out[static_cast<size_t>(at * sb + b)] = static_cast<uint8_t>(v >> (8 * b));
    }
  }
  return out;
}

// An element list describing the image, with its frames stored as explicit VR little endian.
inline std::unique_ptr<TDicomAttributes> MakeList(const ImageDesc& s, int Frames, bool Smooth = false) {
  auto a = std::make_unique<TDicomAttributes>();
  a->SetString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
  a->SetString(0x0008, 0x0018, "1.2.826.0.1.3680043.8.71.99.1");
  a->SetString(0x0008, 0x0060, "OT");
  a->SetString(0x0010, 0x0010, "Test^Encode");
  a->SetInteger(0x0028, 0x0002, s.Samples);
  a->SetString(0x0028, 0x0004, s.Photometric);
  if (s.Samples > 1) a->SetInteger(0x0028, 0x0006, s.Planar);
  if (Frames > 1) a->SetString(0x0028, 0x0008, std::to_string(Frames));
  a->SetInteger(0x0028, 0x0010, s.Rows);
  a->SetInteger(0x0028, 0x0011, s.Columns);
  a->SetInteger(0x0028, 0x0100, s.BitsAllocated);
  a->SetInteger(0x0028, 0x0101, s.BitsStored);
  a->SetInteger(0x0028, 0x0102, s.BitsStored - 1);
  a->SetInteger(0x0028, 0x0103, s.PixelRepresentation);
  for (int f = 0; f < Frames; ++f)
    pixeltest::AddFrame(*a, tsExplicitVRLittleEndian, RawBytes(s, MakeSamples(s, f, Smooth)));
  return a;
}

inline std::unique_ptr<TDicomDataset> MakeDataset(const ImageDesc& s, int Frames, bool Smooth = false) {
  return std::make_unique<TDicomDataset>(MakeList(s, Frames, Smooth));
}

// ---- 1-bit images ----

// The 0/1 samples of frame F of a 1-bit image of Pixels pixels: a pattern that differs from frame to frame
// and sets the first and last bit of each.
inline std::vector<int> BitSamples(int64_t Pixels, int F) {
  std::vector<int> out(static_cast<size_t>(Pixels));
  for (int64_t i = 0; i < Pixels; ++i) out[static_cast<size_t>(i)] = ((i * 5 + F * 3) % 7) < 3 ? 1 : 0;
  out.front() = 1;
  out.back() = 1;
  return out;
}

// Samples packed into bytes, first sample in the lowest bit.
inline Bytes PackBits(const std::vector<int>& Samples) {
  Bytes out((Samples.size() + 7) / 8, 0);
  for (size_t i = 0; i < Samples.size(); ++i)
    if (Samples[i] != 0) out[i / 8] = static_cast<uint8_t>(out[i / 8] | (1u << (i % 8)));
  return out;
}

// A 1-bit MONOCHROME2 image of Frames frames, each frame held packed from its own first byte.
inline std::unique_ptr<TDicomDataset> MakeOneBitDataset(int Rows, int Columns, int Frames) {
  const ImageDesc s{Rows, Columns, 1, 1, 1, "MONOCHROME2", 0, 0};
  auto a = MakeList(s, 0);
  a->SetString(0x0028, 0x0008, std::to_string(Frames));
  for (int f = 0; f < Frames; ++f)
    pixeltest::AddFrame(*a, tsExplicitVRLittleEndian, PackBits(BitSamples(Pixels(s), f)));
  return std::make_unique<TDicomDataset>(std::move(a));
}

inline Bytes StreamBytes(TMemoryStream& m) {
  const auto* p = static_cast<const uint8_t*>(m.GetMemory());
  return Bytes(p, p + m.GetSize());
}

// The data set written as a DICOM file in TransferSyntax.
inline Bytes Save(TDicomDataset& Dataset, int TransferSyntax, int Quality = 100, int Frame = -1) {
  TMemoryStream m;
  Dataset.SaveToStream(&m, true, TransferSyntax, Quality, false, Frame);
  return StreamBytes(m);
}

inline std::unique_ptr<TDicomDataset> Load(const Bytes& File) {
  TMemoryStream m;
  m.Write(File.data(), static_cast<int64_t>(File.size()));
  m.Seek(0, soBeginning);
  auto ds = std::make_unique<TDicomDataset>();
  ds->LoadFromStream(&m, false, false);
  return ds;
}

// Samples of decoded frame F of the data set's image, in component order by pixel (colour frames made for
// display are read in their ColorLayout), signed as the image says.
inline std::vector<int> DecodedSamples(TDicomDataset& Dataset, int F) {
  TDicomImage* image = Dataset.GetAttributes()->GetImageData();
  if (image == nullptr) {
    ADD_FAILURE() << "no image";
    return {};
  }
  if (!image->DecompressFrame(F)) {
    ADD_FAILURE() << "frame " << F << " not decoded: " << image->GetDecodeError(F);
    return {};
  }
  const TDicomImageData* frame = image->GetFrame(F);
  const int64_t pixels = static_cast<int64_t>(image->Columns) * image->Rows;
  const bool colour = frame->ColorConverted && frame->Size == 3 * pixels;
  const int samples = colour ? 3 : image->SamplesPerPixel;
  const int sb = colour ? 1 : (image->BitsAllocated <= 8 ? 1 : image->BitsAllocated <= 16 ? 2 : 4);
  const int layout = samples > 1 ? frame->ColorLayout : 0;
  std::vector<int> out(static_cast<size_t>(pixels * samples));
  const uint8_t* d = frame->Data.get();
  for (int64_t p = 0; p < pixels; ++p) {
    for (int k = 0; k < samples; ++k) {
      const int64_t at = layout == 1   ? k * pixels + p
                         : layout == 2 ? p * samples + (samples - 1 - k)
                                       : p * samples + k;
      uint32_t v = 0;
      for (int b = 0; b < sb; ++b) v |= static_cast<uint32_t>(d[at * sb + b]) << (8 * b);
      int value = static_cast<int>(v);
      if (!image->IsUnsigned && !colour) {
        if (sb == 1) value = static_cast<int8_t>(v);
        if (sb == 2) value = static_cast<int16_t>(v);
      }
      out[static_cast<size_t>(p * samples + k)] = value;
    }
  }
  return out;
}

// The transfer syntax UID a file was written with.
inline std::string FileTransferSyntax(TDicomDataset& Dataset) {
  return Dataset.GetMetaAttributes()->GetString(0x0002, 0x0010);
}

inline int FrameCount(TDicomDataset& Dataset) {
  TDicomImage* image = Dataset.GetAttributes()->GetImageData();
  return image == nullptr ? 0 : image->GetFrameCount();
}

// Largest and mean absolute difference of two sample lists of equal length.
struct ErrorStats {
  int Max = 0;
  double Mean = 0;
};
inline ErrorStats Compare(const std::vector<int>& A, const std::vector<int>& B) {
  ErrorStats e;
  if (A.size() != B.size() || A.empty()) {
    e.Max = INT32_MAX;
    return e;
  }
  double sum = 0;
  for (size_t i = 0; i < A.size(); ++i) {
    const int d = std::abs(A[i] - B[i]);
    e.Max = std::max(e.Max, d);
    sum += d;
  }
  e.Mean = sum / static_cast<double>(A.size());
  return e;
}

// Image descriptions shared by the encoder tests: small frames in each sample layout, and larger smooth
// ones for the lossy syntaxes.
inline const ImageDesc kGray8{8, 10, 8, 8, 1, "MONOCHROME2", 0, 0};
inline const ImageDesc kGray12{7, 9, 16, 12, 1, "MONOCHROME2", 0, 0};
inline const ImageDesc kGray16{6, 5, 16, 16, 1, "MONOCHROME2", 0, 0};
inline const ImageDesc kSigned16{6, 5, 16, 16, 1, "MONOCHROME2", 1, 0};
inline const ImageDesc kRgb8{6, 7, 8, 8, 3, "RGB", 0, 0};
inline const ImageDesc kRgb8Planar{6, 7, 8, 8, 3, "RGB", 0, 1};
inline const ImageDesc kSmoothGray8{32, 40, 8, 8, 1, "MONOCHROME2", 0, 0};
inline const ImageDesc kSmoothGray12{32, 40, 16, 12, 1, "MONOCHROME2", 0, 0};
inline const ImageDesc kSmoothRgb8{32, 40, 8, 8, 3, "RGB", 0, 0};

// Registers the imaging layer once for every test.
class ImagingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { RegisterDicomImaging(); }
};

}  // namespace encodetest
