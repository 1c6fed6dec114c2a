/*
 * Drives the TIFF picture class against files that libtiff itself writes and reads. LibTiffFile
 * builds input files from TPage descriptions through a temporary file. Load feeds those bytes to
 * LoadPage through a memory stream. TCheckFile reopens what the class saved so that libtiff can
 * read its tags back. The reading tests cover compressions, bit depths, palettes, resolution,
 * pages and damaged or refused files. The writing tests cover compression rules, round trips,
 * tags, appends to existing files and streams that fail partway. Refusals are compared by their
 * exact message text, so a changed wording in the reader or writer breaks these tests.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "FormatsTestSupport.h"
#include "TempFolder.h"
#include "ThrownMessage.h"
#include "VemTifGr.h"

using formats_test::Bytes;
using formats_test::Paint;
using formats_test::SamePixels;
using formats_test::SetBytes;

namespace {

// One directory of a fixture written by libtiff itself.
struct TPage {
  // The defaults describe an 8 x 4, 8-bit, one-sample, uncompressed gray page, so each test sets
  // only the fields it varies.
  uint32_t Width = 8, Height = 4;
  uint16_t Bits = 8, Samples = 1, Photometric = PHOTOMETRIC_MINISBLACK, Compression = COMPRESSION_NONE;
  uint32_t TileSize = 0;           // tiled when not 0
  uint32_t RowsPerStrip = 0;       // library default when 0
  // LibTiffFile copies Height scanlines of TIFFScanlineSize bytes each out of this vector without
  // checking its length, so Rows must hold at least that many bytes.
  std::vector<uint8_t> Rows;       // scanline bytes, top row first
  // LibTiffFile splits the vector into thirds, so its size must be three times the number of
  // entries.
  std::vector<uint16_t> ColorMap;  // red, green, blue tables one after the other
  // The unit is written only when it is not 0, and XResolution is then written as both the X and
  // the Y resolution.
  uint16_t ResolutionUnit = 0;
  float XResolution = 0;
  std::string Description;
};

// Mode "w", or "wb" (big-endian), "w8" (BigTIFF) and the like.
std::vector<uint8_t> LibTiffFile(const std::vector<TPage>& Pages, const char* Mode = "w") {
  // mkstemp replaces the X's in place, so name then holds the created path; the descriptor is
  // closed at once because TIFFOpen reopens the file by its name.
  char name[] = "/tmp/kestra-tiff-XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  close(fd);
  TIFF* tif = TIFFOpen(name, Mode);
  EXPECT_NE(tif, nullptr);
  // Each TPage becomes one directory in the order given, so page k of the result, counted from 1,
  // is Pages[k-1].
  for (const TPage& p : Pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.Width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.Height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.Bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.Samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.Photometric);
    // Only interleaved samples are produced; the tile copy below relies on each pixel's bytes
    // lying next to each other in Rows.
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.Compression);
    if (!p.Description.empty()) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, p.Description.c_str());
    if (p.ResolutionUnit) {
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, p.ResolutionUnit);
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.XResolution);
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.XResolution);
    }
    if (!p.ColorMap.empty()) {
      const size_t n = p.ColorMap.size() / 3;
      // The colour map goes to libtiff as three pointers into the one vector: red at 0, green at n
      // and blue at 2n.
      TIFFSetField(tif, TIFFTAG_COLORMAP, p.ColorMap.data(), p.ColorMap.data() + n,
                   p.ColorMap.data() + 2 * n);
    }
    // For JPEG-coded YCbCr, libtiff is told to accept RGB scanlines and convert them itself, which
    // is why the YCbCr test fills Rows with RGB values.
    if (p.Compression == COMPRESSION_JPEG && p.Photometric == PHOTOMETRIC_YCBCR)
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // The scanline size is taken before any tile tags are set and serves as the row stride of Rows
    // for tiled and striped pages alike.
    const tmsize_t line = TIFFScanlineSize(tif);
    if (p.TileSize) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.TileSize);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, p.TileSize);
      // Bytes per pixel assumes whole-byte samples: for 1, 2 or 4 bits the division gives 0, so
      // tiling only works with samples of 8 bits or more.
      const size_t bpp = size_t(p.Bits / 8 * p.Samples);
      std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)));
      // Tiles are visited left to right and top to bottom. For example, 37 x 21 pixels with
      // 16-pixel tiles give 3 x 2 tiles, and the last column and row of tiles hold only 5 pixels
      // of the picture.
      for (uint32_t ty = 0; ty < p.Height; ty += p.TileSize)
        for (uint32_t tx = 0; tx < p.Width; tx += p.TileSize) {
          // The tile is cleared for each tile, so the parts of an edge tile outside the picture
          // are written as zeros and not as leftovers from the previous tile.
          std::fill(tile.begin(), tile.end(), 0);
          for (uint32_t y = 0; y < p.TileSize && ty + y < p.Height; ++y)
            for (uint32_t x = 0; x < p.TileSize && tx + x < p.Width; ++x)
              std::memcpy(&tile[(y * p.TileSize + x) * bpp],
                          &p.Rows[size_t(ty + y) * size_t(line) + (tx + x) * bpp], bpp);
          TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
        }
    } else {
      // A RowsPerStrip of 0 lets TIFFDefaultStripSize choose the strip height.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.RowsPerStrip ? p.RowsPerStrip : TIFFDefaultStripSize(tif, 0));
      // TIFFWriteScanline takes a writable buffer while the page is const, so each row is copied
      // into this scratch buffer first.
      std::vector<uint8_t> row(static_cast<size_t>(line));
      for (uint32_t y = 0; y < p.Height; ++y) {
        std::memcpy(row.data(), &p.Rows[size_t(y) * size_t(line)], row.size());
        EXPECT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
      }
    }
    // Closes this page's directory, so the next TPage starts a new one.
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  // After TIFFClose the whole file is read back as bytes and the temporary file is removed, so no
  // file outlives the call.
  std::ifstream in(name, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(name);
  return bytes;
}

// Opens bytes that our writer made with libtiff for checking.
struct TCheckFile {
  // Writes the bytes to a new temporary file and opens it with libtiff. Tif stays null if libtiff
  // refuses the file, which is why the tests check it before use.
  explicit TCheckFile(const std::vector<uint8_t>& Bytes) {
    char name[] = "/tmp/kestra-tiff-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    Path = name;
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    Tif = TIFFOpen(name, "r");
  }
  // The handle is closed before the file it reads from is deleted.
  ~TCheckFile() {
    if (Tif) TIFFClose(Tif);
    std::remove(Path.c_str());
  }
  std::string Path;
  TIFF* Tif = nullptr;
};

// Gives repeatable test bytes: i * 7 plus 31 per seed step, plus one more for every 16 bytes. For
// example, seed 1 starts 31, 38, 45, and byte 16 is 112 + 31 + 1 = 144.
std::vector<uint8_t> Pattern(size_t Count, int Seed) {
  std::vector<uint8_t> v(Count);
  for (size_t i = 0; i < Count; ++i) v[i] = uint8_t((i * 7 + size_t(Seed) * 31 + (i >> 4)) & 0xFF);
  return v;
}

// Page numbers count from 1, as the multi-page tests show. Errors pass through from LoadPage as
// exceptions.
void Load(TTiffGraphic& G, const std::vector<uint8_t>& File, int Page = 1) {
  TMemoryStream s;
  SetBytes(s, File);
  G.LoadPage(&s, Page);
}

TEST(TiffRead, Group4MinIsWhiteLoadsWithWhiteAsIndexOneAndRoundTrips) {
  TPage p;
  p.Width = 20;
  p.Height = 3;
  p.Bits = 1;
  p.Photometric = PHOTOMETRIC_MINISWHITE;
  p.Compression = COMPRESSION_CCITTFAX4;
  p.Rows = {0x80, 0x00, 0x0F, 0xFF, 0xFF, 0xF0, 0x00, 0x00, 0x10};  // 3 bytes a row, 1 = black
  const auto file = LibTiffFile({p});
  TTiffGraphic g;
  Load(g, file);
  ASSERT_EQ(g.GetImageFormat(), ifBlackWhite);
  EXPECT_EQ(g.GetCompression(), tcCcittGroup4);
  // Row 0 is 0x80 0x00 0x0F, so only pixel 0 is set (black) and pixels 1 to 19 are white; the 0x0F
  // bits lie past the 20-pixel width. Row 1 is all black, and row 2's 0x10 sets only pixel 19.
  EXPECT_EQ(g.GetPixel(0, 0), 0u);         // black
  EXPECT_EQ(g.GetPixel(1, 0), 0xFFFFFFu);  // white
  // The loaded bilevel picture gives white palette index 1, although the file codes white as bit
  // 0.
  EXPECT_EQ(g.GetPixelIndex(1, 0), 1);
  EXPECT_EQ(g.GetPixel(19, 0), 0xFFFFFFu);
  EXPECT_EQ(g.GetPixel(19, 2), 0u);
  EXPECT_EQ(g.GetPixel(0, 1), 0u);

  // Saving must keep min-is-white and Group 4, as libtiff reads them, and reloading the saved
  // bytes must give the same pixels.
  TMemoryStream out;
  g.SaveToStream(&out);
  TCheckFile check(Bytes(out));
  ASSERT_NE(check.Tif, nullptr);
  // photometric starts at 9 so that a missing tag cannot pass for min-is-white, whose value is 0.
  uint16_t photometric = 9, compression = 0;
  TIFFGetField(check.Tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(check.Tif, TIFFTAG_COMPRESSION, &compression);
  EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
  EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
  TTiffGraphic back;
  Load(back, Bytes(out));
  EXPECT_TRUE(SamePixels(g, back));
}

TEST(TiffRead, LzwIsRefused) {
  TPage p;
  p.Compression = COMPRESSION_LZW;
  p.Rows = Pattern(32, 1);
  TTiffGraphic g;
  EXPECT_EQ(ThrownMessage([&] { Load(g, LibTiffFile({p})); }), "LZW compression not supported");
}

TEST(TiffRead, SixteenBitGrayKeepsTheHighBytes) {
  for (uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
    TPage p;
    p.Width = 5;
    p.Height = 3;
    p.Bits = 16;
    p.Photometric = photometric;
    p.Compression = COMPRESSION_ADOBE_DEFLATE;
    std::vector<uint16_t> samples(15);
    // Samples step by 4000 and carry 0x7F in their low byte. For example, sample 1 is 4127 =
    // 0x101F, whose high byte 16 is the expected index.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(i * 4000 + 0x7F);
    p.Rows.resize(30);
    // The words are copied in host byte order, which is the order libtiff expects for scanlines of
    // a file opened with mode "w".
    std::memcpy(p.Rows.data(), samples.data(), 30);
    TTiffGraphic g;
    Load(g, LibTiffFile({p}));
    ASSERT_EQ(g.GetImageFormat(), ifGray256);
    for (int i = 0; i < 15; ++i) {
      const int high = samples[size_t(i)] >> 8;
      // Min-is-white pages are inverted, so index 255 - high is expected.
      EXPECT_EQ(g.GetPixelIndex(i % 5, i / 5), photometric == PHOTOMETRIC_MINISBLACK ? high : 255 - high)
          << i;
    }
  }
}

TEST(TiffRead, TiledRgbThroughTheFullColourRoute) {
  TPage p;
  p.Width = 37;
  p.Height = 21;
  p.Samples = 3;
  p.Photometric = PHOTOMETRIC_RGB;
  p.TileSize = 16;
  p.Rows = Pattern(37 * 21 * 3, 2);
  TTiffGraphic g;
  Load(g, LibTiffFile({p}));
  ASSERT_EQ(g.GetImageFormat(), ifTrueColor);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 37; ++x) {
      // Each pixel is expected as 0xRRGGBB built from the file's R, G and B bytes of the same
      // position.
      const uint8_t* s = &p.Rows[size_t(y * 37 + x) * 3];
      ASSERT_EQ(g.GetPixel(x, y), uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2]) << x << "," << y;
    }
}

TEST(TiffRead, YCbCrJpegThroughTheFullColourRoute) {
  TPage p;
  p.Width = 32;
  p.Height = 16;
  p.Samples = 3;
  p.Photometric = PHOTOMETRIC_YCBCR;
  p.Compression = COMPRESSION_JPEG;
  p.RowsPerStrip = 16;
  p.Rows.resize(32 * 16 * 3);
  for (size_t i = 0; i < p.Rows.size(); i += 3) {
    p.Rows[i] = 200;
    p.Rows[i + 1] = 40;
    p.Rows[i + 2] = 90;
  }
  TTiffGraphic g;
  Load(g, LibTiffFile({p}));
  ASSERT_EQ(g.GetImageFormat(), ifTrueColor);
  EXPECT_EQ(g.GetCompression(), tcJpeg);
  const uint32_t c = g.GetPixel(10, 7);
  // JPEG is lossy and passes through YCbCr, so each channel is allowed a difference of 4.
  EXPECT_NEAR(int(c >> 16), 200, 4);
  EXPECT_NEAR(int((c >> 8) & 0xFF), 40, 4);
  EXPECT_NEAR(int(c & 0xFF), 90, 4);
}

TEST(TiffRead, PaletteImages) {
  struct Case {
    uint16_t bits;
    TImageFormat format;
  };
  for (const Case c : {Case{4, ifColor16}, Case{8, ifColor256}}) {
    TPage p;
    p.Width = 6;
    p.Height = 2;
    p.Bits = c.bits;
    p.Photometric = PHOTOMETRIC_PALETTE;
    p.Compression = COMPRESSION_PACKBITS;
    const size_t n = size_t(1) << c.bits;
    p.ColorMap.resize(3 * n);
    for (size_t i = 0; i < n; ++i) {
      // Red rises and green falls by 257 per index, and blue is full. Once scaled to 8 bits, entry
      // i reads (i, 255 - i, 255), which is what the GetPixel check rebuilds from the index.
      p.ColorMap[i] = uint16_t(i * 257);
      p.ColorMap[n + i] = uint16_t(65535 - i * 257);
      p.ColorMap[2 * n + i] = 65535;
    }
    // Four-bit rows hold two indices per byte, high nibble first. Pixel 5 of row 0 is the low
    // nibble of 0x4F (F), and pixel 1 of row 1 is the low nibble of 0xFE (E).
    p.Rows = c.bits == 4 ? std::vector<uint8_t>{0x01, 0x23, 0x4F, 0xFE, 0xDC, 0xBA} : Pattern(12, 3);
    TTiffGraphic g;
    Load(g, LibTiffFile({p}));
    ASSERT_EQ(g.GetImageFormat(), c.format);
    // The loaded palette has exactly 2^bits entries: 16 or 256.
    EXPECT_EQ(g.GetLogPalette().palNumEntries, n);
    const int index = g.GetPixelIndex(1, 1);
    EXPECT_EQ(g.GetPixel(1, 1), uint32_t(index) << 16 | uint32_t(255 - index) << 8 | 0xFF);
    if (c.bits == 4) {
      EXPECT_EQ(g.GetPixelIndex(5, 0), 0xF);
      EXPECT_EQ(index, 0xE);
    }
  }
}

// Palette layouts by bits per sample and samples per pixel: indices of 1 and 2 bits come out as the same
// indices in the 4-bit picture, an 8-bit index with an alpha sample keeps the index, and layouts whose
// pixels do not fit the picture are refused (4 bits by 7 samples once overflowed the picture's rows).
TEST(TiffRead, PaletteLayoutsByBitsAndSamples) {
  struct Case {
    uint16_t bits, samples;
    std::vector<uint8_t> row;  // the stored scanline, used for both rows
    std::vector<int> indices;  // expected indices of the row's first pixels; empty: refused
    TImageFormat format = ifColor16;
  };
  // Worked rows. 1 bit: 0xA5 0x80 gives 1 0 1 0 0 1 0 1 1 0. 2 bits: 0x1B 0xE4 0x40 gives 0 1 2 3,
  // 3 2 1 0, 1 0. 8 bits with 2 samples: every other byte is the index. Stored row lengths are 10
  // x 28 bits = 35 bytes for 4 x 7, and 10 x 8 bits = 10 bytes for 4 x 2.
  const Case cases[] = {
      {1, 1, {0xA5, 0x80}, {1, 0, 1, 0, 0, 1, 0, 1, 1, 0}},
      {2, 1, {0x1B, 0xE4, 0x40}, {0, 1, 2, 3, 3, 2, 1, 0, 1, 0}},
      {8,
       2,
       {7, 255, 9, 0, 200, 255, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 8, 8},
       {7, 9, 200, 1, 2},
       ifColor256},
      {4, 7, std::vector<uint8_t>(35, 0x77), {}},
      {4, 2, std::vector<uint8_t>(10, 0x12), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits x " << c.samples << " samples");
    TPage p;
    p.Width = 10;
    p.Height = 2;
    p.Bits = c.bits;
    p.Samples = c.samples;
    p.Photometric = PHOTOMETRIC_PALETTE;
    // A gray map: entry i is i * 257 in all three tables.
    const size_t n = size_t(1) << c.bits;
    p.ColorMap.resize(3 * n);
    for (size_t i = 0; i < n; ++i)
      p.ColorMap[i] = p.ColorMap[n + i] = p.ColorMap[2 * n + i] = uint16_t(i * 257);
    p.Rows = c.row;
    // The scanline is stored twice, so both rows are checked against the one list of indices.
    p.Rows.insert(p.Rows.end(), c.row.begin(), c.row.end());
    TTiffGraphic g;
    if (c.indices.empty()) {
      // Unlike the LZW refusal, this message carries the ETiffError prefix and names the samples
      // and bits of the refused layout.
      EXPECT_EQ(ThrownMessage([&] { Load(g, LibTiffFile({p})); }),
                "ETiffError Palette image of " + std::to_string(c.samples) + " samples of " +
                    std::to_string(c.bits) + " bits per pixel is not supported");
      continue;
    }
    Load(g, LibTiffFile({p}));
    ASSERT_EQ(g.GetImageFormat(), c.format);
    for (int y = 0; y < 2; ++y)
      for (size_t x = 0; x < c.indices.size(); ++x) EXPECT_EQ(g.GetPixelIndex(int(x), y), c.indices[x]) << x;
  }
}

TEST(TiffRead, SixteenBitPaletteIsRefusedNotCopiedIntoTheImagePalette) {
  TPage p;
  p.Width = 3;
  p.Height = 2;
  p.Bits = 16;
  p.Photometric = PHOTOMETRIC_PALETTE;
  // A 16-bit palette needs 65536 entries per table.
  p.ColorMap.assign(3 * 65536, 0x1234);
  p.Rows = Pattern(12, 4);
  TTiffGraphic g;
  // The expected text names TIFFReadRGBAImage, not the palette refusal checked in the test above.
  EXPECT_EQ(ThrownMessage([&] { Load(g, LibTiffFile({p})); }), "ETiffError TIFFReadRGBAImage");
}

TEST(TiffRead, ResolutionInDpi) {
  struct Case {
    uint16_t unit;
    float value;
    int dpi;
  };
  for (const Case c :
       {Case{RESUNIT_INCH, 300, 300}, Case{RESUNIT_CENTIMETER, 28, 71}, Case{RESUNIT_NONE, 72, 72}}) {
    TPage p;
    p.Rows = Pattern(32, 5);
    p.ResolutionUnit = c.unit;
    p.XResolution = c.value;
    TTiffGraphic g;
    Load(g, LibTiffFile({p}));
    EXPECT_EQ(g.GetXDpi(), c.dpi) << c.unit;
    EXPECT_EQ(g.GetYDpi(), c.dpi) << c.unit;
  }
}

TEST(TiffRead, PagesAndTheirCount) {
  TPage a, b;
  a.Rows = Pattern(32, 6);
  a.Description = "first";
  b.Width = 3;
  b.Height = 2;
  b.Rows = Pattern(6, 7);
  b.Description = "second";
  const auto file = LibTiffFile({a, b});
  TMemoryStream s;
  SetBytes(s, file);
  TTiffGraphic g;
  // The header probe must leave the stream at position 0 so that a load can follow it.
  EXPECT_TRUE(g.CanLoadFromStream(&s));
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(g.ReadPageCount(&s), 2);
  Load(g, file, 2);
  EXPECT_EQ(g.GetWidth(), 3);
  EXPECT_EQ(g.ImageDescription, "second");
  // b.Rows[5] is the last pixel of the 3 x 2, 8-bit second page.
  EXPECT_EQ(g.GetPixelIndex(2, 1), b.Rows[5]);
  // A page number past the last directory fails with a message that names TIFFSetDirectory.
  EXPECT_EQ(ThrownMessage([&] { Load(g, file, 3); }), "ETiffError TIFFSetDirectory");

  TTiffGraphic all;
  // With LoadAllPages set, LoadFromStream reads every directory into pages reached through
  // GetPage, which also counts from 1.
  all.SetLoadAllPages(true);
  // The stream is rewound so the load starts at the header, whatever the earlier calls left.
  s.SetPosition(0);
  all.LoadFromStream(&s);
  EXPECT_EQ(all.PageCount(), 2);
  EXPECT_EQ(all.GetPage(1)->GetWidth(), 8);
  EXPECT_EQ(all.GetPage(2)->GetWidth(), 3);
}

TEST(TiffRead, PictureLargerThanItsDataCanGiveIsRefused) {
  TPage p;
  p.Rows = Pattern(32, 8);
  auto file = LibTiffFile({p});
  // Patch the declared size (little-endian directory of the library's writer) to 60000 x 60000.
  const uint32_t directory = file[4] | file[5] << 8 | file[6] << 16 | uint32_t(file[7]) << 24;
  // The first directory's offset comes from header bytes 4 to 7, and its entry count from its
  // first two bytes. Each 12-byte entry holds a tag (0-1), a type (2-3), a count (4-7) and a value
  // (8-11).
  const int entries = file[directory] | file[directory + 1] << 8;
  for (int i = 0; i < entries; ++i) {
    uint8_t* e = &file[directory + 2 + 12 * size_t(i)];
    const int tag = e[0] | e[1] << 8;
    if (tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH) {
      // Both entries become a LONG with count 1 and the value 0xEA60 = 60000, as the comment above
      // states.
      e[2] = 4;  // LONG
      e[4] = 1;
      e[8] = 0x60;
      e[9] = 0xEA;
      e[10] = e[11] = 0;
    }
  }
  TTiffGraphic g;
  // The 32 stored bytes cannot fill 60000 x 60000 pixels, and the failed load leaves the picture
  // empty.
  EXPECT_EQ(ThrownMessage([&] { Load(g, file); }), "ETiffError Image data too short for its size");
  EXPECT_TRUE(g.GetEmpty());
}

TEST(TiffRead, RowsTheFileCannotGiveAreBlackAlsoInReusedMemory) {
  // Four one-row strips; the last strip's offset is moved past the end of the file. The picture object has
  // read the intact file before and its memory was then filled with 0xFF: the second read reuses that
  // memory, so every byte must come from the file or be cleared (padding included, 3-pixel rows).
  struct Case {
    const char* Name;
    uint16_t Samples, Photometric, Compression;
  };
  const Case cases[] = {{"RGB, uncompressed", 3, PHOTOMETRIC_RGB, COMPRESSION_NONE},
                        {"RGB, Deflate", 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE},
                        {"gray, uncompressed", 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE}};
  for (const Case& c : cases) {
    TPage p;
    p.Width = 3;
    p.Samples = c.Samples;
    p.Photometric = c.Photometric;
    p.Compression = c.Compression;
    p.RowsPerStrip = 1;
    // 3 pixels x Samples x 4 rows, for example 36 bytes for RGB; with one row per strip this makes
    // four strips.
    p.Rows = Pattern(size_t(3 * c.Samples * 4), 5);
    const auto intact = LibTiffFile({p});
    std::vector<uint8_t> offsets;
    {
      // libtiff reports each strip's file offset, and the four little-endian offsets are joined
      // into one byte pattern so the offset array can be found in the file.
      TCheckFile check(intact);
      ASSERT_EQ(TIFFNumberOfStrips(check.Tif), 4u) << c.Name;
      for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t offset = uint32_t(TIFFGetStrileOffset(check.Tif, i));
        offsets.insert(offsets.end(),
                       {uint8_t(offset), uint8_t(offset >> 8), uint8_t(offset >> 16), uint8_t(offset >> 24)});
      }
    }
    auto damaged = intact;
    // The four offsets lie next to each other in the file, so at[12] to at[15] are the bytes of
    // the fourth offset.
    const auto at = std::search(damaged.begin(), damaged.end(), offsets.begin(), offsets.end());
    ASSERT_NE(at, damaged.end()) << c.Name;
    // The fourth offset becomes 0x0FF0F0F0, far beyond the end of these small files, so row 3
    // cannot be read.
    at[12] = at[13] = at[14] = 0xF0;
    at[15] = 0x0F;

    TTiffGraphic g;
    Load(g, intact);
    // The expected bytes are those of the intact load with row 3 cleared over its whole stride, so
    // the padding of the 3-pixel rows counts too.
    std::vector<uint8_t> expected(g.GetBits(), g.GetBits() + g.GetImageSize());
    std::fill_n(expected.begin() + (g.ScanLine(3) - g.GetBits()), g.GetStride(), 0);
    const uint8_t* memory = g.GetBits();
    // Filling with 0xFF makes any byte that the damaged load leaves untouched show up in the
    // comparison.
    std::memset(g.GetBits(), 0xFF, g.GetImageSize());
    Load(g, damaged);
    // The same buffer address shows that the memory was reused and not allocated again, which is
    // what gives the 0xFF check its point.
    EXPECT_EQ(g.GetBits(), memory) << c.Name;
    EXPECT_EQ(std::vector<uint8_t>(g.GetBits(), g.GetBits() + g.GetImageSize()), expected) << c.Name;
  }
}

TEST(TiffRead, ReadStoppedByAnExceptionLeavesNothingOfThePreviousPicture) {
  TPage p;
  p.Width = 30;
  p.Height = 20;
  p.Samples = 3;
  p.Photometric = PHOTOMETRIC_RGB;
  p.RowsPerStrip = 1;
  p.Rows = Pattern(30 * 3 * 20, 3);
  const auto intact = LibTiffFile({p});
  // The same file with a compression the reader does not know, found once the picture is made.
  auto unknown = intact;
  // The same directory walk as in the previous test, here rewriting the low two bytes of the
  // compression value to 0xEA60 = 60000.
  const uint32_t directory = unknown[4] | unknown[5] << 8 | unknown[6] << 16 | uint32_t(unknown[7]) << 24;
  const int entries = unknown[directory] | unknown[directory + 1] << 8;
  for (int i = 0; i < entries; ++i) {
    uint8_t* e = &unknown[directory + 2 + 12 * size_t(i)];
    if ((e[0] | e[1] << 8) == TIFFTAG_COMPRESSION) {
      e[8] = 0x60;
      e[9] = 0xEA;  // 60000
    }
  }
  struct Case {
    const char* Name;
    const std::vector<uint8_t>* File;
    bool StopHalfway;
    std::string Error;
  };
  const Case cases[] = {
      {"unknown compression", &unknown, false, "ETiffError Unsupported compression tag, 60000"},
      {"progress handler stops the read", &intact, true, "stopped"}};
  for (const Case& c : cases) {
    TTiffGraphic g;
    // Each case first loads the intact 30 x 20 picture and fills it with 0xFF, so the failing load
    // reuses memory full of non-zero bytes.
    Load(g, intact);
    std::memset(g.GetBits(), 0xFF, g.GetImageSize());
    // The handler throws once half the read is reported done, stopping a load of one-row strips
    // midway.
    g.OnProgress = [&](TObject*, int Percent) {
      if (c.StopHalfway && Percent >= 50) throw EAbort("stopped");
    };
    EXPECT_EQ(ThrownMessage([&] { Load(g, *c.File); }), c.Error) << c.Name;
    // The picture keeps its 20 rows. Row 19, which neither failing read reaches, must be all zero
    // and not the 0xFF fill.
    ASSERT_EQ(g.GetHeight(), 20) << c.Name;
    const uint8_t* last = g.ScanLine(19);
    EXPECT_EQ(std::count(last, last + g.GetStride(), 0), g.GetStride()) << c.Name;
  }
}

TEST(TiffRead, GarbageAndHeaders) {
  TMemoryStream s;
  // This header passes the probe yet fails to open in libtiff, so the probe looks no further than
  // the header bytes.
  SetBytes(s, {'I', 'I', '*', 0, 0xFF, 0xFF, 0xFF, 0x7F});
  TTiffGraphic g;
  EXPECT_TRUE(g.CanLoadFromStream(&s));
  EXPECT_EQ(ThrownMessage([&] { g.LoadPage(&s, 1); }), "ETiffError TIFFOpen");
  // Big-endian needs 0 then '*', and little-endian needs '*' then 0. Swapping them, or giving a
  // two-byte stream, is refused.
  SetBytes(s, {'M', 'M', 0, '*'});
  EXPECT_TRUE(g.CanLoadFromStream(&s));
  SetBytes(s, {'M', 'M', '*', 0});
  EXPECT_FALSE(g.CanLoadFromStream(&s));
  SetBytes(s, {'I', 'I'});
  EXPECT_FALSE(g.CanLoadFromStream(&s));
  // Even the failed probe of a two-byte stream leaves the position at 0.
  EXPECT_EQ(s.GetPosition(), 0);
}

TEST(TiffWrite, CompressionMustSuitTheImageFormat) {
  TTiffGraphic g;
  g.NewImage(4, 4, ifGray16, nullptr, 0, 0);
  // A new picture takes a default compression from its format: PackBits for 16 grays and Group 4
  // for black and white, as the second NewImage shows.
  EXPECT_EQ(g.GetCompression(), tcPackbits);
  EXPECT_EQ(ThrownMessage([&] { g.SetCompression(tcCcittGroup4); }),
            "CCITT Group 4 compression not supported with 16 shades of gray images");
  EXPECT_EQ(ThrownMessage([&] { g.SetCompression(tcJpeg); }),
            "JPEG compression not supported with 16 shades of gray images");
  g.NewImage(4, 4, ifBlackWhite, nullptr, 0, 0);
  EXPECT_EQ(g.GetCompression(), tcCcittGroup4);
  // Group 3 2D for a bilevel picture and JPEG for true colour must be accepted without throwing.
  g.SetCompression(tcCcittGroup3_2D);
  g.NewImage(4, 4, ifTrueColor, nullptr, 0, 0);
  g.SetCompression(tcJpeg);
  EXPECT_EQ(TiffCompressionName(tcCcittGroup3_1D), "CCITT Group 3, 1D");
}

struct RoundTripCase {
  TImageFormat format;
  TTiffCompression compression;
};

class TiffRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(TiffRoundTrip, LosslessWriteReadIsExact) {
  const auto c = GetParam();
  // A copy of the default 256-colour palette with entry 7 changed, so the round trip must carry
  // the file's own palette and not fall back to the default.
  TLogPalette palette = *DefaultPalette(ifColor256);
  palette.palPalEntry[7] = TPaletteEntry{255, 1, 128, 0};
  TTiffGraphic g;
  // The 150 given here is read back as GetXDpi.
  g.NewImage(37, 13, c.format, c.format == ifColor256 ? &palette : nullptr, 150, 0);
  Paint(g);
  g.SetCompression(c.compression);
  // Five rows per strip split the 13 rows into three strips, the last holding 3 rows, and this
  // value must come back on reading.
  g.RowsPerStrip = 5;
  TMemoryStream out;
  g.SaveToStream(&out);
  TTiffGraphic back;
  Load(back, Bytes(out));
  EXPECT_EQ(back.GetImageFormat(), c.format);
  EXPECT_EQ(back.GetCompression(), c.compression);
  EXPECT_EQ(back.RowsPerStrip, 5);
  EXPECT_EQ(back.GetXDpi(), 150);
  std::string where;
  EXPECT_TRUE(SamePixels(g, back, &where)) << where;
  if (c.format == ifColor256) {
    EXPECT_EQ(back.GetLogPalette().palPalEntry[7].peRed, 255);
    EXPECT_EQ(back.GetLogPalette().palPalEntry[7].peBlue, 128);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TiffRoundTrip,
    testing::Values(RoundTripCase{ifBlackWhite, tcNone}, RoundTripCase{ifBlackWhite, tcPackbits},
                    RoundTripCase{ifBlackWhite, tcCcittGroup3_1D},
                    RoundTripCase{ifBlackWhite, tcCcittGroup3_2D}, RoundTripCase{ifBlackWhite, tcCcittGroup4},
                    RoundTripCase{ifBlackWhite, tcZLib}, RoundTripCase{ifGray16, tcPackbits},
                    RoundTripCase{ifGray256, tcZLib}, RoundTripCase{ifColor16, tcNone},
                    RoundTripCase{ifColor256, tcPackbits}, RoundTripCase{ifTrueColor, tcNone},
                    RoundTripCase{ifTrueColor, tcZLib}),
    [](const testing::TestParamInfo<RoundTripCase>& i) {
      // Names are f<format>c<compression> built from the enum values, because gtest needs
      // identifier characters.
      return "f" + std::to_string(i.param.format) + "c" + std::to_string(i.param.compression);
    });

TEST(TiffWrite, PaletteIsWrittenTimes257) {
  TLogPalette palette = *DefaultPalette(ifColor16);
  palette.palPalEntry[2] = TPaletteEntry{255, 128, 1, 0};
  TTiffGraphic g;
  g.NewImage(3, 3, ifColor16, &palette, 0, 0);
  TMemoryStream out;
  g.SaveToStream(&out);
  TCheckFile check(Bytes(out));
  uint16_t *r = nullptr, *gr = nullptr, *b = nullptr;
  ASSERT_TRUE(TIFFGetField(check.Tif, TIFFTAG_COLORMAP, &r, &gr, &b));
  // 8-bit entries are multiplied by 257 to 16 bits: 255 becomes 65535, 128 becomes 32896 and 1
  // becomes 257.
  EXPECT_EQ(r[2], 65535);
  EXPECT_EQ(gr[2], 128 * 257);
  EXPECT_EQ(b[2], 257);
}

TEST(TiffWrite, JpegCompressionAndQualityZeroMeans75) {
  TTiffGraphic g;
  g.NewImage(40, 24, ifTrueColor, nullptr, 0, 0);
  Paint(g);
  // A fixed DateTime makes the saved bytes depend only on the quality, so two saves can be
  // compared byte for byte.
  g.DateTime = "2026:01:01 00:00:00";
  g.SetCompression(tcJpeg);
  TMemoryStream zero, seventyFive, low;
  g.SaveToStream(&zero);
  g.JpegQuality = 75;
  g.SaveToStream(&seventyFive);
  g.JpegQuality = 10;
  g.SaveToStream(&low);
  // Quality 0 must give exactly the file that quality 75 gives.
  EXPECT_EQ(Bytes(zero), Bytes(seventyFive));
  EXPECT_LT(low.GetSize(), seventyFive.GetSize());
  TTiffGraphic back;
  Load(back, Bytes(zero));
  EXPECT_EQ(back.GetCompression(), tcJpeg);
  // A page written with JPEG compression reads back with 8 rows per strip.
  EXPECT_EQ(back.RowsPerStrip, 8);
  // Because JPEG is lossy, only red is compared, within 40.
  EXPECT_NEAR(int(back.GetPixel(5, 5) >> 16), int(g.GetPixel(5, 5) >> 16), 40);
}

TEST(TiffWrite, TagsSoftwareAndDateTime) {
  TTiffGraphic g;
  g.NewImage(2, 2, ifGray256, nullptr, 0, 0);
  g.Artist = "Dr. Ortiz";
  // Which of these user tags reach the file is checked after reloading below: tag 1's text comes
  // back, and tag 3's does not.
  g.UserTags(1).Value = "first user tag";
  g.UserTags(20).Save = true;
  g.UserTags(20).Value = "";
  g.UserTags(3).Value = "not saved";
  TMemoryStream out;
  g.SaveToStream(&out);
  TCheckFile check(Bytes(out));
  const char* text = nullptr;
  // The writer stamps its own Software text and a DateTime in TIFF's fixed "dddd:dd:dd dd:dd:dd"
  // form, checked by shape because the time varies.
  ASSERT_TRUE(TIFFGetField(check.Tif, TIFFTAG_SOFTWARE, &text));
  EXPECT_STREQ(text, "Pavlix Library");
  ASSERT_TRUE(TIFFGetField(check.Tif, TIFFTAG_DATETIME, &text));
  const std::string stamp = text;
  const std::string shape = "dddd:dd:dd dd:dd:dd";
  ASSERT_EQ(stamp.size(), shape.size()) << stamp;
  for (size_t i = 0; i < shape.size(); ++i)
    EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(uint8_t(stamp[i])) != 0 : stamp[i] == shape[i]) << stamp;

  TTiffGraphic back;
  // Values set before the load must not survive it: tag 3, asked for but absent from the file, and
  // tag 2 both end up empty.
  back.UserTags(20).Load = true;
  back.UserTags(3).Load = true;
  back.UserTags(3).Value = "stale";
  back.UserTags(2).Value = "cleared";
  Load(back, Bytes(out));
  EXPECT_EQ(back.Artist, "Dr. Ortiz");
  EXPECT_EQ(back.Software, "Pavlix Library");
  EXPECT_EQ(back.UserTags(1).Value, "first user tag");
  EXPECT_EQ(back.UserTags(3).Value, "");
  EXPECT_EQ(back.UserTags(2).Value, "");
  EXPECT_EQ(back.DocumentName, "");
}

TEST(TiffWrite, AppendAddsADirectoryWithItsOwnTags) {
  TTiffGraphic a, b;
  a.NewImage(5, 4, ifGray256, nullptr, 0, 0);
  Paint(a);
  a.UserTags(1).Value = "page one";
  b.NewImage(9, 2, ifTrueColor, nullptr, 0, 0);
  Paint(b);
  b.UserTags(1).Value = "page two";
  TMemoryStream file;
  a.AppendToStream(&file);  // an empty stream gets a plain save
  b.AppendToStream(&file);
  TTiffGraphic probe;
  file.SetPosition(0);
  // Appending adds a second directory, and each page keeps its own pixels and its own user tag 1.
  EXPECT_EQ(probe.ReadPageCount(&file), 2);
  TTiffGraphic first, second;
  Load(first, Bytes(file), 1);
  Load(second, Bytes(file), 2);
  EXPECT_TRUE(SamePixels(a, first));
  EXPECT_TRUE(SamePixels(b, second));
  EXPECT_EQ(first.UserTags(1).Value, "page one");
  EXPECT_EQ(second.UserTags(1).Value, "page two");
}

// A page appended through a file stream to files that libtiff wrote in either byte order and as BigTIFF
// (whose header is read in two pieces, the second where the first left the position): libtiff and our reader
// find both pages.
TEST(TiffWrite, AppendToFilesOfEveryByteOrderAndBigTiff) {
  // An 8 x 4 gray libtiff page, followed by an appended 9 x 5 true-colour page.
  TPage p;
  p.Rows = Pattern(size_t(p.Width) * p.Height, 3);
  TTiffGraphic page;
  page.NewImage(9, 5, ifTrueColor, nullptr, 0, 0);
  Paint(page);
  // In libtiff's mode letters, l and b choose little- or big-endian and 8 chooses BigTIFF, giving
  // classic TIFF and BigTIFF in both byte orders.
  for (const char* mode : {"wl", "wb", "w8", "wb8"}) {
    const std::vector<uint8_t> original = LibTiffFile({p}, mode);
    TTiffGraphic first;
    Load(first, original, 1);
    TempFolder dir;
    const std::string path =
        dir.Write("pages.tif", std::string(reinterpret_cast<const char*>(original.data()), original.size()));
    {
      // The file stream closes at the end of this block, before libtiff and the reader reopen the
      // file.
      TFileStream f(path, fmOpenReadWrite);
      // ThrownMessageOr gives "appended" when nothing is thrown, so any error text fails the check
      // and is reported with the mode.
      EXPECT_EQ(ThrownMessageOr("appended",
                                [&] {
                                  page.AppendToStream(&f);
                                  f.Flush();
                                }),
                "appended")
          << mode;
    }
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr) << mode;
    // libtiff must follow the directory chain to two directories in the file's own byte order and
    // format.
    EXPECT_EQ(TIFFNumberOfDirectories(tif), 2u) << mode;
    TIFFClose(tif);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> appended((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    TTiffGraphic back1, back2;
    Load(back1, appended, 1);
    Load(back2, appended, 2);
    EXPECT_TRUE(SamePixels(first, back1)) << mode;
    EXPECT_TRUE(SamePixels(page, back2)) << mode;
  }
}

// Raises at its FailAt-th call of Write, Seek or GetSize (none when 0), and counts the calls after it, or
// after the write was stopped from outside (Stopped).
class TStreamThatFails : public TMemoryStream {
 public:
  explicit TStreamThatFails(int FailAt) : FFailAt(FailAt) {}
  // Write, Seek and GetSize each count as one call before passing through to the memory stream, so
  // FailAt numbers all three together.
  int64_t Write(const void* Buffer, int64_t Count) override {
    Call();
    return TMemoryStream::Write(Buffer, Count);
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    Call();
    return TMemoryStream::Seek(Offset, Origin);
  }
  int64_t GetSize() override {
    Call();
    return TMemoryStream::GetSize();
  }
  // Marks the stream stopped from outside, so every later call counts as one after the failure.
  void Stopped() { FStopped = true; }
  int Calls = 0;
  int CallsAfterTheFailure = 0;

 private:
  // Counts the call and, once stopped, counts it as late. The FailAt-th call sets the stopped flag
  // and throws, so the failing call itself is not counted as late.
  void Call() {
    ++Calls;
    if (FStopped) ++CallsAfterTheFailure;
    if (Calls == FFailAt) {
      FStopped = true;
      throw EWriteError("the disk is gone");
    }
  }
  int FFailAt;
  bool FStopped = false;
};

// Whichever call of the stream fails, the library's failure code does not hide it: the write raises the
// stream's own error. A save touches the stream no more, also when its progress handler stopped it (a write
// after a seek that failed would land elsewhere, and the handle must not write what it still holds when it
// goes). An append that fails either way leaves the stream exactly as it was: what it added is cut off, and
// the link to the new page, once written, is put back.
TEST(TiffWrite, AStreamThatFailsStopsTheWriteWithItsError) {
  TTiffGraphic first, second;
  first.NewImage(12, 9, ifTrueColor, nullptr, 0, 0);
  Paint(first);
  second.NewImage(20, 7, ifGray256, nullptr, 0, 0);
  Paint(second);
  // One saved page, used as the existing file for the append case.
  TMemoryStream onePage;
  first.SaveToStream(&onePage);
  const std::vector<uint8_t> original = Bytes(onePage);
  struct TCase {
    const char* Name;
    std::function<void(TStream&)> Prepare;
    std::function<void(TStream&)> Write;
  };
  // Save writes into an empty stream. Append first writes the one-page file, then appends the
  // second picture to it.
  const TCase cases[] = {
      {"save", [](TStream&) {}, [&](TStream& S) { second.SaveToStream(&S); }},
      {"append", [&](TStream& S) { S.WriteBuffer(original.data(), int64_t(original.size())); },
       [&](TStream& S) { second.AppendToStream(&S); }},
  };
  // After a failure, a save must make no more calls on the stream, and an append must leave
  // exactly the original bytes.
  auto check = [&](const TCase& C, TStreamThatFails& S, const std::string& Error, const std::string& What) {
    EXPECT_EQ(ThrownMessageOr("saved", [&] { C.Write(S); }), Error) << What;
    if (std::string(C.Name) == "save")
      EXPECT_EQ(S.CallsAfterTheFailure, 0) << What;
    else
      EXPECT_TRUE(Bytes(S) == original) << What;
  };
  for (const TCase& c : cases) {
    // A dry run that never fails counts the stream calls and progress reports the write makes
    // after Prepare, so that each call and each report can then be made to fail in turn.
    TStreamThatFails dry(0);
    c.Prepare(dry);
    const int before = dry.Calls;
    int reports = 0;
    second.OnProgress = [&](TObject*, int) { ++reports; };
    c.Write(dry);
    // More than three calls and reports are required so that the loops below test failures in
    // several places.
    ASSERT_GT(dry.Calls - before, 3) << c.Name;
    ASSERT_GT(reports, 3) << c.Name;
    second.OnProgress = nullptr;
    // failAt starts after Prepare's own calls, because they go through the same counter; if
    // Prepare made 1 call, failures start at call 2.
    for (int failAt = before + 1; failAt <= dry.Calls; ++failAt) {
      TStreamThatFails s(failAt);
      c.Prepare(s);
      check(c, s, "the disk is gone", std::string(c.Name) + ", call " + std::to_string(failAt));
    }
    for (int stopAt = 1; stopAt <= reports; ++stopAt) {
      TStreamThatFails s(0);
      c.Prepare(s);
      int report = 0;
      // The handler marks the stream stopped before it throws, so any stream call the write makes
      // after that report is counted as late.
      second.OnProgress = [&](TObject*, int) {
        if (++report != stopAt) return;
        s.Stopped();
        throw Exception("stopped");
      };
      check(c, s, "stopped", std::string(c.Name) + ", stopped at progress report " + std::to_string(stopAt));
      second.OnProgress = nullptr;
    }
  }
}

TEST(TiffWrite, StreamsNotAtTheStart) {
  TTiffGraphic g;
  g.NewImage(6, 3, ifColor16, nullptr, 0, 0);
  Paint(g);
  TMemoryStream s;
  // Six bytes come before the picture; reading from position 6 must find a complete TIFF, so the
  // writer places its data relative to where it started.
  s.WriteBuffer("prefix", 6);
  g.SaveToStream(&s);
  s.SetPosition(6);
  TTiffGraphic back;
  back.LoadPage(&s, 1);
  EXPECT_TRUE(SamePixels(g, back));
}

}  // namespace
