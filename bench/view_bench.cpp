// One update of the image view after a window change, on a 2900 x 1400 frame of 12 bits stored shown in a
// 1280 x 1024 view: the rendering, the fit, the overlay stage and the back buffer ready to be shown. Next to
// it, in the same run, the bare rendering of the same frame with the same window changes, so that the
// view's own cost reads as the ratio of the two.
#include <benchmark/benchmark.h>

#include <memory>

#ifdef KESTRA_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif
#include <vector>

#include "DCM32_Resamplers.h"
#include "DCM_Datasets.h"
#include "DCM_Image.h"
#include "DCM_UID.h"
#include "Dcm_View.h"
#include "SyntheticRadiograph.h"

namespace {

using namespace kestra::testing;

constexpr int kColumns = 2900;
constexpr int kRows = 1400;

// A radiograph-like frame (smooth shapes with sensor noise, 12 bits in 16) with what the overlays show.
std::unique_ptr<TDicomDataset> MakeDataset() {
  auto a = std::make_unique<TDicomAttributes>();
  SetMonochrome12(*a, kColumns, kRows);
  SetOverlayElements(*a);
  const std::vector<uint8_t> frame = LittleEndianBytes(NoisyRadiograph(kColumns, kRows, {900, 500, 120, 90}));
  AddNativeFrame(*a, frame.data(), frame.size(), tsExplicitVRLittleEndian);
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

// The cubic magnification step alone: the rendered 2900 x 1400 bitmap drawn scaled into the 1280 x 618 the
// view shows it in, through the cubic kernel resampler (compare with OpenCV's cv::resize, INTER_CUBIC, of
// the same sizes in the same run: BM_OpenCvResizeCubic).
void BM_CubicResample(benchmark::State& State) {
  RegisterDicomImaging();
  std::unique_ptr<TDicomDataset> d = MakeDataset();
  TDicomImage& image = *d->GetAttributes()->GetImageData();
  TVemBitmap32 source;
  image.SetWindowWidth(2000);
  image.SetWindowCenter(1500);
  image.RenderToBitmap32(source);
  source.SetResampler(std::make_unique<TKernelResampler>()).SetKernel(std::make_unique<TCubicKernel>());
  TVemBitmap32 target;
  target.SetSize(1280, 618);
  for (auto _ : State) {
    target.Draw(TRect{0, 0, 1280, 618}, TRect{0, 0, kColumns, kRows}, source);
    benchmark::DoNotOptimize(target.GetBits());
  }
  ReportPixels(State);
}
BENCHMARK(BM_CubicResample)->Unit(benchmark::kMillisecond);

#ifdef KESTRA_BENCH_OPENCV
void BM_OpenCvResizeCubic(benchmark::State& State) {
  cv::setNumThreads(State.range(0) ? static_cast<int>(State.range(0)) : -1);
  cv::Mat source(kRows, kColumns, CV_8UC4), target;
  cv::randu(source, 0, 255);
  for (auto _ : State) {
    cv::resize(source, target, cv::Size(1280, 618), 0, 0, cv::INTER_CUBIC);
    benchmark::DoNotOptimize(target.data);
  }
  ReportPixels(State);
}
// Argument: OpenCV's thread count (0 its default).
BENCHMARK(BM_OpenCvResizeCubic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
