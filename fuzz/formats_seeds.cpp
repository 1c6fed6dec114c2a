// Writes seed files for the raster-format fuzz targets with the toolkit's own writers:
//   formats_seeds <corpus-root>   (files go to <root>/tiff, jpeg, ppm and bitmap)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "VemDcxGr.h"
#include "VemJpgGr.h"
#include "VemPcxGr.h"
#include "VemPpmGr.h"
#include "VemTgaGr.h"
#include "VemTifGr.h"

namespace {

// Corpus root taken from the command line; every seed goes into a subfolder of it, and gCount
// counts the files written so the total can be printed at the end.
std::filesystem::path gRoot;
int gCount = 0;

// Fills every pixel with a fixed pattern. Palette formats get indices that cycle through the
// palette: with 16 entries, pixel (2,1) gets (6+5)%16 = 11. True colour gets an RGB value built
// from x and y.
void Paint(TDibGraphic& G) {
  const int levels = G.GetImageFormat() == ifTrueColor ? 0 : int(G.GetLogPalette().palNumEntries);
  for (int y = 0; y < G.GetHeight(); ++y)
    for (int x = 0; x < G.GetWidth(); ++x) {
      // A levels value of 0 means true colour.
      if (levels)
        G.SetPixelIndex(x, y, (x * 3 + y * 5) % levels);
      else
        G.SetPixel(x, y, uint32_t(x * 40) << 16 | uint32_t(y * 30) << 8 | uint32_t((x + y) * 9 & 0xFF));
    }
}

// Saves into memory first, then writes the Prefix byte(s) followed by the saved bytes to
// gRoot/Target/Name, creating the folder if needed. If Save throws, no file is written and gCount
// is not incremented.
void Write(const std::string& Target, const std::string& Name, const std::function<void(TStream*)>& Save,
           const std::string& Prefix = "") {
  TMemoryStream s;
  Save(&s);
  std::filesystem::create_directories(gRoot / Target);
  std::ofstream out(gRoot / Target / Name, std::ios::binary);
  out.write(Prefix.data(), std::streamsize(Prefix.size()));
  out.write(static_cast<const char*>(s.GetMemory()), std::streamsize(s.GetSize()));
  ++gCount;
}

}  // namespace

int main(int argc, char** argv) {
  // Any argument count other than one prints the usage line and exits with 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: formats_seeds <corpus-root>\n");
    return 2;
  }
  gRoot = argv[1];
  // Each format is passed to every writer that accepts it; tag puts the format's integer value
  // into the file names.
  const TImageFormat formats[] = {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor};
  for (TImageFormat f : formats) {
    const std::string tag = std::to_string(int(f));
    for (TTiffCompression c :
         {tcNone, tcPackbits, tcCcittGroup3_1D, tcCcittGroup3_2D, tcCcittGroup4, tcZLib, tcJpeg}) {
      TTiffGraphic t;
      t.NewImage(19, 7, f, nullptr, 0, 0);
      Paint(t);
      try {
        // A format/compression pair the writer refuses skips only that seed.
        t.SetCompression(c);
      } catch (const Exception&) {
        continue;
      }
      // With 7 rows, 3 rows per strip gives strips of 3, 3 and 1 rows.
      t.RowsPerStrip = 3;
      Write("tiff", "f" + tag + "c" + std::to_string(int(c)), [&](TStream* s) {
        t.SaveToStream(s);
        // Appending after saving puts a second page into the same seed.
        t.AppendToStream(s);
      });
    }
    TPpmGraphic p;
    p.NewImage(9, 4, f, nullptr, 0, 0);
    Paint(p);
    // Plain and raw variants are written from the same picture.
    for (bool raw : {false, true}) {
      p.Raw = raw;
      Write("ppm", "f" + tag + (raw ? "raw" : "plain"), [&](TStream* s) { p.SaveToStream(s); });
    }
    // PCX and DCX seeds are not written for ifGray16.
    if (f != ifGray16) {
      TPcxGraphic x;
      x.NewImage(11, 5, f, nullptr, 72, 72);
      Paint(x);
      Write(
          "bitmap", "pcx" + tag, [&](TStream* s) { x.SaveToStream(s); }, std::string(1, '\1'));
      TDcxGraphic d;
      d.NewImage(6, 3, f, nullptr, 0, 0);
      Paint(d);
      Write(
          "bitmap", "dcx" + tag,
          [&](TStream* s) {
            d.SaveToStream(s);
            d.AppendToStream(s);
          },
          std::string(1, '\3'));
    }
    // TGA gets only the 256-level and true-colour formats; JPEG additionally excludes ifColor256.
    if (f == ifGray256 || f == ifColor256 || f == ifTrueColor) {
      TTgaGraphic g;
      g.NewImage(7, 3, f, nullptr, 0, 0);
      Paint(g);
      Write(
          "bitmap", "tga" + tag, [&](TStream* s) { g.SaveToStream(s); }, std::string(1, '\2'));
      TJpegGraphic j;
      if (f != ifColor256) {
        j.NewImage(24, 16, f, nullptr, 0, 0);
        Paint(j);
        for (bool progressive : {false, true}) {
          j.Progressive = progressive;
          Write("jpeg", "f" + tag + (progressive ? "p" : "b"), [&](TStream* s) { j.SaveToStream(s); });
        }
      }
    }
  }
  // BMP: a plain 24-bit file and RLE8/RLE4 bitmaps, written out byte by byte.
  const std::vector<uint8_t> rle8 = {0, 'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 4, 0, 0, 40, 0, 0, 0, 4, 0, 0,
                                     0, 2,   0,   0, 0, 1, 0, 8, 0, 1, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, 0,
                                     0, 0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0};
  // The byte table is zero-padded to 1079 bytes, then 12 bytes are appended after it.
  std::vector<uint8_t> file = rle8;
  file.resize(1 + 1078, 0);
  file.insert(file.end(), {3, 7, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1});
  std::filesystem::create_directories(gRoot / "bitmap");
  std::ofstream(gRoot / "bitmap" / "bmp-rle8", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  ++gCount;
  // Prints how many seed files were written.
  std::printf("%d seeds\n", gCount);
  return 0;
}
