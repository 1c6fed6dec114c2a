// Rendering throughput on a 1600 x 1200 frame of 12 bits stored: the whole rendering into the 32-bit bitmap
// with a window change before every frame (the table of display values is rebuilt once per change), the
// same without a change, the 24-bit form, the bare 16-bit kernel, and the table build of a window change.
// Reported in megapixels per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "DCM_Attributes.h"
#include "DCM_DisplayKernels.h"
#include "DCM_Image.h"
#include "DCM_ImageRender.h"
#include "DCM_UID.h"

namespace {

constexpr int kColumns = 1600;
constexpr int kRows = 1200;

// A radiograph-like frame: smooth anatomy-sized shapes with sensor noise, 12 bits in 16.
std::vector<uint8_t> DentalFrame() {
  std::vector<uint8_t> out(static_cast<size_t>(kColumns) * kRows * 2);
  std::mt19937 random(42);
  std::normal_distribution<double> noise(0.0, 12.0);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kColumns; ++x) {
      const double dx = (x - 800) / 500.0, dy = (y - 600) / 400.0;
      double v = 2600 - 1500 * (dx * dx + dy * dy) + 300 * ((x / 90 + y / 70) % 2) + noise(random);
      v = v < 0 ? 0 : (v > 4095 ? 4095 : v);
      const auto s = static_cast<uint16_t>(v);
      const size_t k = 2 * (static_cast<size_t>(y) * kColumns + x);
      out[k] = static_cast<uint8_t>(s);
      out[k + 1] = static_cast<uint8_t>(s >> 8);
    }
  return out;
}

struct Fixture {
  std::unique_ptr<TDicomAttributes> Attributes;
  std::unique_ptr<TDicomImage> Image;
};

Fixture MakeImage() {
  Fixture f;
  f.Attributes = std::make_unique<TDicomAttributes>();
  TDicomAttributes& a = *f.Attributes;
  a.SetInteger(0x0028, 0x0010, kRows);
  a.SetInteger(0x0028, 0x0011, kColumns);
  a.SetInteger(0x0028, 0x0100, 16);
  a.SetInteger(0x0028, 0x0101, 12);
  a.SetInteger(0x0028, 0x0002, 1);
  a.SetString(0x0028, 0x0004, "MONOCHROME2");
  a.SetInteger(0x0028, 0x0103, 0);
  const std::vector<uint8_t> frame = DentalFrame();
  auto data = std::make_unique<uint8_t[]>(frame.size());
  std::memcpy(data.get(), frame.data(), frame.size());
  a.FindOrAdd(0x7FE0, 0x0010)
      ->AddValue(std::make_unique<TDicomImageData>(tsExplicitVRLittleEndian, std::move(data),
                                                   static_cast<int64_t>(frame.size())));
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
