/*
 * Tests how the JPEG graphic reads, refuses and writes JPEG data, using libjpeg-turbo both to make
 * input files and to check the headers of saved files. LibJpegFile turns a TFixture (size, colour
 * space, JFIF or APP1 header, density, progressive mode and a per-pixel Fill callback) into an
 * in-memory JPEG. Each test loads those bytes through a memory stream into a TJpegGraphic and
 * checks its format, pixels, DPI or thrown message. The two stream subclasses cut reading or
 * writing off after a fixed byte count, so that failures inside the decoder and encoder can be
 * provoked.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FormatsTestSupport.h"
#include "ThrownMessage.h"
#include "VemJpgGr.h"

using formats_test::Bytes;
using formats_test::SetBytes;

namespace {

// Inputs to LibJpegFile; Fill must be set, since it is called for every pixel and gets Components
// bytes to write.
struct TFixture {
  int Width = 32, Height = 16, Components = 3;
  J_COLOR_SPACE Space = JCS_RGB;
  bool Progressive = false;
  bool Jfif = true;
  uint8_t DensityUnit = 0;
  uint16_t Density = 1;
  // Receives the column, the row being written and the first byte of that pixel in the row buffer.
  std::function<void(int X, int Y, uint8_t* Pixel)> Fill;
};

// A JPEG file written by libjpeg-turbo itself.
std::vector<uint8_t> LibJpegFile(const TFixture& F) {
  // Errors go to libjpeg's standard handler, which exits the process rather than throwing, so
  // fixtures must be valid for libjpeg.
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows buffer itself; it is copied out and released with free after
  // compression finishes.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(F.Width);
  info.image_height = JDIMENSION(F.Height);
  info.input_components = F.Components;
  info.in_color_space = F.Space;
  // Defaults must be set after the colour space and before the overrides below, because
  // jpeg_set_defaults resets quality, JFIF and density fields.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  info.write_JFIF_header = F.Jfif ? TRUE : FALSE;
  info.density_unit = F.DensityUnit;
  info.X_density = F.Density;
  info.Y_density = F.Density;
  if (F.Progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  // Without JFIF the file starts with an APP1 marker instead, written right after start_compress
  // so it precedes the frame header.
  if (!F.Jfif) {
    static const char exif[] = "Exif\0\0MM";
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif), sizeof exif);
  }
  std::vector<uint8_t> row(size_t(F.Width * F.Components));
  // Rows are filled and written one at a time; next_scanline gives the Y passed to Fill.
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < F.Width; ++x) F.Fill(x, int(info.next_scanline), &row[size_t(x * F.Components)]);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

// Left half red, right half blue; the gray fixture a ramp of 8-pixel blocks.
void RedBlue(int X, int, uint8_t* P) {
  // Columns 0 to 15 get pure red, 16 to 31 pure blue, with green always zero.
  P[0] = X < 16 ? 255 : 0;
  P[1] = 0;
  P[2] = X < 16 ? 0 : 255;
}

// Loads page 1 of File; any error thrown by the graphic passes through to the caller.
void Load(TJpegGraphic& G, const std::vector<uint8_t>& File) {
  TMemoryStream s;
  SetBytes(s, File);
  G.LoadPage(&s, 1);
}

// GetPixel packs red in the high byte and blue in the low one; column 4 lies in the red half and
// column 28 in the blue half, with about 15 levels allowed for JPEG loss.
bool IsRedLeftBlueRight(const TDibGraphic& G) {
  const uint32_t left = G.GetPixel(4, 4), right = G.GetPixel(28, 4);
  return (left >> 16) > 240 && (left & 0xFF) < 15 && (right >> 16) < 15 && (right & 0xFF) > 240;
}

TEST(JpegRead, GrayColourAndProgressive) {
  TFixture gray;
  gray.Components = 1;
  gray.Space = JCS_GRAYSCALE;
  // Eight-pixel blocks step by 60: column 3 is in block 0 (value 0), column 28 in block 3 (value
  // 180).
  gray.Fill = [](int X, int, uint8_t* P) { P[0] = uint8_t(X / 8 * 60); };
  TJpegGraphic g;
  Load(g, LibJpegFile(gray));
  EXPECT_EQ(g.GetImageFormat(), ifGray256);
  EXPECT_NEAR(g.GetPixelIndex(3, 3), 0, 2);
  EXPECT_NEAR(g.GetPixelIndex(28, 3), 180, 2);

  TFixture colour;
  colour.Fill = RedBlue;
  TJpegGraphic c;
  Load(c, LibJpegFile(colour));
  EXPECT_EQ(c.GetImageFormat(), ifTrueColor);
  EXPECT_TRUE(IsRedLeftBlueRight(c));

  colour.Progressive = true;
  TJpegGraphic p;
  Load(p, LibJpegFile(colour));
  EXPECT_TRUE(IsRedLeftBlueRight(p));
}

// A progressive file is buffered whole by the library once decompression starts; a picture above the
// graphic's limit is refused from its header, before the scans are read (the stream stays near its start),
// whether the file's own size or a patched frame header declares it.
TEST(JpegRead, PictureAboveTheLimitIsRefusedFromTheHeaderBeforeTheScans) {
  TFixture noisy;
  noisy.Width = 300;
  noisy.Height = 200;
  noisy.Progressive = true;
  // Noise makes the file compress poorly, so it is far larger than the 8192-byte bound checked
  // after a refusal.
  noisy.Fill = [](int X, int Y, uint8_t* P) {
    const uint32_t v = uint32_t(X * 2654435761u) ^ uint32_t(Y * 40503u);
    P[0] = uint8_t(v >> 3);
    P[1] = uint8_t(v >> 11);
    P[2] = uint8_t(v >> 19);
  };
  std::vector<uint8_t> file = LibJpegFile(noisy);
  ASSERT_GT(file.size(), size_t(40000));
  struct Case {
    int64_t limit;
    uint16_t width, height;  // written into the frame header; 0: as made
    const char* error;
  };
  // The first case sets the limit one pixel under 300 x 200 and the third exactly at it, so a
  // picture equal to the limit is accepted; the second patches the frame header to 60000 x 60000
  // against the default limit.
  for (const Case c :
       {Case{300 * 200 - 1, 0, 0, "Bitmap size 300 x 200 is too large"},
        Case{TDibGraphic::DefaultPixelLimit, 60000, 60000, "Bitmap size 60000 x 60000 is too large"},
        Case{300 * 200, 0, 0, "(no error)"}}) {
    std::vector<uint8_t> f = file;
    if (c.width) {
      static const uint8_t kProgressiveFrame[] = {0xFF, 0xC2};
      const auto sof =
          std::search(f.begin(), f.end(), std::begin(kProgressiveFrame), std::end(kProgressiveFrame));
      ASSERT_NE(sof, f.end());
      // After the SOF2 marker come a two-byte length and a one-byte precision, so height starts
      // five bytes on, followed by width, both big-endian.
      const size_t at = size_t(sof - f.begin()) + 5;
      f[at] = uint8_t(c.height >> 8), f[at + 1] = uint8_t(c.height);
      f[at + 2] = uint8_t(c.width >> 8), f[at + 3] = uint8_t(c.width);
    }
    TJpegGraphic g;
    g.PixelLimit = c.limit;
    TMemoryStream s;
    SetBytes(s, f);
    EXPECT_EQ(ThrownMessageOr("(no error)", [&] { g.LoadPage(&s, 1); }), c.error) << c.limit;
    if (std::string(c.error) != "(no error)") {
      // The stream position shows how much was read before the refusal; well under the file size
      // means the scans were never touched.
      EXPECT_LE(s.GetPosition(), 8192) << c.limit;
    }
  }
}

TEST(JpegRead, CmykIsRefused) {
  TFixture cmyk;
  cmyk.Components = 4;
  cmyk.Space = JCS_CMYK;
  // libjpeg writes an Adobe marker for CMYK, and JFIF only allows gray or YCbCr, so the fixture
  // uses the APP1 header.
  cmyk.Jfif = false;
  cmyk.Fill = [](int, int, uint8_t* P) { std::memset(P, 100, 4); };
  TJpegGraphic g;
  EXPECT_EQ(ThrownMessageOr("(no error)", [&] { Load(g, LibJpegFile(cmyk)); }),
            "Invalid number of samples, 4");
}

TEST(JpegRead, DensityUnits) {
  struct Case {
    uint8_t unit;
    uint16_t density;
    int dpi;
  };
  // Unit 0 has no physical size and falls back to the screen value; unit 1 is dots per inch; unit
  // 2 is dots per centimetre, so 28 becomes 28 x 2.54 = 71.12, kept as 71.
  for (const Case c : {Case{0, 1, ScreenPixelsPerInch}, Case{1, 300, 300}, Case{2, 28, 71}}) {
    TFixture f;
    f.Fill = RedBlue;
    f.DensityUnit = c.unit;
    f.Density = c.density;
    TJpegGraphic g;
    Load(g, LibJpegFile(f));
    EXPECT_EQ(g.GetXDpi(), c.dpi) << int(c.unit);
    EXPECT_EQ(g.GetYDpi(), c.dpi) << int(c.unit);
  }
}

TEST(JpegRead, SignatureNeedsJfifButLoadReadsExif) {
  TFixture f;
  f.Fill = RedBlue;
  TMemoryStream s;
  SetBytes(s, LibJpegFile(f));
  TJpegGraphic g;
  EXPECT_TRUE(g.CanLoadFromStream(&s));
  // The signature check must put the stream back where it found it.
  EXPECT_EQ(s.GetPosition(), 0);
  f.Jfif = false;
  const auto exif = LibJpegFile(f);
  // Byte 3 is the code of the first marker after the start of image; APP1 there means no JFIF APP0
  // precedes it.
  ASSERT_EQ(exif[3], 0xE1);
  SetBytes(s, exif);
  // The same graphic object is reused: the check refuses the file, but LoadPage still decodes it.
  EXPECT_FALSE(g.CanLoadFromStream(&s));
  g.LoadPage(&s, 1);
  EXPECT_TRUE(IsRedLeftBlueRight(g));
}

TEST(JpegRead, DamagedInput) {
  TJpegGraphic g;
  // Empty input and non-JPEG bytes both end in the decoder error, reported with the same message.
  EXPECT_EQ(ThrownMessageOr("(no error)", [&] { Load(g, {}); }),
            "C RTL exit called(May be a jpeg decompress/compress error)");
  EXPECT_EQ(ThrownMessageOr("(no error)",
                            [&] {
                              Load(g, {'B', 'M', 1, 2, 3});
                            }),
            "C RTL exit called(May be a jpeg decompress/compress error)");
  // A file cut short is completed with an end marker: it loads, its size intact.
  TFixture f;
  f.Width = 64;
  f.Height = 64;
  f.Fill = [](int X, int Y, uint8_t* P) {
    for (int i = 0; i < 3; ++i) P[i] = uint8_t((X * 131 + Y * 71 + i * 29) * 2654435761u >> 24);
  };
  auto file = LibJpegFile(f);
  // Half of a 64 x 64 file keeps the whole frame header, so the declared height survives even
  // though the later scans are gone.
  file.resize(file.size() / 2);
  Load(g, file);
  EXPECT_EQ(g.GetHeight(), 64);
}

// Gives a fixed number of bytes, then fails.
class TFailingStream : public TMemoryStream {
 public:
  explicit TFailingStream(int64_t Limit) : FLimit(Limit) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    // Reads are trimmed to end exactly at FLimit; only a read that starts at or past it throws.
    if (GetPosition() >= FLimit) throw EReadError("Stream read error");
    return TMemoryStream::Read(Buffer, std::min(Count, FLimit - GetPosition()));
  }

 private:
  int64_t FLimit;
};

TEST(JpegRead, ReadStoppedHalfwayLeavesTheRowsNotDecodedBlack) {
  // The picture object read the whole file before and its memory was filled with 0xFF since: the failed
  // read reuses that memory, and what it did not decode must not show the earlier bytes.
  TFixture f;
  f.Width = 40;
  f.Height = 200;
  f.Fill = [](int X, int Y, uint8_t* P) {
    for (int i = 0; i < 3; ++i) P[i] = uint8_t((X * 131 + Y * 71 + i * 29) * 2654435761u >> 24);
  };
  const auto file = LibJpegFile(f);
  TJpegGraphic g;
  // A first full load leaves a picture of the right size whose memory the failed load will reuse.
  Load(g, file);
  std::memset(g.GetBits(), 0xFF, g.GetImageSize());
  // The stream fails halfway through the file, after the early rows are decoded.
  TFailingStream s(int64_t(file.size() / 2));
  SetBytes(s, file);
  EXPECT_EQ(ThrownMessageOr("(no error)", [&] { g.LoadPage(&s, 1); }),
            "C RTL exit called(May be a jpeg decompress/compress error)");
  ASSERT_EQ(g.GetHeight(), 200);
  // Row 0 was decoded from noise, so its first byte differs from the 0xFF written over the memory.
  EXPECT_NE(g.ScanLine(0)[0], 0xFF);  // decoded before the failure
  const uint8_t* last = g.ScanLine(199);
  EXPECT_EQ(std::count(last, last + g.GetStride(), 0), g.GetStride());
  // The same when a progress handler stops the read.
  std::memset(g.GetBits(), 0xFF, g.GetImageSize());
  g.OnProgress = [](TObject*, int Percent) {
    // Throwing from the handler aborts the load, and the message reaches the caller unchanged.
    if (Percent >= 50) throw EAbort("stopped");
  };
  EXPECT_EQ(ThrownMessageOr("(no error)", [&] { Load(g, file); }), "stopped");
  last = g.ScanLine(199);
  EXPECT_EQ(std::count(last, last + g.GetStride(), 0), g.GetStride());
}

// Accepts a fixed number of bytes, then none.
class TShortStream : public TMemoryStream {
 public:
  explicit TShortStream(int64_t Limit) : FLimit(Limit) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t n = std::min(Count, FLimit - GetSize());
    return n > 0 ? TMemoryStream::Write(Buffer, n) : 0;
  }

 private:
  int64_t FLimit;
};

TEST(JpegWrite, RoundTripsKeepRedAndBlueInPlace) {
  TFixture f;
  f.Fill = RedBlue;
  TJpegGraphic source;
  Load(source, LibJpegFile(f));
  for (bool progressive : {false, true}) {
    TJpegGraphic g;
    g.Assign(&source);
    g.Progressive = progressive;
    // Optimized Huffman coding is tried only for the baseline file, so both encoder paths are
    // covered.
    g.OptimizeCoding = !progressive;
    g.SetXDpi(200);
    TMemoryStream out;
    g.SaveToStream(&out);
    TJpegGraphic back;
    Load(back, Bytes(out));
    EXPECT_TRUE(IsRedLeftBlueRight(back)) << progressive;
    // Setting the X DPI is enough for the saved file to carry 200 back.
    EXPECT_EQ(back.GetXDpi(), 200);
    // The file says what was asked of it.
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    const auto bytes = Bytes(out);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    // Only the header is read, which is enough for the progressive flag and the density unit.
    jpeg_read_header(&info, TRUE);
    EXPECT_EQ(bool(info.progressive_mode), progressive);
    // The writer records DPI in dots per inch, which is density unit 1.
    EXPECT_EQ(info.density_unit, 1);
    jpeg_destroy_decompress(&info);
  }
}

TEST(JpegWrite, GrayRoundTripAndQuality) {
  TJpegGraphic g;
  g.NewImage(64, 32, ifGray256, nullptr, 0, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) g.SetPixelIndex(x, y, (x * 4 + y * 2) & 0xFF);
  TMemoryStream high, low;
  g.SaveToStream(&high);
  g.Quality = 20;
  g.SaveToStream(&low);
  // Quality 20 must compress more than the quality in place for the first save.
  EXPECT_LT(low.GetSize(), high.GetSize());
  TJpegGraphic back;
  Load(back, Bytes(high));
  EXPECT_EQ(back.GetImageFormat(), ifGray256);
  // Pixel (20, 10) holds 20*4 + 10*2 = 100; lossy coding may move it by up to 6.
  EXPECT_NEAR(back.GetPixelIndex(20, 10), (20 * 4 + 10 * 2) & 0xFF, 6);
}

TEST(JpegWrite, RefusedFormatsAndShortWrites) {
  TJpegGraphic g;
  g.NewImage(8, 8, ifColor256, nullptr, 0, 0);
  TMemoryStream out;
  // Palette images other than gray are refused before any bytes are written.
  EXPECT_EQ(ThrownMessageOr("(no error)", [&] { g.SaveToStream(&out); }),
            "JPEG image must be gray scale or true color");
  g.NewImage(300, 300, ifTrueColor, nullptr, 0, 0);
  formats_test::Paint(g);
  // A painted 300 x 300 colour picture needs far more than 1000 bytes, so the encoder's output is
  // cut off partway through.
  TShortStream full(1000);
  EXPECT_EQ(ThrownMessageOr("(no error)", [&] { g.SaveToStream(&full); }),
            "C RTL exit called(May be a jpeg decompress/compress error)");
}

}  // namespace
