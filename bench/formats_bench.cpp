// Raster file formats on a 2900 x 1400 true-colour picture, read and written through the picture classes,
// each next to the bare library call on the same bytes (the class's overhead is the difference): TIFF
// uncompressed, Deflate and LZW through libtiff, JPEG through libjpeg-turbo. Our TIFF reader refuses LZW, so
// LZW has only its bare lines, for scale. The formats read and written by our own code (raw PPM, PCX, TGA)
// stand next to a memcpy of the picture's bytes. Last, one page appended to a TIFF and a DCX file that
// holds 1 or 100 pages.
#include <benchmark/benchmark.h>

#include <cstdio>

#include <jpeglib.h>
#include <tiffio.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "VemDcxGr.h"
#include "VemJpgGr.h"
#include "VemPcxGr.h"
#include "VemPpmGr.h"
#include "VemTgaGr.h"
#include "VemTifGr.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWidth = 2900, kHeight = 1400;

// RGB rows, top row first: smooth shapes with a little noise, like a photographed radiograph.
const Bytes& RgbPicture() {
  static const Bytes picture = [] {
    Bytes out(size_t(kWidth) * kHeight * 3);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const double dx = (x - 1450) / 900.0, dy = (y - 700) / 500.0;
        double v = 200 - 120 * (dx * dx + dy * dy) + 30 * ((x / 90 + y / 70) % 2) + noise(random);
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        uint8_t* p = &out[(size_t(y) * kWidth + size_t(x)) * 3];
        p[0] = uint8_t(v);
        p[1] = uint8_t(v * 0.9);
        p[2] = uint8_t(v * 0.8);
      }
    return out;
  }();
  return picture;
}

void Fill(TDibGraphic& G) {
  const Bytes& rgb = RgbPicture();
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = G.ScanLine(y);
    const uint8_t* src = &rgb[size_t(y) * kWidth * 3];
    for (int x = 0; x < kWidth; ++x) {
      row[3 * x] = src[3 * x + 2];
      row[3 * x + 1] = src[3 * x + 1];
      row[3 * x + 2] = src[3 * x];
    }
  }
}

// ---- Bare libtiff over memory ----

struct TMemoryFile {
  Bytes Data;
  size_t Position = 0;
};
tmsize_t MemRead(thandle_t H, void* B, tmsize_t N) {
  auto* f = static_cast<TMemoryFile*>(H);
  const size_t n = std::min(size_t(N), f->Data.size() - std::min(f->Position, f->Data.size()));
  std::memcpy(B, f->Data.data() + f->Position, n);
  f->Position += n;
  return tmsize_t(n);
}
tmsize_t MemWrite(thandle_t H, void* B, tmsize_t N) {
  auto* f = static_cast<TMemoryFile*>(H);
  if (f->Position + size_t(N) > f->Data.size()) f->Data.resize(f->Position + size_t(N));
  std::memcpy(f->Data.data() + f->Position, B, size_t(N));
  f->Position += size_t(N);
  return N;
}
toff_t MemSeek(thandle_t H, toff_t O, int W) {
  auto* f = static_cast<TMemoryFile*>(H);
  f->Position = size_t(W == SEEK_SET ? O : W == SEEK_CUR ? f->Position + O : f->Data.size() + O);
  return f->Position;
}
int MemClose(thandle_t) {
  return 0;
}
toff_t MemSize(thandle_t H) {
  return static_cast<TMemoryFile*>(H)->Data.size();
}
int MemMap(thandle_t H, void** Base, toff_t* Size) {
  auto* f = static_cast<TMemoryFile*>(H);
  *Base = f->Data.data();
  *Size = f->Data.size();
  return 1;
}
void MemUnmap(thandle_t, void*, toff_t) {}

TIFF* OpenMemory(TMemoryFile& File, const char* Mode) {
  return TIFFClientOpen("", Mode, &File, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

Bytes BareTiffWrite(uint16_t Compression) {
  TMemoryFile file;
  file.Data.reserve(size_t(kWidth) * kHeight * 3 + 65536);
  TIFF* tif = OpenMemory(file, "wm");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, Compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(2147483647));
  const Bytes& rgb = RgbPicture();
  Bytes row(size_t(kWidth) * 3);
  for (int y = 0; y < kHeight; ++y) {
    std::memcpy(row.data(), &rgb[size_t(y) * row.size()], row.size());
    TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
  }
  TIFFClose(tif);
  return file.Data;
}

// The file is lent to the memory file for the call (swapped in and out), not copied: the bare line is the
// library's read alone, as our reader maps a memory stream without copying it.
void BareTiffRead(Bytes& Data, Bytes& Out) {
  TMemoryFile file;
  file.Data.swap(Data);
  TIFF* tif = OpenMemory(file, "r");
  const tmsize_t strip = TIFFStripSize(tif);
  Out.resize(size_t(strip) * TIFFNumberOfStrips(tif));
  for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s)
    TIFFReadEncodedStrip(tif, s, &Out[size_t(s) * strip], -1);
  TIFFClose(tif);
  Data.swap(file.Data);
}

const TTiffCompression kOurs[] = {tcNone, tcZLib};
const uint16_t kBare[] = {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_LZW};

void BM_TiffWrite_Ours(benchmark::State& State) {
  TTiffGraphic g;
  g.NewImage(kWidth, kHeight, ifTrueColor, nullptr, 0, 0);
  Fill(g);
  g.SetCompression(kOurs[State.range(0)]);
  g.DateTime = "2026:01:01 00:00:00";
  for (auto _ : State) {
    TMemoryStream out;
    g.SaveToStream(&out);
    benchmark::DoNotOptimize(out.GetMemory());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 3);
}

void BM_TiffWrite_Bare(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(BareTiffWrite(kBare[State.range(0)]));
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 3);
}

void BM_TiffRead_Ours(benchmark::State& State) {
  TTiffGraphic g;
  g.NewImage(kWidth, kHeight, ifTrueColor, nullptr, 0, 0);
  Fill(g);
  g.SetCompression(kOurs[State.range(0)]);
  TMemoryStream file;
  g.SaveToStream(&file);
  TTiffGraphic reader;
  for (auto _ : State) {
    file.SetPosition(0);
    reader.LoadPage(&file, 1);
    benchmark::DoNotOptimize(reader.GetBits());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 3);
}

void BM_TiffRead_Bare(benchmark::State& State) {
  Bytes file = BareTiffWrite(kBare[State.range(0)]);
  Bytes out;
  for (auto _ : State) {
    BareTiffRead(file, out);
    benchmark::DoNotOptimize(out.data());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 3);
}

// ---- JPEG ----

Bytes BareJpegWrite() {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 80, TRUE);
  jpeg_start_compress(&info, TRUE);
  const Bytes& rgb = RgbPicture();
  Bytes row(size_t(kWidth) * 3);
  while (info.next_scanline < info.image_height) {
    std::memcpy(row.data(), &rgb[size_t(info.next_scanline) * row.size()], row.size());
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

void BareJpegRead(const Bytes& Data, Bytes& Out) {
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, Data.data(), Data.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  Out.resize(size_t(info.output_width) * info.output_height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW r = &Out[size_t(info.output_scanline) * info.output_width * 3];
    jpeg_read_scanlines(&info, &r, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
}

void BM_JpegWrite_Ours(benchmark::State& State) {
  TJpegGraphic g;
  g.NewImage(kWidth, kHeight, ifTrueColor, nullptr, 0, 0);
  Fill(g);
  for (auto _ : State) {
    TMemoryStream out;
    g.SaveToStream(&out);
    benchmark::DoNotOptimize(out.GetMemory());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 3);
}

void BM_JpegWrite_Bare(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(BareJpegWrite());
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 3);
}

void BM_JpegRead_Ours(benchmark::State& State) {
  const Bytes file = BareJpegWrite();
  TMemoryStream stream;
  stream.WriteBuffer(file.data(), int64_t(file.size()));
  TJpegGraphic g;
  for (auto _ : State) {
    stream.SetPosition(0);
    g.LoadPage(&stream, 1);
    benchmark::DoNotOptimize(g.GetBits());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 3);
}

void BM_JpegRead_Bare(benchmark::State& State) {
  const Bytes file = BareJpegWrite();
  Bytes out;
  for (auto _ : State) {
    BareJpegRead(file, out);
    benchmark::DoNotOptimize(out.data());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 3);
}

// ---- Our own formats next to a copy of the pixels ----

template <class G>
void PrepareOwn(G& Graphic) {
  Graphic.NewImage(kWidth, kHeight, ifTrueColor, nullptr, 0, 0);
  Fill(Graphic);
  if constexpr (std::is_same_v<G, TPpmGraphic>) Graphic.Raw = true;
}

template <class G>
void BM_OwnWrite(benchmark::State& State) {
  G g;
  PrepareOwn(g);
  for (auto _ : State) {
    TMemoryStream out;
    g.SaveToStream(&out);
    benchmark::DoNotOptimize(out.GetMemory());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 3);
}

template <class G>
void BM_OwnRead(benchmark::State& State) {
  G g;
  PrepareOwn(g);
  TMemoryStream file;
  g.SaveToStream(&file);
  G reader;
  for (auto _ : State) {
    file.SetPosition(0);
    reader.LoadPage(&file, 1);
    benchmark::DoNotOptimize(reader.GetBits());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 3);
}

void BM_PixelCopy(benchmark::State& State) {
  const Bytes& rgb = RgbPicture();
  Bytes out(rgb.size());
  for (auto _ : State) {
    std::memcpy(out.data(), rgb.data(), rgb.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 3);
}

// ---- One page appended to a multi-page file ----

// A 1000 x 1000 page of 256 grays appended through a file stream, as a program appends, to a TIFF
// (uncompressed) or DCX file on disk that already holds Pages such pages: the 1st append (1 page in the file)
// and the 100th (100 pages). After each append the file is put back as it was, outside the timing: cut to its
// old size, with its first and last 64 KiB written back (a DCX file's table lies at its start, the directory
// that links to the new page at the end of a TIFF file our writer made). The set-up checks once that this
// gives the file back byte for byte.
constexpr int kPageSide = 1000;
constexpr int64_t kKeptEnds = 64 * 1024;

template <class G>
std::unique_ptr<G> AppendedPage() {
  auto g = std::make_unique<G>();
  g->NewImage(kPageSide, kPageSide, ifGray256, nullptr, 0, 0);
  for (int y = 0; y < kPageSide; ++y) {
    uint8_t* row = g->ScanLine(y);
    for (int x = 0; x < kPageSide; ++x) row[x] = uint8_t((x * 7 + y * 3 + (x * y) / 97) & 0xFF);
  }
  if constexpr (std::is_same_v<G, TTiffGraphic>) {
    g->SetCompression(tcNone);
    g->DateTime = "2026:01:01 00:00:00";
  }
  return g;
}

std::string ReadAll(int Handle, int64_t Size) {
  std::string bytes(size_t(Size), '\0');
  if (::pread(Handle, bytes.data(), bytes.size(), 0) != ssize_t(Size))
    throw std::runtime_error("read failed");
  return bytes;
}

class TAppendFile {
 public:
  TAppendFile(TDibGraphic& Page, int Pages, const char* Extension) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestra-append-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FFolder = pattern;
    FPath = FFolder + "/pages" + Extension;
    {
      TFileStream f(FPath, fmCreate);
      for (int i = 0; i < Pages; ++i) Page.AppendToStream(&f);
      f.Flush();
      FSize = f.GetSize();
    }
    FHandle = ::open(FPath.c_str(), O_RDWR | O_CLOEXEC);
    if (FHandle < 0) throw std::runtime_error("open failed");
    const std::string before = ReadAll(FHandle, FSize);
    const int64_t ends = std::min(kKeptEnds, FSize);
    FHead = before.substr(0, size_t(ends));
    FTail = before.substr(size_t(FSize - ends));
    Append(Page);
    Restore();
    if (ReadAll(FHandle, FSize) != before || ::lseek(FHandle, 0, SEEK_END) != FSize)
      throw std::runtime_error("the append changed more than the ends of the file");
  }
  ~TAppendFile() {
    if (FHandle >= 0) ::close(FHandle);
    std::error_code error;
    std::filesystem::remove_all(FFolder, error);
  }
  TAppendFile(const TAppendFile&) = delete;
  TAppendFile& operator=(const TAppendFile&) = delete;

  void Append(TDibGraphic& Page) {
    TFileStream f(FPath, fmOpenReadWrite);
    Page.AppendToStream(&f);
    f.Flush();
  }
  void Restore() {
    if (::ftruncate(FHandle, FSize) != 0 ||
        ::pwrite(FHandle, FHead.data(), FHead.size(), 0) != ssize_t(FHead.size()) ||
        ::pwrite(FHandle, FTail.data(), FTail.size(), FSize - int64_t(FTail.size())) != ssize_t(FTail.size()))
      throw std::runtime_error("restore failed");
  }
  int64_t GetSize() const { return FSize; }

 private:
  std::string FFolder, FPath, FHead, FTail;
  int FHandle = -1;
  int64_t FSize = 0;
};

// Argument: the pages already in the file.
template <class G>
void BM_AppendPage(benchmark::State& State) {
  const auto page = AppendedPage<G>();
  const char* extension = std::is_same_v<G, TTiffGraphic> ? ".tif" : ".dcx";
  TAppendFile file(*page, int(State.range(0)), extension);
  for (auto _ : State) {
    file.Append(*page);
    State.PauseTiming();
    file.Restore();
    State.ResumeTiming();
  }
  State.counters["file MB"] = double(file.GetSize()) / 1e6;
}

// Argument: 0 uncompressed, 1 Deflate (2 LZW, bare only).
BENCHMARK(BM_TiffWrite_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffWrite_Bare)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffRead_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffRead_Bare)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegWrite_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegWrite_Bare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegRead_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegRead_Bare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelCopy)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OwnRead, TPpmGraphic)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OwnWrite, TPpmGraphic)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OwnRead, TPcxGraphic)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OwnWrite, TPcxGraphic)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OwnRead, TTgaGraphic)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OwnWrite, TTgaGraphic)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_AppendPage, TTiffGraphic)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_AppendPage, TDcxGraphic)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
