// A radiograph made in code for the image view's tests and the imaging benchmarks: smooth shapes with a
// checker of brighter tiles and sensor noise, 12 bits stored in 16, and the elements of its data set.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "DCM_Attributes.h"
#include "DCM_Image.h"

namespace kestra::testing {

// The picture's shapes: the half-axes of the bright ellipse round the centre, and the tile size of the
// checker.
struct TRadiographShape {
  double RadiusX;
  double RadiusY;
  int TileX;
  int TileY;
};

// Samples in [0, 4095], row by row; the same seed gives the same noise in every run.
inline std::vector<uint16_t> NoisyRadiograph(int Columns, int Rows, const TRadiographShape& Shape) {
  std::vector<uint16_t> out(static_cast<size_t>(Columns) * Rows);
  std::mt19937 random(42);
  std::normal_distribution<double> noise(0.0, 12.0);
  for (int y = 0; y < Rows; ++y)
    for (int x = 0; x < Columns; ++x) {
      const double dx = (x - Columns / 2) / Shape.RadiusX, dy = (y - Rows / 2) / Shape.RadiusY;
      double v =
          2600 - 1500 * (dx * dx + dy * dy) + 300 * ((x / Shape.TileX + y / Shape.TileY) % 2) + noise(random);
      v = v < 0 ? 0 : (v > 4095 ? 4095 : v);
      out[static_cast<size_t>(y) * Columns + x] = static_cast<uint16_t>(v);
    }
  return out;
}

// 16-bit samples as little-endian bytes, the native frame's layout.
inline std::vector<uint8_t> LittleEndianBytes(const std::vector<uint16_t>& Samples) {
  std::vector<uint8_t> out(Samples.size() * 2);
  for (size_t i = 0; i < Samples.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(Samples[i]);
    out[2 * i + 1] = static_cast<uint8_t>(Samples[i] >> 8);
  }
  return out;
}

// The image pixel elements of a monochrome frame of unsigned samples, 12 bits stored in 16.
inline void SetMonochrome12(TDicomAttributes& A, int Columns, int Rows) {
  A.SetInteger(0x0028, 0x0010, Rows);
  A.SetInteger(0x0028, 0x0011, Columns);
  A.SetInteger(0x0028, 0x0100, 16);
  A.SetInteger(0x0028, 0x0101, 12);
  A.SetInteger(0x0028, 0x0002, 1);
  A.SetString(0x0028, 0x0004, "MONOCHROME2");
  A.SetInteger(0x0028, 0x0103, 0);
}

// What the view's overlays show: a pixel spacing of 0.1 mm, an axial orientation, the modality and a
// patient name.
inline void SetOverlayElements(TDicomAttributes& A) {
  TDicomAttribute* spacing = A.FindOrAdd(0x0028, 0x0030);
  spacing->SetAsFloat(0, 0.1);
  spacing->SetAsFloat(1, 0.1);
  TDicomAttribute* orientation = A.FindOrAdd(0x0020, 0x0037);
  const double directions[6] = {1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 6; ++i) orientation->SetAsFloat(i, directions[i]);
  A.SetString(0x0008, 0x0060, "PX");
  A.SetString(0x0010, 0x0010, "DOE^JOHN");
}

// Appends a copy of Bytes bytes at Data as the one native frame of the pixel data element.
inline void AddNativeFrame(TDicomAttributes& A, const void* Data, size_t Bytes, int TransferSyntax) {
  auto data = std::make_unique<uint8_t[]>(Bytes);
  std::memcpy(data.get(), Data, Bytes);
  A.FindOrAdd(0x7FE0, 0x0010)
      ->AddValue(
          std::make_unique<TDicomImageData>(TransferSyntax, std::move(data), static_cast<int64_t>(Bytes)));
}

}  // namespace kestra::testing
