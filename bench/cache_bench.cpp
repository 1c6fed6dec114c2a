// Storing images into the local study cache as the data-set table does when it receives a study image by
// image: each image's file is written and put in place, its rows added, and the index written back
// (WriteImageCache) before the next one. One iteration stores 100 images of a new study into a cache
// that already indexes 0, 1,000 or 10,000 images; the cache is put back to that size between
// iterations, outside the time measured. And deleting image rows in the strip, each written to the index.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "DCM_Attributes.h"
#include "VemImageCache.h"

namespace {

namespace fs = std::filesystem;

constexpr int kImagesPerStudy = 100;

TCachedImageValues Values(int Study, int Image) {
  TCachedImageValues v;
  v.Modality = "IO";
  v.StudyDate = 45000;  // 2023-03-15
  v.StudyUID = "1.2.826.0.1.3680043.9.7300." + std::to_string(Study);
  v.SeriesUID = v.StudyUID + ".1";
  v.InstanceUID = v.SeriesUID + "." + std::to_string(Image);
  v.PatientName = "BENCH^PATIENT";
  v.PatientID = "P" + std::to_string(Study);
  v.ImageNumber = Image;
  return v;
}

// A cache root whose index holds Rows images (10 per study), kept as the index files to start from.
struct TPrefilledCache {
  fs::path Folder;
  fs::path Root;
  fs::path Saved;
  explicit TPrefilledCache(int Rows) {
    std::string pattern = (fs::temp_directory_path() / "kestra-cache-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    Folder = pattern;
    Root = Folder / "cache";
    Saved = Folder / "saved";
    fs::create_directories(Saved);
    OpenImageCache(Root.string());
    for (int i = 0; i < Rows; ++i) AddToImageCache(Values(1 + i / 10, 1 + i % 10));
    WriteImageCache();
    CloseImageCache();
    for (const char* name : {"STUDIES.DDB", "IMAGES.DDB"}) fs::copy_file(Root / name, Saved / name);
  }
  ~TPrefilledCache() {
    CloseImageCache();
    std::error_code error;
    fs::remove_all(Folder, error);
  }
  // Back to the prefilled index, with no image files, and the tables read again.
  void Reset() {
    CloseImageCache();
    fs::remove_all(Root);
    fs::create_directories(Root);
    for (const char* name : {"STUDIES.DDB", "IMAGES.DDB"}) fs::copy_file(Saved / name, Root / name);
    OpenImageCache(Root.string());
  }
};

std::unique_ptr<TDicomAttributes> ImageList(const TCachedImageValues& V) {
  auto list = std::make_unique<TDicomAttributes>();
  list->SetString(0x0008, 0x0060, V.Modality);
  list->FindOrAdd(0x0008, 0x0020)->SetAsDateTime(0, V.StudyDate);
  list->SetString(0x0020, 0x000D, V.StudyUID);
  list->SetString(0x0020, 0x000E, V.SeriesUID);
  list->SetString(0x0008, 0x0018, V.InstanceUID);
  list->SetString(0x0010, 0x0010, V.PatientName);
  list->SetString(0x0010, 0x0020, V.PatientID);
  list->SetString(0x0020, 0x0013, std::to_string(V.ImageNumber));
  return list;
}

void BM_StoreStudyImageByImage(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TPrefilledCache cache(rows);
  const std::string root = cache.Root.string();
  const std::string bytes(16384, '\x5A');  // the image file's bytes
  std::vector<std::unique_ptr<TDicomAttributes>> lists;
  for (int i = 1; i <= kImagesPerStudy; ++i) lists.push_back(ImageList(Values(999999, i)));
  for (auto _ : state) {
    state.PauseTiming();
    cache.Reset();
    state.ResumeTiming();
    for (auto& list : lists) {
      std::unique_ptr<TCachedImageFile> file = CreateCachedImageFile(root, *list, true);
      file->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
      file->Commit();
      WriteImageCache();
    }
  }
}
BENCHMARK(BM_StoreStudyImageByImage)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Deleting the rows of a study's 10 images one by one in the thumbnail strip (DeleteCachedImageRow), each
// written to the index (WriteImageCache) before the next, in a cache that indexes 1,000 or 10,000 images.
void BM_DeleteImageRowsInTheStrip(benchmark::State& state) {
  TPrefilledCache cache(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    cache.Reset();
    state.ResumeTiming();
    for (int i = 1; i <= 10; ++i) {
      DeleteCachedImageRow(Values(1, i).InstanceUID);
      WriteImageCache();
    }
  }
}
// A fixed number of iterations: putting the cache back between them costs far more than one of them.
BENCHMARK(BM_DeleteImageRowsInTheStrip)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
