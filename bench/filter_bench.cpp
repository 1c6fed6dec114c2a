// The front end's filter kernels on a 1600 x 1200 radiograph of 12 bits stored, each next to OpenCV's
// nearest operation on the same samples in the same run: the 3 x 3 median (cv::medianBlur), the background
// blur (cv::GaussianBlur with the same radius and sigma, on 32-bit float samples as the kernel sums), and
// the gamma table (cv::LUT, which takes 8-bit samples only, on an 8-bit picture of the same size).
// OpenCV runs twice: with its own worker threads (its default) and on one thread as the kernels do.
// Reported in megapixels per second. Last, the whole plug-in filter pipeline as "Apply" runs it on an image
// shown in a (hidden) view, work file and work views included.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "DCM_Attributes.h"
#include "DCM_Dataset.h"
#include "DCM_Image.h"
#include "DCM_ImageRender.h"
#include "DCM_UID.h"
#include "Dcm_View.h"
#include "Folders.h"
#include "PX_FilterPipeline.h"
#include "PX_ImageKernels.h"
#include "SyntheticRadiograph.h"
#include "VemDMTable.h"

namespace {

using namespace kestra::testing;

constexpr int kColumns = 1600;
constexpr int kRows = 1200;
constexpr uint16_t kMax = 4095;
constexpr float kSigma = 10.0f;

const std::vector<uint16_t>& Source() {
  static const std::vector<uint16_t> samples = NoisyRadiograph(kColumns, kRows, {500, 400, 90, 70});
  return samples;
}

void SetRate(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(
      static_cast<double>(kColumns) * kRows * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

TPixelFrame View(std::vector<uint16_t>& s) {
  return MakeFrame16({reinterpret_cast<uint8_t*>(s.data()), s.size() * 2}, kColumns, kRows);
}

void BM_Median3x3(benchmark::State& state) {
  std::vector<uint16_t> work = Source();
  for (auto _ : state) {
    TPixelFrame f = View(work);
    MedianPixels(f);
    CommitWorkBuffer(f);
    benchmark::DoNotOptimize(work.data());
  }
  SetRate(state);
}

// Argument: OpenCV's thread count (0 its default).
void UseThreads(benchmark::State& state) {
  cv::setNumThreads(state.range(0) ? static_cast<int>(state.range(0)) : -1);
}

void BM_OpenCvMedianBlur3(benchmark::State& state) {
  UseThreads(state);
  std::vector<uint16_t> work = Source();
  cv::Mat src(kRows, kColumns, CV_16UC1, work.data()), dst;
  for (auto _ : state) {
    cv::medianBlur(src, dst, 3);
    benchmark::DoNotOptimize(dst.data);
  }
  SetRate(state);
}

void BM_BackgroundBlur(benchmark::State& state) {
  std::vector<uint16_t> work = Source();
  for (auto _ : state) {
    TPixelFrame f = View(work);
    BackgroundBlur16(f, kMax, kSigma, nullptr);
    benchmark::DoNotOptimize(work.data());
  }
  SetRate(state);
}

void BM_OpenCvGaussianBlur(benchmark::State& state) {
  UseThreads(state);
  TBlurKernel kernel;
  BuildBlurKernel(kernel, kSigma, kMax);
  const int size = 2 * kernel.Radius + 1;
  cv::Mat samples(kRows, kColumns, CV_16UC1, const_cast<uint16_t*>(Source().data())), src, dst;
  samples.convertTo(src, CV_32F);
  for (auto _ : state) {
    cv::GaussianBlur(src, dst, cv::Size(size, size), kSigma, kSigma, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(dst.data);
  }
  state.counters["radius"] = kernel.Radius;
  SetRate(state);
}

void BM_GammaTable(benchmark::State& state) {
  std::vector<uint16_t> work = Source();
  BuildGammaTable16(80, kMax);
  for (auto _ : state) {
    TPixelFrame f = View(work);
    ApplyGammaTable16(f, kMax, false);
    benchmark::DoNotOptimize(work.data());
  }
  SetRate(state);
}

// The floor for the gamma pass: the same table over the same samples in a bare loop on 16-bit pointers.
void BM_GammaBareLoop(benchmark::State& state) {
  std::vector<uint16_t> work = Source();
  BuildGammaTable16(80, kMax);
  const uint16_t* table = GammaTable16().data();
  for (auto _ : state) {
    uint16_t* p = work.data();
    const std::size_t n = work.size();
    for (std::size_t i = 0; i < n; ++i) p[i] = table[std::min(p[i], kMax)];
    benchmark::DoNotOptimize(work.data());
  }
  SetRate(state);
}

void BM_OpenCvLut8(benchmark::State& state) {
  UseThreads(state);
  cv::Mat src(kRows, kColumns, CV_8UC1), dst, table(1, 256, CV_8UC1);
  cv::randu(src, 0, 255);
  for (int i = 0; i < 256; ++i) table.at<uint8_t>(i) = static_cast<uint8_t>(255 - i);
  for (auto _ : state) {
    cv::LUT(src, table, dst);
    benchmark::DoNotOptimize(dst.data);
  }
  SetRate(state);
}

void BM_Histogram(benchmark::State& state) {
  std::vector<uint16_t> work = Source();
  THistogram16 histogram;
  for (auto _ : state) benchmark::DoNotOptimize(AnalyzeHistogram(View(work), 4, kMax, histogram));
  SetRate(state);
}

void BM_CombineWithBlur(benchmark::State& state) {
  std::vector<uint16_t> src = Source(), blurred = Source(), dest(src.size());
  for (auto _ : state) {
    TPixelFrame d = View(dest);
    CombineWithBlur16(d, View(src), View(blurred), 0.55f, kMax);
    benchmark::DoNotOptimize(dest.data());
  }
  SetRate(state);
}

// A plug-in file as installed filters set it: coefficient by the peak distance, blur radius 5, one gamma
// pass.
std::string WritePlugInFile() {
  const std::string name = GetTempFolder() + "filter_bench_" + std::to_string(::getpid()) + ".ini";
  std::ofstream(name) << "[Computation]\nMode=2\nLevel=5.0\n[Correction]\nCount=2\nLevel1=200\nCoeff1=0.4\n"
                         "Level2=800\nCoeff2=0.6\n[Gamma]\nLevel=80\nCounter=1\n";
  return name;
}

void BM_FilterPipeline(benchmark::State& state) {
  RegisterDicomImaging();
  RegisterDicomRendering();
  const size_t bytes = Source().size() * 2;
  auto a = std::make_unique<TDicomAttributes>();
  SetMonochrome12(*a, kColumns, kRows);
  AddNativeFrame(*a, Source().data(), bytes, tsExplicitVRLittleEndian);
  TVemDMTable list(nullptr);
  list.AddDataset(std::make_unique<TDicomDataset>(std::move(a)));
  TDicomView view(nullptr);
  view.SetDatasets(&list);
  view.SetImageIndex(0);
  view.FitImage();
  const std::string plugIn = WritePlugInFile();
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(view.GetCurrentImage()->GetFrame(0)->GetData(), Source().data(), bytes);
    state.ResumeTiming();
    ApplyFilterFile(plugIn, &view);
  }
  view.SetDatasets(nullptr);
  std::remove(plugIn.c_str());
  SetRate(state);
}

}  // namespace

BENCHMARK(BM_Median3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvMedianBlur3)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackgroundBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvGaussianBlur)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GammaTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GammaBareLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvLut8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CombineWithBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterPipeline)->Unit(benchmark::kMillisecond);
