// Data-model throughput: parsing a data set with many elements and walking it with value texts, loading
// dental-sized files (16 bits allocated, 12 stored) from disk next to a plain read of the same file, and
// DecompressFrame through the image model in each decodable syntax next to the codec call on the same stream
// (codec_bench puts that codec call next to the bare library call for the 12-bit JPEG processes, JPEG 2000
// and RLE, so the two programs chain to model versus bare library; JPEG baseline, 8 bits, has its bare IJG
// call here).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "BenchFiles.h"
#include "DCM32.h"
#include "DCM_Dataset.h"
#include "DCM_Image.h"
#include "DCM_ImageRender.h"
#include "DCM_Stream.h"
#include "DCM_TableRecords.h"
#include "DCM_UID.h"
#include "Dcmjpeg12.h"
#include "Dcmjpeg2000Ex.h"
#include "Dcmjpeg8.h"
#include "MemTable.h"
#include "RleCodec.h"

// The 8-bit build of the IJG library (private include path of this program), for the bare baseline decode.
extern "C" {
#include <jpeglib.h>
}
#include "BareIjg.h"

namespace {

namespace kb = kestra::bench;
using kb::Bytes;

// ---- Parsing and walking ----

// The data set with many elements (40 private groups of 200, a sequence of 300 items of 10), as a DICOM file
// in memory.
struct ManyElements {
  TMemoryStream file;
  int elements = 0;
  ManyElements() {
    auto d = kb::ManyElementDataset(40, 200, 300);
    elements = kb::CountElements(*d->GetAttributes());
    d->SaveToStream(&file, true, tsExplicitVRLittleEndian);
  }
};
ManyElements& Many() {
  static ManyElements m;
  return m;
}

void BM_ParseManyElements(benchmark::State& state) {
  ManyElements& m = Many();
  for (auto _ : state) {
    m.file.SetPosition(0);
    TDicomDataset d;
    d.LoadFromStream(&m.file);
    benchmark::DoNotOptimize(d.GetAttributes()->GetCount());
  }
  state.SetItemsProcessed(state.iterations() * m.elements);
  state.SetBytesProcessed(state.iterations() * m.file.GetSize());
  state.counters["elements"] = m.elements;
}

void BM_WalkManyElementsWithValueTexts(benchmark::State& state) {
  ManyElements& m = Many();
  m.file.SetPosition(0);
  TDicomDataset d;
  d.LoadFromStream(&m.file);
  std::string out;
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(kb::DumpElements(*d.GetAttributes(), out));
  }
  state.SetItemsProcessed(state.iterations() * m.elements);
  state.counters["text_bytes"] = static_cast<double>(out.size());
}

void BM_ParseSmallFile(benchmark::State& state) {
  TMemoryStream file;
  kb::SmallDataset(7)->SaveToStream(&file, true, tsExplicitVRLittleEndian);
  for (auto _ : state) {
    file.SetPosition(0);
    TDicomDataset d;
    d.LoadFromStream(&file);
    benchmark::DoNotOptimize(d.GetAttributes()->GetCount());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * file.GetSize());
}

// ---- Loading dental-sized files ----

std::string DentalFile(int Columns, int Rows) {
  static std::map<std::pair<int, int>, std::string> files;
  auto& path = files[{Columns, Rows}];
  if (path.empty()) {
    path = (std::filesystem::temp_directory_path() /
            ("kestra_data_bench_" + std::to_string(getpid()) + "_" + std::to_string(Columns) + "x" +
             std::to_string(Rows) + ".dcm"))
               .string();
    kb::DentalDataset(Columns, Rows)->SaveToFile(path, true, tsExplicitVRLittleEndian);
  }
  return path;
}

// The files are removed when the program ends.
struct RemoveDentalFiles {
  ~RemoveDentalFiles() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("kestra_data_bench_" + std::to_string(getpid()) + "_", 0) == 0)
        std::filesystem::remove(e.path(), ec);
    }
  }
} removeDentalFiles;

void BM_LoadFromFile(benchmark::State& state) {
  const std::string path = DentalFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    TDicomDataset d;
    d.LoadFromFile(path);
    benchmark::DoNotOptimize(d.GetAttributes()->GetCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}

// Load and make the frame raw through the image model (for a native file: the checks, the range scan).
void BM_LoadFromFileAndDecode(benchmark::State& state) {
  RegisterDicomImaging();
  const std::string path = DentalFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    TDicomDataset d;
    d.LoadFromFile(path);
    benchmark::DoNotOptimize(d.GetAttributes()->GetImageData()->DecompressFrame(0));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}

// The floor: the whole file read into one new buffer with stdio.
void BM_ReadFileFloor(benchmark::State& state) {
  const std::string path = DentalFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const auto size = static_cast<size_t>(std::filesystem::file_size(path));
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
    benchmark::DoNotOptimize(std::fread(buffer.get(), 1, size, f));
    std::fclose(f);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

// ---- DecompressFrame per syntax ----

enum class Syntax { Native, Rle, JpegLossless, JpegExtended12, JpegBaseline8, Jpeg2000 };

struct Encoded {
  TCodecFrameInfo info;
  int transferSyntax = 0;
  Bytes stream;  // the stored frame
};

const Encoded& EncodedFrame(Syntax S, int Columns, int Rows) {
  static std::map<std::tuple<Syntax, int, int>, Encoded> cache;
  Encoded& e = cache[{S, Columns, Rows}];
  if (!e.stream.empty()) return e;
  const bool eight = S == Syntax::JpegBaseline8;
  e.info.Columns = Columns;
  e.info.Rows = Rows;
  e.info.BitsAllocated = eight ? 8 : 16;
  e.info.BitsStored = eight ? 8 : 12;
  e.info.PhotometricCode = 1;
  const Bytes raw = kb::DentalFrame(Columns, Rows, e.info.BitsStored);
  switch (S) {
    case Syntax::Native:
      e.transferSyntax = tsExplicitVRLittleEndian;
      e.stream = raw;
      break;
    case Syntax::Rle:
      e.transferSyntax = tsRleLossless;
      e.stream = EncodeRleFrame(raw, e.info);
      break;
    case Syntax::JpegLossless:
      e.transferSyntax = tsJpegLosslessSV1;
      e.stream = EncodeJpeg12(raw, e.info, kJpegProcessLossless, 100);
      break;
    case Syntax::JpegExtended12:
      e.transferSyntax = tsJpegExtended_2_4;
      e.stream = EncodeJpeg12(raw, e.info, kJpegProcessExtended, 90);
      break;
    case Syntax::JpegBaseline8:
      e.transferSyntax = tsJpegBaseline;
      e.stream = EncodeJpeg8(raw, e.info, kJpegProcessBaseline, 90);
      break;
    case Syntax::Jpeg2000:
      e.transferSyntax = tsJpeg2000LosslessOnly;
      e.stream = EncodeJpeg2000(raw, e.info, 100);
      break;
  }
  return e;
}

void Report(benchmark::State& state, const Encoded& e) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(CodecFrameSize(e.info)));
  state.counters["stored_bytes"] = static_cast<double>(e.stream.size());
}

// The image model over one stored frame. Each iteration puts the stored bytes back (a copy of the stream,
// small next to the decode) and decodes through TDicomImage::DecompressFrame.
void DecompressThroughModel(benchmark::State& state, Syntax S) {
  RegisterDicomImaging();
  const Encoded& e = EncodedFrame(S, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TDicomAttributes list;
  kb::AddImageModule(list, e.info.Columns, e.info.Rows, e.info.BitsAllocated, e.info.BitsStored);
  kb::AddNativeFrame(list, e.stream, e.transferSyntax);
  TDicomImage* image = list.GetImageData();
  TDicomImageData* frame = image->GetFrame(0);
  for (auto _ : state) {
    auto stored = std::make_unique_for_overwrite<uint8_t[]>(e.stream.size());
    std::memcpy(stored.get(), e.stream.data(), e.stream.size());
    frame->SetData(std::move(stored), static_cast<int64_t>(e.stream.size()));
    frame->TransferSyntax = e.transferSyntax;
    frame->Decoded = false;
    if (!image->DecompressFrame(0)) state.SkipWithError(image->GetDecodeError(0).c_str());
  }
  Report(state, e);
}

// The codec call alone on the same stream, into a buffer kept between iterations.
void DecodeWithCodec(benchmark::State& state, Syntax S) {
  const Encoded& e = EncodedFrame(S, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Bytes out(CodecFrameSize(e.info));
  for (auto _ : state) {
    switch (S) {
      case Syntax::Native:
        std::memcpy(out.data(), e.stream.data(), out.size());
        benchmark::ClobberMemory();
        break;
      case Syntax::Rle:
        benchmark::DoNotOptimize(DecodeRleFrame(e.stream, e.info, out));
        break;
      case Syntax::JpegLossless:
      case Syntax::JpegExtended12:
        benchmark::DoNotOptimize(DecodeJpeg12(e.stream, e.info, out));
        break;
      case Syntax::JpegBaseline8:
        benchmark::DoNotOptimize(DecodeJpeg8(e.stream, e.info, out));
        break;
      case Syntax::Jpeg2000:
        benchmark::DoNotOptimize(DecodeJpeg2000(e.stream, e.info, out));
        break;
    }
  }
  Report(state, e);
}

// Bare IJG (8-bit build): see BareIjg.h.
void BareIjg8Decode(const Bytes& Stream, Bytes& Out) {
  bare_ijg::Decode(Stream.data(), Stream.size(), Out.data());
}

void DecodeWithBareLibrary(benchmark::State& state, Syntax S) {
  const Encoded& e = EncodedFrame(S, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Bytes out(CodecFrameSize(e.info));
  for (auto _ : state) {
    BareIjg8Decode(e.stream, out);
    benchmark::ClobberMemory();
  }
  Report(state, e);
}

// ---- Window render next to memcpy ----

// A file-mode table's data file of 10,000 rows, as such a table writes it (the rows as items of (2813,0110),
// implicit VR little endian) and reads it back: ReadData on the file stream. Next to it the same bytes read
// from memory (the floor), and through a stream that makes a system call for every read, as the file stream
// did before it had a buffer.
std::string TableFile() {
  static std::string path;
  if (path.empty()) {
    path = (std::filesystem::temp_directory_path() /
            ("kestra_data_bench_" + std::to_string(getpid()) + "_table.DDB"))
               .string();
    TQomCustomMemTable table(nullptr);
    table.GetFieldDefs().Add("STUDYUID", ftString, 64, true);
    table.GetFieldDefs().Add("PATIENTNAME", ftString, 20, false);
    table.GetFieldDefs().Add("PATIENTID", ftString, 64, false);
    table.GetFieldDefs().Add("PATIENTSEX", ftString, 4, false);
    table.GetFieldDefs().Add("MODALITY", ftString, 16, false);
    table.GetFieldDefs().Add("STUDYDATE", ftDateTime, 0, false);
    table.GetFieldDefs().Add("LOADTIME", ftDateTime, 0, false);
    table.GetFieldDefs().Add("IMAGES", ftInteger, 0, false);
    table.Open();
    for (int i = 0; i < MaxTableRecords; ++i) {
      table.Append();
      table.FieldByName("STUDYUID")->SetAsString("1.2.826.0.1.3680043.2.1125." + std::to_string(1000000 + i));
      table.FieldByName("PATIENTNAME")->SetAsString("Patient^" + std::to_string(i));
      table.FieldByName("PATIENTID")->SetAsString("ID" + std::to_string(i));
      table.FieldByName("PATIENTSEX")->SetAsString(i % 2 == 0 ? "F" : "M");
      table.FieldByName("MODALITY")->SetAsString("IO");
      table.FieldByName("STUDYDATE")->SetAsDateTime(45000.0 + i / 10);
      table.FieldByName("LOADTIME")->SetAsDateTime(46000.5 + i / 100.0);
      table.FieldByName("IMAGES")->SetAsInteger(1 + i % 14);
      table.Post();
    }
    TDicomAttributes list;
    list.AddTableRecords(&table, 0, 0, nullptr);
    TMemoryStream bytes;
    WriteData(list, &bytes, tsImplicitVRLittleEndian, 100, false, -1);
    bytes.SaveToFile(path);
  }
  return path;
}

// What the file stream was before it had a buffer: every read and seek is a system call.
class TUnbufferedFile : public TStream {
 public:
  explicit TUnbufferedFile(const std::string& Path) : FHandle(::open(Path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~TUnbufferedFile() override { ::close(FHandle); }
  int64_t Read(void* Buffer, int64_t Count) override {
    int64_t done = 0;
    while (done < Count) {
      const ssize_t n = ::read(FHandle, static_cast<char*>(Buffer) + done, static_cast<size_t>(Count - done));
      if (n <= 0) break;
      done += n;
    }
    return done;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    return ::lseek(FHandle, Offset,
                   Origin == soBeginning ? SEEK_SET : (Origin == soCurrent ? SEEK_CUR : SEEK_END));
  }

 private:
  int FHandle;
};

void BM_ReadTableFile(benchmark::State& state) {
  const std::string path = TableFile();
  for (auto _ : state) {
    TFileStream file(path, fmOpenRead);
    TDicomAttributes list;
    ReadData(list, 0, &file, tsImplicitVRLittleEndian);
    benchmark::DoNotOptimize(list.GetCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}

void BM_ReadTableFileFromMemory(benchmark::State& state) {
  const std::string path = TableFile();
  for (auto _ : state) {
    TMemoryStream bytes;
    bytes.LoadFromFile(path);
    TDicomAttributes list;
    ReadData(list, 0, &bytes, tsImplicitVRLittleEndian);
    benchmark::DoNotOptimize(list.GetCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}

void BM_ReadTableFileUnbuffered(benchmark::State& state) {
  const std::string path = TableFile();
  for (auto _ : state) {
    TUnbufferedFile file(path);
    TDicomAttributes list;
    ReadData(list, 0, &file, tsImplicitVRLittleEndian);
    benchmark::DoNotOptimize(list.GetCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}

// A decoded frame, rendered with a new window each time (the display table is rebuilt once per change) into a
// bitmap kept between iterations.
void BM_WindowRender32(benchmark::State& state) {
  RegisterDicomImaging();
  const Encoded& e =
      EncodedFrame(Syntax::Native, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TDicomAttributes list;
  kb::AddImageModule(list, e.info.Columns, e.info.Rows, e.info.BitsAllocated, e.info.BitsStored);
  kb::AddNativeFrame(list, e.stream, e.transferSyntax);
  TDicomImage* image = list.GetImageData();
  image->DecompressFrame(0);
  image->SetWindowWidth(2000);
  TVemBitmap32 bitmap;
  int step = 0;
  for (auto _ : state) {
    image->SetWindowCenter(1500 + (step++ % 64) * 10);
    if (!image->RenderToBitmap32(bitmap)) state.SkipWithError("nothing rendered");
    benchmark::DoNotOptimize(bitmap.GetBits());
  }
  Report(state, e);
}

// memcpy of the same input bytes (the decoded frame) into a buffer kept between iterations.
void BM_MemcpyFrameBytes(benchmark::State& state) {
  const Encoded& e =
      EncodedFrame(Syntax::Native, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Bytes out(e.stream.size());
  for (auto _ : state) {
    std::memcpy(out.data(), e.stream.data(), out.size());
    benchmark::ClobberMemory();
  }
  Report(state, e);
}

#define KESTRA_DECODE_PAIR(Name)                                \
  BENCHMARK_CAPTURE(DecompressThroughModel, Name, Syntax::Name) \
      ->Args({1600, 1200})                                      \
      ->Args({2900, 1400})                                      \
      ->Unit(benchmark::kMillisecond);                          \
  BENCHMARK_CAPTURE(DecodeWithCodec, Name, Syntax::Name)        \
      ->Args({1600, 1200})                                      \
      ->Args({2900, 1400})                                      \
      ->Unit(benchmark::kMillisecond)

BENCHMARK(BM_ParseManyElements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkManyElementsWithValueTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSmallFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadFromFile)->Args({1600, 1200})->Args({2900, 1400})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromFileAndDecode)->Args({1600, 1200})->Args({2900, 1400})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFileFloor)->Args({1600, 1200})->Args({2900, 1400})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTableFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTableFileFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTableFileUnbuffered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowRender32)->Args({2900, 1400})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrameBytes)->Args({2900, 1400})->Unit(benchmark::kMillisecond);
KESTRA_DECODE_PAIR(Native);
KESTRA_DECODE_PAIR(Rle);
KESTRA_DECODE_PAIR(JpegLossless);
KESTRA_DECODE_PAIR(JpegExtended12);
KESTRA_DECODE_PAIR(JpegBaseline8);
BENCHMARK_CAPTURE(DecodeWithBareLibrary, JpegBaseline8, Syntax::JpegBaseline8)
    ->Args({1600, 1200})
    ->Args({2900, 1400})
    ->Unit(benchmark::kMillisecond);
KESTRA_DECODE_PAIR(Jpeg2000);

}  // namespace
