// One update of the image view after a window change, on a 2900 x 1400 frame of 12 bits stored shown in a
// 1280 x 1024 view: the rendering, the fit, the overlay stage and the back buffer ready to be shown. Next to
// it, in the same run, the bare rendering of the same frame with the same window changes, so that the
// view's own cost reads as the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "DCM_Datasets.h"
#include "DCM_Image.h"
#include "DCM_UID.h"
#include "Dcm_View.h"

namespace {

constexpr int kColumns = 2900;
constexpr int kRows = 1400;

// A radiograph-like frame: smooth shapes with sensor noise, 12 bits in 16.
std::vector<uint8_t> DentalFrame() {
  std::vector<uint8_t> out(static_cast<size_t>(kColumns) * kRows * 2);
  std::mt19937 random(42);
  std::normal_distribution<double> noise(0.0, 12.0);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kColumns; ++x) {
      const double dx = (x - 1450) / 900.0, dy = (y - 700) / 500.0;
      double v = 2600 - 1500 * (dx * dx + dy * dy) + 300 * ((x / 120 + y / 90) % 2) + noise(random);
      v = v < 0 ? 0 : (v > 4095 ? 4095 : v);
      const auto s = static_cast<uint16_t>(v);
      const size_t k = 2 * (static_cast<size_t>(y) * kColumns + x);
      out[k] = static_cast<uint8_t>(s);
      out[k + 1] = static_cast<uint8_t>(s >> 8);
    }
  return out;
}

std::unique_ptr<TDicomDataset> MakeDataset() {
  auto a = std::make_unique<TDicomAttributes>();
  a->SetInteger(0x0028, 0x0010, kRows);
  a->SetInteger(0x0028, 0x0011, kColumns);
  a->SetInteger(0x0028, 0x0100, 16);
  a->SetInteger(0x0028, 0x0101, 12);
  a->SetInteger(0x0028, 0x0002, 1);
  a->SetString(0x0028, 0x0004, "MONOCHROME2");
  a->SetInteger(0x0028, 0x0103, 0);
  TDicomAttribute* spacing = a->FindOrAdd(0x0028, 0x0030);
  spacing->SetAsFloat(0, 0.1);
  spacing->SetAsFloat(1, 0.1);
  TDicomAttribute* orientation = a->FindOrAdd(0x0020, 0x0037);
  const double directions[6] = {1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 6; ++i) orientation->SetAsFloat(i, directions[i]);
  a->SetString(0x0008, 0x0060, "PX");
  a->SetString(0x0010, 0x0010, "DOE^JOHN");
  const std::vector<uint8_t> frame = DentalFrame();
  auto data = std::make_unique<uint8_t[]>(frame.size());
  std::memcpy(data.get(), frame.data(), frame.size());
  a->FindOrAdd(0x7FE0, 0x0010)
      ->AddValue(std::make_unique<TDicomImageData>(tsExplicitVRLittleEndian, std::move(data),
                                                   static_cast<int64_t>(frame.size())));
  return std::make_unique<TDicomDataset>(std::move(a));
}

void ReportPixels(benchmark::State& State) {
  State.counters["MP/s"] = benchmark::Counter(
      static_cast<double>(State.iterations()) * kColumns * kRows / 1e6, benchmark::Counter::kIsRate);
}

void BM_BareRender32WindowChange(benchmark::State& State) {
  RegisterDicomImaging();
  std::unique_ptr<TDicomDataset> d = MakeDataset();
  TDicomImage& image = *d->GetAttributes()->GetImageData();
  TVemBitmap32 bitmap;
  image.SetWindowWidth(2000);
  int step = 0;
  for (auto _ : State) {
    image.SetWindowCenter(1500 + (step++ % 64) * 10);
    benchmark::DoNotOptimize(image.RenderToBitmap32(bitmap));
  }
  ReportPixels(State);
}
BENCHMARK(BM_BareRender32WindowChange)->Unit(benchmark::kMillisecond);

// Argument: the magnification type of the image (0 nearest, 2 cubic as the front end sets it).
void BM_ViewUpdateWindowChange(benchmark::State& State) {
  RegisterDicomImaging();
  TDicomDatasets list(nullptr);
  list.AddDataset(MakeDataset());
  list.GetItem(0)->GetAttributes()->GetImageData()->MagnificationType = uint8_t(State.range(0));
  TDicomView view(nullptr);
  view.SetBounds(0, 0, 1280, 1024);
  view.SetDatasets(&list);
  view.SetImageIndex(0);
  view.FitImage();
  view.ResizeBuffer();
  int step = 0;
  for (auto _ : State) {
    view.SetWindow(2000, 1500 + (step++ % 64) * 10);
    view.DoPaintBuffer();
    benchmark::DoNotOptimize(view.GetBuffer().GetBits());
  }
  ReportPixels(State);
}
BENCHMARK(BM_ViewUpdateWindowChange)->Arg(mftNONE)->Arg(mftCUBIC)->Unit(benchmark::kMillisecond);

}  // namespace
