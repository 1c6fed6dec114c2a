// Whole-file saves into a crowded folder: one iteration saves 100 files of 12 KiB (the size of a 64 x 64
// bitmap of 24 bits) into a folder that holds 0, 10,000 or 100,000 other files, through the road every save
// takes (TMemoryStream::SaveToFile: a temporary file beside the target, renamed over it), next to the same
// bytes written in place (TFileStream with fmCreate), which costs the same in any folder. The 100 targets
// exist before, so every save replaces a file (and flushes it to the disk first); BM_SaveNew saves to new
// names, which do not wait for the disk. The folders lie under $KESTRA_BENCH_DIR (default: the temporary
// folder), so that the same program measures a disk and /dev/shm.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Classes.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSaves = 100;
constexpr int64_t kBytes = 54 + 64 * 64 * 3;

fs::path BenchRoot() {
  const char* dir = std::getenv("KESTRA_BENCH_DIR");
  return dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::temp_directory_path();
}

std::string Numbered(const char* Prefix, int N, const char* Suffix) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%06d%s", Prefix, N, Suffix);
  return name;
}

// Folders of Count other files each, made once and removed when the program ends.
class TFolders {
 public:
  ~TFolders() {
    std::error_code error;
    for (const auto& [count, folder] : FFolders) fs::remove_all(folder, error);
  }
  const fs::path& Get(int Count) {
    auto found = FFolders.find(Count);
    if (found != FFolders.end()) return found->second;
    std::string pattern = (BenchRoot() / "kestra-save-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const fs::path folder = pattern;
    for (int i = 0; i < Count; ++i) {
      std::FILE* f = std::fopen((folder / Numbered("image", i, ".dcm")).c_str(), "wb");
      if (f == nullptr) throw std::runtime_error("cannot fill the folder");
      std::fclose(f);
    }
    return FFolders.emplace(Count, folder).first->second;
  }

 private:
  std::map<int, fs::path> FFolders;
};

TFolders& Folders() {
  static TFolders folders;
  return folders;
}

TMemoryStream& Payload() {
  static TMemoryStream bytes;
  if (bytes.GetSize() == 0) {
    std::vector<char> data(kBytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    bytes.WriteBuffer(data.data(), kBytes);
  }
  return bytes;
}

std::vector<std::string> Targets(const fs::path& Folder, const char* Prefix) {
  std::vector<std::string> names;
  for (int i = 0; i < kSaves; ++i) names.push_back((Folder / Numbered(Prefix, i, ".bmp")).string());
  return names;
}

void BM_SaveReplacing(benchmark::State& state) {
  const std::vector<std::string> targets = Targets(Folders().Get(static_cast<int>(state.range(0))), "save");
  for (const std::string& t : targets) Payload().SaveToFile(t);
  for (auto _ : state)
    for (const std::string& t : targets) Payload().SaveToFile(t);
  state.SetItemsProcessed(state.iterations() * kSaves);
}

void BM_SaveNew(benchmark::State& state) {
  const std::vector<std::string> targets = Targets(Folders().Get(static_cast<int>(state.range(0))), "new");
  for (auto _ : state) {
    for (const std::string& t : targets) Payload().SaveToFile(t);
    state.PauseTiming();
    for (const std::string& t : targets) std::remove(t.c_str());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSaves);
}

void BM_WriteInPlace(benchmark::State& state) {
  const std::vector<std::string> targets = Targets(Folders().Get(static_cast<int>(state.range(0))), "place");
  for (auto _ : state) {
    for (const std::string& t : targets) {
      TFileStream file(t, fmCreate);
      file.WriteBuffer(Payload().GetMemory(), kBytes);
      file.Flush();
    }
  }
  state.SetItemsProcessed(state.iterations() * kSaves);
}

}  // namespace

BENCHMARK(BM_SaveReplacing)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveNew)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteInPlace)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
