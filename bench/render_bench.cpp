// Rendering throughput on a 1600 x 1200 frame of 12 bits stored: the whole rendering into the 32-bit bitmap
// with a window change before every frame (the table of display values is rebuilt once per change), the
// same without a change, the 24-bit form, the bare 16-bit kernel, and the table build of a window change.
// Reported in megapixels per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "DCM_Attributes.h"
#include "DCM_DisplayKernels.h"
#include "DCM_Image.h"
#include "DCM_ImageRender.h"
#include "DCM_UID.h"
#include "SyntheticRadiograph.h"

namespace {

using namespace kestra::testing;

constexpr int kColumns = 1600;
constexpr int kRows = 1200;

// A radiograph-like frame: smooth anatomy-sized shapes with sensor noise, 12 bits in 16.
std::vector<uint8_t> DentalFrame() {
  return LittleEndianBytes(NoisyRadiograph(kColumns, kRows, {500, 400, 90, 70}));
}

struct Fixture {
  std::unique_ptr<TDicomAttributes> Attributes;
  std::unique_ptr<TDicomImage> Image;
};

Fixture MakeImage() {
  Fixture f;
  f.Attributes = std::make_unique<TDicomAttributes>();
  TDicomAttributes& a = *f.Attributes;
  SetMonochrome12(a, kColumns, kRows);
  const std::vector<uint8_t> frame = DentalFrame();
  AddNativeFrame(a, frame.data(), frame.size(), tsExplicitVRLittleEndian);
  f.Image = std::make_unique<TDicomImage>(f.Attributes.get());
  f.Image->DecompressFrame(0);
  return f;
}

void ReportPixels(benchmark::State& State) {
  State.counters["MP/s"] = benchmark::Counter(
      static_cast<double>(State.iterations()) * kColumns * kRows / 1e6, benchmark::Counter::kIsRate);
}

void BM_Render32WindowChange(benchmark::State& State) {
  Fixture f = MakeImage();
  TVemBitmap32 bitmap;
  f.Image->WindowWidth = 2000;
  int step = 0;
  for (auto _ : State) {
    f.Image->SetWindowCenter(1500 + (step++ % 64) * 10);
    benchmark::DoNotOptimize(f.Image->RenderToBitmap32(bitmap));
    benchmark::DoNotOptimize(bitmap.GetBits());
  }
  ReportPixels(State);
}
BENCHMARK(BM_Render32WindowChange)->Unit(benchmark::kMillisecond);

void BM_Render32SameWindow(benchmark::State& State) {
  Fixture f = MakeImage();
  TVemBitmap32 bitmap;
  f.Image->WindowWidth = 2000;
  f.Image->WindowCenter = 2000;
  for (auto _ : State) {
    benchmark::DoNotOptimize(f.Image->RenderToBitmap32(bitmap));
    benchmark::DoNotOptimize(bitmap.GetBits());
  }
  ReportPixels(State);
}
BENCHMARK(BM_Render32SameWindow)->Unit(benchmark::kMillisecond);

void BM_Render24WindowChange(benchmark::State& State) {
  Fixture f = MakeImage();
  TBitmap bitmap;
  f.Image->WindowWidth = 2000;
  int step = 0;
  for (auto _ : State) {
    f.Image->SetWindowCenter(1500 + (step++ % 64) * 10);
    benchmark::DoNotOptimize(f.Image->RenderToBitmap(bitmap));
  }
  ReportPixels(State);
}
BENCHMARK(BM_Render24WindowChange)->Unit(benchmark::kMillisecond);

// The kernel alone with the table already built: the floor of the 32-bit rendering.
void BM_KernelGrayU16(benchmark::State& State) {
  const std::vector<uint8_t> frame = DentalFrame();
  std::vector<TColor32> target(static_cast<size_t>(kColumns) * kRows);
  TDisplayTables tables;
  for (auto _ : State) {
    ConvertGrayU16ToBitmap32(frame.data(), kColumns, kRows, false, nullptr, 1000, 3000, target.data(),
                             &tables);
    benchmark::DoNotOptimize(target.data());
  }
  ReportPixels(State);
}
BENCHMARK(BM_KernelGrayU16)->Unit(benchmark::kMillisecond);

// What a window change costs before any pixel is drawn: the gray table of the 16-bit samples for a new
// window (a 2000-wide window over 12-bit samples, the one of the renders above).
void BM_WindowTablesChange(benchmark::State& State) {
  TDisplayTables tables;
  int step = 0;
  for (auto _ : State) {
    const int low = 500 + (step++ % 64) * 10;
    benchmark::DoNotOptimize(tables.Gray16(false, low, low + 2000, false, true));
  }
}
BENCHMARK(BM_WindowTablesChange)->Unit(benchmark::kMicrosecond);

}  // namespace
