// Paging a 4 x 4 multi-viewer over 64 dental-sized images (1600 x 1200, 12 bits stored) in a 1280 x 1024
// control: each step shows the next 16 data sets, rendered, fitted and painted into the items' back
// buffers. Next to it, in the same run, the bare rendering of the same 16 images per step, so that the
// viewer's own cost reads as the ratio of the two.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "DCM_Datasets.h"
#include "DCM_Image.h"
#include "DCM_UID.h"
#include "Dcm_MultiViewer.h"
#include "SyntheticRadiograph.h"

namespace {

using namespace kestra::testing;

constexpr int kColumns = 1600;
constexpr int kRows = 1200;
constexpr int kImages = 64;
constexpr int kPage = 16;

std::unique_ptr<TDicomDatasets> MakeList() {
  RegisterDicomImaging();
  auto list = std::make_unique<TDicomDatasets>(nullptr);
  const std::vector<uint8_t> frame = LittleEndianBytes(NoisyRadiograph(kColumns, kRows, {500, 400, 100, 80}));
  for (int i = 0; i < kImages; ++i) {
    auto a = std::make_unique<TDicomAttributes>();
    SetMonochrome12(*a, kColumns, kRows);
    SetOverlayElements(*a);
    a->SetString(0x0028, 0x1050, "2048");
    a->SetString(0x0028, 0x1051, "4096");
    a->SetString(0x0020, 0x000E, "1.2.826.0.1.7");
    a->SetString(0x0020, 0x0013, std::to_string(i + 1));
    AddNativeFrame(*a, frame.data(), frame.size(), tsExplicitVRLittleEndian);
    list->AddDataset(std::make_unique<TDicomDataset>(std::move(a)));
  }
  return list;
}

void ReportImages(benchmark::State& State) {
  State.counters["images/s"] =
      benchmark::Counter(static_cast<double>(State.iterations()) * kPage, benchmark::Counter::kIsRate);
}

void BM_BareRenderPageOf16(benchmark::State& State) {
  std::unique_ptr<TDicomDatasets> list = MakeList();
  std::vector<TVemBitmap32> bitmaps(kPage);
  int page = 0;
  for (auto _ : State) {
    const int first = (page++ % (kImages / kPage)) * kPage;
    for (int i = 0; i < kPage; ++i) {
      TDicomImage& image = *list->GetItem(first + i)->GetAttributes()->GetImageData();
      benchmark::DoNotOptimize(image.RenderToBitmap32(bitmaps[size_t(i)]));
    }
  }
  ReportImages(State);
}
BENCHMARK(BM_BareRenderPageOf16)->Unit(benchmark::kMillisecond);

void BM_MultiViewerPage4x4(benchmark::State& State) {
  std::unique_ptr<TDicomDatasets> list = MakeList();
  TDicomMultiViewer viewer(nullptr);
  viewer.SetBounds(0, 0, 1280, 1024);
  viewer.SetColumns(4);
  viewer.SetRows(4);
  viewer.SetDicomDatasets(list.get());
  int page = 1;
  for (auto _ : State) {
    viewer.SetCurrentImage((page++ % (kImages / kPage)) * kPage);
    for (int i = 0; i < viewer.ItemCount(); ++i) {
      TCustomDicomImage* item = viewer.GetItem(i);
      item->ResizeBuffer();
      item->DoPaintBuffer();
      benchmark::DoNotOptimize(item->GetBuffer().GetBits());
    }
  }
  ReportImages(State);
}
BENCHMARK(BM_MultiViewerPage4x4)->Unit(benchmark::kMillisecond);

}  // namespace
