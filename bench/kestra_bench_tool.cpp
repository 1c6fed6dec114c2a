// Process-level benchmark harness: one run of the toolkit on whole files, to be timed from outside next to
// the peer toolkits' command-line programs (bench/compare_peers.sh). Not installed, not part of the product.
//
//   kestra_bench_tool generate DIR [SMALL_COUNT]
//       writes the test objects with the toolkit's writer (explicit VR little endian): DIR/small/NNNN.dcm
//       (SMALL_COUNT small image files, default 1000), DIR/many.dcm (a data set with many elements),
//       DIR/elements5000.dcm (about 5,000 elements and a 64 x 64 frame),
//       DIR/dental_1600x1200.dcm and DIR/dental_2900x1400.dcm (16 bits allocated, 12 stored) and
//       DIR/dental8_2900x1400.dcm (8 bits, for JPEG baseline)
//   kestra_bench_tool dump FILE... | @LISTFILE
//       loads each file, walks every element (through sequence items) and formats its value texts, one line
//       per element on standard output
//   kestra_bench_tool decode FILE [OUT]
//       loads the file and decodes every frame; with OUT also writes it in explicit VR little endian
//   kestra_bench_tool render FILE CENTER WIDTH [OUT.bmp]
//       loads, decodes and renders the first frame with the window CENTER/WIDTH into a 32-bit bitmap; with
//       OUT also writes the bitmap as BMP
//
// Exit status 0 on success, 1 when a file fails (the error goes to standard error), 2 on bad usage.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "DCM32.h"
#include "DCM_Dataset.h"
#include "DCM_Image.h"
#include "DCM_ImageRender.h"
#include "DCM_UID.h"
#include "Exception.h"

namespace {

namespace kb = kestra::bench;

int Usage() {
  std::fputs(
      "usage: kestra_bench_tool generate DIR [SMALL_COUNT]\n"
      "       kestra_bench_tool dump FILE... | @LISTFILE\n"
      "       kestra_bench_tool decode FILE [OUT]\n"
      "       kestra_bench_tool render FILE CENTER WIDTH [OUT.bmp]\n",
      stderr);
  return 2;
}

void Save(TDicomDataset& D, const std::string& Path) {
  D.SaveToFile(Path, true, tsExplicitVRLittleEndian);
}

int Generate(const std::string& Dir, int SmallCount) {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(Dir) / "small");
  for (int i = 0; i < SmallCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d.dcm", i);
    Save(*kb::SmallDataset(i), (fs::path(Dir) / "small" / name).string());
  }
  auto many = kb::ManyElementDataset(40, 200, 300);
  std::printf("many.dcm: %d elements\n", kb::CountElements(*many->GetAttributes()));
  Save(*many, (fs::path(Dir) / "many.dcm").string());
  // About 5,000 elements and a small frame, for a load, decode and write of a file of many small elements.
  auto elements = kb::ManyElementDataset(24, 200, 10);
  kb::AddImageModule(*elements->GetAttributes(), 64, 64, 16, 12);
  kb::Bytes frame(64 * 64 * 2);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<uint8_t>(i % 2 == 0 ? i / 2 : (i / 128) % 16);
  kb::AddNativeFrame(*elements->GetAttributes(), frame, tsExplicitVRLittleEndian);
  std::printf("elements5000.dcm: %d elements\n", kb::CountElements(*elements->GetAttributes()));
  Save(*elements, (fs::path(Dir) / "elements5000.dcm").string());
  Save(*kb::DentalDataset(1600, 1200), (fs::path(Dir) / "dental_1600x1200.dcm").string());
  Save(*kb::DentalDataset(2900, 1400), (fs::path(Dir) / "dental_2900x1400.dcm").string());
  Save(*kb::DentalDataset8(2900, 1400), (fs::path(Dir) / "dental8_2900x1400.dcm").string());
  return 0;
}

std::vector<std::string> FileArguments(int argc, char** argv, int first) {
  std::vector<std::string> files;
  for (int i = first; i < argc; ++i) {
    const std::string a = argv[i];
    if (!a.empty() && a[0] == '@') {
      std::ifstream list(a.substr(1));
      for (std::string line; std::getline(list, line);)
        if (!line.empty()) files.push_back(line);
    } else {
      files.push_back(a);
    }
  }
  return files;
}

int Dump(const std::vector<std::string>& Files) {
  std::string out;
  out.reserve(1 << 16);
  int failed = 0;
  for (const std::string& file : Files) {
    out.clear();
    try {
      TDicomDataset d;
      d.LoadFromFile(file);
      out += "# ";
      out += file;
      out += '\n';
      kb::DumpElements(*d.GetMetaAttributes(), out);
      kb::DumpElements(*d.GetAttributes(), out);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
      ++failed;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return failed == 0 ? 0 : 1;
}

// Decodes every frame; answers the image or raises.
TDicomImage& DecodeAll(TDicomDataset& D) {
  TDicomImage* image = D.GetAttributes()->GetImageData();
  if (image == nullptr) throw Exception("no pixel data");
  for (int f = 0; f < image->GetFrameCount(); ++f)
    if (!image->DecompressFrame(f))
      throw Exception("frame " + std::to_string(f) + ": " + image->GetDecodeError(f));
  return *image;
}

int Decode(const std::string& File, const std::string& Out) {
  TDicomDataset d;
  d.LoadFromFile(File);
  DecodeAll(d);
  if (!Out.empty()) d.SaveToFile(Out, true, tsExplicitVRLittleEndian);
  return 0;
}

int Render(const std::string& File, int Center, int Width, const std::string& Out) {
  TDicomDataset d;
  d.LoadFromFile(File);
  TDicomImage* image = d.GetAttributes()->GetImageData();
  if (image == nullptr) throw Exception("no pixel data");
  image->SetWindowCenter(Center);
  image->SetWindowWidth(Width);
  TVemBitmap32 bitmap;
  if (!image->RenderToBitmap32(bitmap)) throw Exception("nothing rendered: " + image->GetDecodeError(0));
  if (!Out.empty()) bitmap.SaveToFile(Out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  RegisterDicomImaging();
  const std::string mode = argv[1];
  try {
    if (mode == "generate") return Generate(argv[2], argc > 3 ? std::atoi(argv[3]) : 1000);
    if (mode == "dump") return Dump(FileArguments(argc, argv, 2));
    if (mode == "decode") return Decode(argv[2], argc > 3 ? argv[3] : "");
    if (mode == "render" && argc >= 5)
      return Render(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argc > 5 ? argv[5] : "");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestra_bench_tool %s: %s\n", mode.c_str(), e.what());
    return 1;
  }
  return Usage();
}
