// Saving into files that refuse bytes: every road by which a picture (or other data) is saved to a file
// reports the refused write with the file's name and the system's reason, whichever call of the file
// stream first notices it, and leaves the file that was there before as it was.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Classes.h"
#include "DCM32.h"
#include "FileSizeLimit.h"
#include "FormatsTestSupport.h"
#include "LittleEndian.h"
#include "TempFolder.h"
#include "VemDcxGr.h"
#include "VemJpgGr.h"
#include "VemPcxGr.h"
#include "VemPpmGr.h"
#include "VemTgaGr.h"
#include "VemTifGr.h"

namespace {

constexpr int64_t kStreamBuffer = 64 * 1024;  // what a file stream keeps before it writes

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t EntryCount(const TempFolder& Dir) {
  return size_t(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}));
}

// Bytes that no compression makes much smaller.
void FillNoise(uint8_t* Bytes, size_t Count, uint32_t Seed) {
  uint32_t state = Seed | 1;
  for (size_t i = 0; i < Count; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    Bytes[i] = uint8_t(state >> 24);
  }
}

template <class G>
std::shared_ptr<G> NoisePicture(int Side, TImageFormat Format) {
  auto g = std::make_shared<G>();
  g->NewImage(Side, Side, Format, nullptr, 0, 0);
  FillNoise(g->GetBits(), g->GetImageSize(), uint32_t(Side));
  return g;
}

// "EWriteError: <message>" for the write error, the message of any other error, or "saved".
std::string Outcome(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EWriteError& e) {
    return "EWriteError: " + e.Message;
  } catch (const Exception& e) {
    return "other error: " + e.Message;
  }
  return "saved";
}

std::string Refused(const std::string& Path) {
  return "EWriteError: Cannot write file \"" + Path + "\": File too large";
}

// Offset of the last directory of a little-endian TIFF file.
int64_t LastDirectoryOffset(const std::string& Bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(Bytes.data());
  EXPECT_EQ(Bytes.substr(0, 4), std::string("II*\0", 4));
  uint32_t offset = ReadLe32(b + 4), last = 0;
  while (offset != 0 && offset + 2 <= Bytes.size()) {
    last = offset;
    const uint32_t next = offset + 2 + 12 * uint32_t(ReadLe16(b + offset));
    offset = next + 4 <= Bytes.size() ? ReadLe32(b + next) : 0;
  }
  return last;
}

struct TLimit {
  std::string Name;
  int64_t Bytes;
};

// File size limits for Written bytes written from offset Start: for less than the stream's buffer (Large
// false) inside it (the whole write fits in the buffer, and the refusal comes out at a seek, a size or the
// final flush) and on the last byte; for more, around the buffer's edge (the first buffer-full is written,
// or all but its last byte); and in a TIFF directory at offset Directory (not 0).
std::vector<TLimit> Limits(int64_t Start, int64_t Written, bool Large, int64_t Directory,
                           const std::string& What) {
  std::vector<TLimit> limits;
  if (Large) {
    EXPECT_GT(Written, kStreamBuffer + 1) << What;
    limits = {{"one byte before the buffer's edge", Start + kStreamBuffer - 1},
              {"at the buffer's edge", Start + kStreamBuffer},
              {"one byte past the buffer's edge", Start + kStreamBuffer + 1}};
  } else {
    EXPECT_LT(Written, kStreamBuffer) << What;
    limits = {{"half of it", Start + Written / 2}, {"all but the last byte", Start + Written - 1}};
  }
  if (Directory != 0) limits.push_back({"in the directory", Directory + 2});
  return limits;
}

// One way of saving a file, and the writer under it: with the small content (less than the stream's
// buffer) or the large one.
struct TRoad {
  std::string Name;
  std::string FileName;
  std::function<void(const std::string& FileName, bool Large)> Save;
  std::function<void(TStream& Stream, bool Large)> Write;
  bool Tiff = false;
};

// A road over two objects that have SaveToFile and SaveToStream.
template <class T>
TRoad ObjectRoad(const std::string& Name, const std::string& FileName, std::shared_ptr<T> Small,
                 std::shared_ptr<T> Large) {
  auto pick = [Small, Large](bool IsLarge) { return IsLarge ? Large : Small; };
  return TRoad{Name, FileName,
               [pick](const std::string& File, bool IsLarge) { pick(IsLarge)->SaveToFile(File); },
               [pick](TStream& Stream, bool IsLarge) {
                 if constexpr (std::is_same_v<T, TVemBitmap32>)
                   pick(IsLarge)->SaveToStream(Stream);
                 else
                   pick(IsLarge)->SaveToStream(&Stream);
               },
               std::is_same_v<T, TTiffGraphic>};
}

template <class G>
TRoad GraphicRoad(const std::string& Name, const std::string& FileName, TImageFormat Format, int Small,
                  int Large, const std::function<void(G&)>& Setup = {}) {
  std::shared_ptr<G> small = NoisePicture<G>(Small, Format), large = NoisePicture<G>(Large, Format);
  if (Setup) {
    Setup(*small);
    Setup(*large);
  }
  return ObjectRoad(Name, FileName, small, large);
}

TRoad TiffRoad(TTiffCompression Compression) {
  const bool bilevel = Compression >= tcCcittGroup3_1D && Compression <= tcCcittGroup4;
  return GraphicRoad<TTiffGraphic>("TIFF " + TiffCompressionName(Compression), "picture.tif",
                                   bilevel ? ifBlackWhite : ifTrueColor, bilevel ? 200 : 100,
                                   bilevel ? 1000 : 200,
                                   [Compression](TTiffGraphic& G) { G.SetCompression(Compression); });
}

std::vector<TRoad> Roads() {
  std::vector<TRoad> roads;
  for (TTiffCompression c :
       {tcNone, tcPackbits, tcCcittGroup3_1D, tcCcittGroup3_2D, tcCcittGroup4, tcZLib, tcJpeg})
    roads.push_back(TiffRoad(c));
  roads.push_back(GraphicRoad<TJpegGraphic>("JPEG", "picture.jpg", ifTrueColor, 100, 500));
  roads.push_back(GraphicRoad<TPcxGraphic>("PCX", "picture.pcx", ifTrueColor, 100, 200));
  roads.push_back(GraphicRoad<TDcxGraphic>("DCX", "picture.dcx", ifTrueColor, 100, 200));
  roads.push_back(GraphicRoad<TPpmGraphic>("PPM", "picture.ppm", ifTrueColor, 100, 200,
                                           [](TPpmGraphic& G) { G.Raw = true; }));
  roads.push_back(GraphicRoad<TTgaGraphic>("TGA", "picture.tga", ifTrueColor, 100, 200));
  auto bitmap = [](int Side) {
    auto b = std::make_shared<TVemBitmap32>();
    b->SetSize(Side, Side);
    FillNoise(reinterpret_cast<uint8_t*>(b->GetBits()), size_t(Side) * size_t(Side) * 4, 7);
    return b;
  };
  roads.push_back(ObjectRoad("BMP of a 32-bit bitmap", "picture.bmp", bitmap(100), bitmap(200)));
  auto memory = [](int64_t Size) {
    auto m = std::make_shared<TMemoryStream>();
    m->SetSize(Size);
    FillNoise(static_cast<uint8_t*>(m->GetMemory()), size_t(Size), 3);
    return m;
  };
  roads.push_back(ObjectRoad("memory stream", "data.bin", memory(30000), memory(120000)));
  auto lines = [](int Count) {
    auto l = std::make_shared<TStringList>();
    for (int i = 0; i < Count; ++i) l->Add("line " + std::to_string(i) + " of the list");
    return l;
  };
  roads.push_back(ObjectRoad("string list", "list.txt", lines(1000), lines(5000)));
  return roads;
}

// Every road under each of the Limits, for the small and the large content.
TEST(FileSave, AFailedSaveNamesTheFileAndLeavesTheOldOne) {
  for (const TRoad& road : Roads()) {
    for (const bool large : {false, true}) {
      const std::string what = road.Name + (large ? ", large" : ", small");
      // Without a limit the save replaces the old file.
      TempFolder measure;
      const std::string saved = measure.Write(road.FileName, "the old file");
      ASSERT_EQ(Outcome([&] { road.Save(saved, large); }), "saved") << what;
      const std::string bytes = ReadFile(saved);
      ASSERT_NE(bytes, "the old file") << what;
      EXPECT_EQ(EntryCount(measure), 1u) << what;
      const int64_t directory = road.Tiff ? LastDirectoryOffset(bytes) : 0;
      for (const TLimit& limit : Limits(0, int64_t(bytes.size()), large, directory, what)) {
        TempFolder dir;
        const std::string target = dir.Write(road.FileName, "the old file");
        std::string outcome;
        {
          TFileSizeLimit refuse{rlim_t(limit.Bytes)};
          outcome = Outcome([&] { road.Save(target, large); });
        }
        EXPECT_EQ(outcome, Refused(target)) << what << ", " << limit.Name;
        EXPECT_TRUE(ReadFile(target) == "the old file") << what << ", " << limit.Name;
        EXPECT_EQ(EntryCount(dir), 1u) << what << ", " << limit.Name << ": the new file goes";
      }
    }
  }
}

// A writer that writes into a file stream the file refuses raises the stream's error, with the file's name
// and the reason, not a failure of its own that hides them.
TEST(FileSave, AWriterIntoAFileStreamRaisesTheStreamsError) {
  for (const TRoad& road : Roads()) {
    for (const int64_t limit : {kStreamBuffer - 1, kStreamBuffer}) {
      TempFolder dir;
      const std::string path = dir / road.FileName;
      std::string outcome;
      {
        TFileStream f(path, fmCreate);
        TFileSizeLimit refuse{rlim_t(limit)};
        outcome = Outcome([&] {
          road.Write(f, true);
          f.Flush();
        });
      }
      EXPECT_EQ(outcome, Refused(path)) << road.Name << ", limit " << limit;
    }
  }
}

// An append that the file refuses raises with its name and reason (from the append or from the flush that
// follows it), and leaves the file exactly as it was: the bytes of the new page that reached it are cut off
// (behind an 8-bit PCX page they would stand where a reader looks for the palette, 769 bytes before the end)
// and the entry that points to the new page is as before.
TEST(FileSave, AFailedAppendLeavesTheFileAsItWas) {
  struct TFormat {
    std::string Name;
    std::string FileName;
    std::function<std::shared_ptr<TDibGraphic>(int Side, TImageFormat Kind)> Make;
  };
  const std::vector<TFormat> formats = {
      {"TIFF", "pages.tif",
       [](int Side, TImageFormat Kind) { return NoisePicture<TTiffGraphic>(Side, Kind); }},
      {"DCX", "pages.dcx", [](int Side, TImageFormat Kind) { return NoisePicture<TDcxGraphic>(Side, Kind); }},
  };
  for (const TFormat& format : formats) {
    for (const TImageFormat kind : {ifTrueColor, ifGray256, ifColor256}) {
      const std::shared_ptr<TDibGraphic> first = format.Make(40, kind);
      TMemoryStream onePage;
      first->SaveToStream(&onePage);
      const std::string original(static_cast<const char*>(onePage.GetMemory()), size_t(onePage.GetSize()));
      const int64_t old = int64_t(original.size());
      auto pageCount = [&](const std::string& Path) {
        try {
          TFileStream f(Path, fmOpenRead);
          return format.Make(1, kind)->ReadPageCount(&f);
        } catch (const Exception& e) {
          ADD_FAILURE() << Path << ": " << e.Message;
          return -1;
        }
      };
      auto samePage = [&](const std::string& Path, int Page, const TDibGraphic& Expected) {
        try {
          TFileStream f(Path, fmOpenRead);
          std::shared_ptr<TDibGraphic> back = format.Make(1, kind);
          back->LoadPage(&f, Page);
          return formats_test::SamePixels(Expected, *back);
        } catch (const Exception& e) {
          ADD_FAILURE() << Path << ", page " << Page << ": " << e.Message;
          return false;
        }
      };
      for (const bool large : {false, true}) {
        const std::shared_ptr<TDibGraphic> second = format.Make(large ? 300 : 60, kind);
        const std::string what =
            format.Name + ", " + ImageFormatName(kind) + (large ? ", large page" : ", small page");
        TempFolder dir;
        const std::string path = dir.Write(format.FileName, original);
        // Without a limit the page is added.
        {
          TFileStream f(path, fmOpenReadWrite);
          ASSERT_EQ(Outcome([&] {
                      second->AppendToStream(&f);
                      f.Flush();
                    }),
                    "saved")
              << what;
        }
        EXPECT_EQ(pageCount(path), 2) << what;
        EXPECT_TRUE(samePage(path, 1, *first)) << what;
        EXPECT_TRUE(samePage(path, 2, *second)) << what;
        const std::string appended = ReadFile(path);
        const int64_t directory = format.Name == "TIFF" ? LastDirectoryOffset(appended) : 0;
        std::vector<TLimit> limits = Limits(old, int64_t(appended.size()) - old, large, directory, what);
        limits.push_back({"100 bytes past the file", old + 100});
        for (const TLimit& limit : limits) {
          dir.Write(format.FileName, original);
          std::string outcome;
          {
            TFileStream f(path, fmOpenReadWrite);
            TFileSizeLimit refuse{rlim_t(limit.Bytes)};
            outcome = Outcome([&] {
              second->AppendToStream(&f);
              f.Flush();
            });
          }
          EXPECT_EQ(outcome, Refused(path)) << what << ", " << limit.Name;
          EXPECT_TRUE(ReadFile(path) == original) << what << ", " << limit.Name;
        }
      }
    }
  }
}

}  // namespace
