// Data sets for the multi-viewer and strip tests: small flat images whose grey level tells them apart, in
// series of a given Series Instance UID.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DCM_Dataset.h"
#include "DCM_Datasets.h"
#include "DCM_UID.h"
#include "SyntheticRadiograph.h"

namespace multiview {

struct TImage {
  std::string Series = "1.2.3.1";
  int SeriesNumber = 1;
  int Instance = 1;
  uint16_t Sample = 2048;  // every pixel; with the stored window 0 .. 4095 the grey is Sample / 16
  bool StoredWindow = true;
  int Columns = 16;
  int Rows = 12;
  bool Ramp = false;  // samples rise by 64 per column from Sample
  int Frames = 1;     // each frame the same picture
};

inline std::unique_ptr<TDicomDataset> MakeImage(const TImage& I) {
  auto a = std::make_unique<TDicomAttributes>();
  kestra::testing::SetMonochrome12(*a, I.Columns, I.Rows);
  if (I.StoredWindow) {
    a->SetString(0x0028, 0x1050, "2048");
    a->SetString(0x0028, 0x1051, "4096");
  }
  a->SetString(0x0020, 0x000E, I.Series);
  a->SetString(0x0020, 0x0011, std::to_string(I.SeriesNumber));
  a->SetString(0x0020, 0x0013, std::to_string(I.Instance));
  a->SetString(0x0008, 0x0018, I.Series + "." + std::to_string(I.Instance));
  std::vector<uint16_t> samples(size_t(I.Columns) * size_t(I.Rows), I.Sample);
  if (I.Ramp)
    for (size_t k = 0; k < samples.size(); ++k)
      samples[k] = uint16_t(I.Sample + 64 * (k % size_t(I.Columns)));
  const std::vector<uint8_t> bytes = kestra::testing::LittleEndianBytes(samples);
  if (I.Frames > 1) a->SetString(0x0028, 0x0008, std::to_string(I.Frames));
  for (int f = 0; f < I.Frames; ++f)
    kestra::testing::AddNativeFrame(*a, bytes.data(), bytes.size(), tsImplicitVRLittleEndian);
  return std::make_unique<TDicomDataset>(std::move(a));
}

// A data set without pixel data (a report).
inline std::unique_ptr<TDicomDataset> MakeReport(const std::string& Series, int Instance) {
  auto a = std::make_unique<TDicomAttributes>();
  a->SetString(0x0020, 0x000E, Series);
  a->SetString(0x0008, 0x0018, Series + ".r" + std::to_string(Instance));
  return std::make_unique<TDicomDataset>(std::move(a));
}

// Count images in series Series, instance numbers from 1, grey levels 100 + 300 * (position in the list).
inline void AddSeries(TDicomDatasets& List, const std::string& Series, int SeriesNumber, int Count) {
  for (int i = 0; i < Count; ++i) {
    TImage image;
    image.Series = Series;
    image.SeriesNumber = SeriesNumber;
    image.Instance = i + 1;
    image.Sample = uint16_t((100 + 300 * List.GetCount()) % 4096);
    List.AddDataset(MakeImage(image));
  }
}

}  // namespace multiview
