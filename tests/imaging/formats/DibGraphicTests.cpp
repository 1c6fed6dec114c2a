/*
 * Tests for TDibGraphic and the helpers built on it: row stride and image size per pixel format,
 * palette lookups, bottom-up rows, resolution kept as pixels per metre, copying to and from
 * bitmaps and the clipboard, and paging and animation through a small subclass. They also cover
 * drawing, the negative transform, progress reporting, date formatting with a pattern, and the
 * raster format registry, including keeping readers the program registered first. Each test builds
 * its own graphics. Only TPagedGraphic::Pages and the picture registry are shared between tests,
 * and the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DibGraphic.h"
#include "FormatsTestSupport.h"
#include "ImageTransform.h"
#include "Picture.h"
#include "RasterFormats.h"
#include "SysUtils.h"

using formats_test::Paint;
using formats_test::SamePixels;

namespace {

// One row of the stride table: a format, a width in pixels, and the expected bytes per row for an
// image 3 rows high.
struct StrideCase {
  TImageFormat format;
  int width;
  int stride;
};

TEST(DibGraphic, StrideAndImageSizeFollowBitsPerPixel) {
  // Rows are padded to a multiple of 4 bytes. For example, 33 one-bit pixels need 5 bytes and
  // round up to 8; 9 four-bit pixels need 5 bytes and round to 8; 5 true-color pixels need 15
  // bytes and round to 16; 3 if16Bit pixels need 6 bytes and round to 8.
  const StrideCase cases[] = {{ifBlackWhite, 1, 4}, {ifBlackWhite, 33, 8}, {ifGray16, 9, 8},
                              {ifColor16, 8, 4},    {ifGray256, 5, 8},     {ifColor256, 4, 4},
                              {ifTrueColor, 1, 4},  {ifTrueColor, 5, 16},  {if16Bit, 3, 8}};
  for (const auto& c : cases) {
    TDibGraphic g;
    g.NewImage(c.width, 3, c.format, nullptr, 0, 0);
    EXPECT_EQ(g.GetStride(), c.stride) << ImageFormatName(c.format) << " " << c.width;
    // The image size is stride times the height of 3, and the header's biSizeImage carries the
    // same number.
    EXPECT_EQ(g.GetImageSize(), size_t(c.stride) * 3);
    EXPECT_EQ(g.GetInfoHeader().biSizeImage, uint32_t(c.stride) * 3);
  }
}

TEST(DibGraphic, NewPixelsAreZero) {
  TDibGraphic g;
  g.NewImage(37, 11, ifTrueColor, nullptr, 0, 0);
  // ASSERT stops at the first nonzero byte and reports its index.
  for (size_t i = 0; i < g.GetImageSize(); ++i) ASSERT_EQ(g.GetBits()[i], 0) << i;
}

TEST(DibGraphic, FormatNamesAndInvalidFormat) {
  EXPECT_EQ(ImageFormatName(ifGray16), "16 shades of gray");
  EXPECT_EQ(ImageFormatName(ifTrueColor), "True color");
  EXPECT_EQ(ImageFormatName(if16Bit), "");
  TDibGraphic g;
  try {
    // NewImage rejects this format value with an internal error and leaves the graphic empty, as
    // checked below.
    g.NewImage(2, 2, TImageFormat(9), nullptr, 0, 0);
    FAIL();
  } catch (const EPavlixError& e) {
    EXPECT_STREQ(e.what(), "Internal error: Invalid image format");
  }
  EXPECT_TRUE(g.GetEmpty());
}

TEST(DibGraphic, DefaultPalettes) {
  EXPECT_EQ(DefaultPalette(ifBlackWhite)->palNumEntries, 2);
  // Gray levels step by 255/15 = 17, so entry 15 is 255 and entry 3 is 3*17 = 51.
  EXPECT_EQ(DefaultPalette(ifGray16)->palPalEntry[15].peRed, 255);
  EXPECT_EQ(DefaultPalette(ifGray16)->palPalEntry[3].peGreen, 51);
  const TLogPalette& c256 = *DefaultPalette(ifColor256);
  EXPECT_EQ(c256.palVersion, 0x300);
  EXPECT_EQ(c256.palPalEntry[6].peRed, 170);
  EXPECT_EQ(c256.palPalEntry[6].peGreen, 85);
  EXPECT_EQ(c256.palPalEntry[31].peBlue, 255);
  EXPECT_EQ(c256.palPalEntry[255].peRed, 0);
  // True color has no default palette.
  EXPECT_EQ(DefaultPalette(ifTrueColor), nullptr);
}

TEST(DibGraphic, PixelAccessThroughThePalette) {
  TDibGraphic gray;
  gray.NewImage(4, 4, ifGray256, nullptr, 0, 0);
  gray.SetPixelIndex(2, 1, 10);
  // Index 10 of the default gray palette reads back as the color (10, 10, 10).
  EXPECT_EQ(gray.GetPixel(2, 1), 0x0A0A0Au);

  TDibGraphic c16;
  c16.NewImage(5, 2, ifColor16, nullptr, 0, 0);
  c16.SetPixel(3, 1, 0x800000);  // red 128: nearest is (170, 0, 0), index 4
  // Pixels that were never set keep index 0.
  EXPECT_EQ(c16.GetPixelIndex(3, 1), 4);
  EXPECT_EQ(c16.GetPixelIndex(2, 1), 0);
  // GetPixel returns the palette entry's color, not the color that was set.
  EXPECT_EQ(c16.GetPixel(3, 1), 0xAA0000u);

  TDibGraphic bw;
  bw.NewImage(10, 2, ifBlackWhite, nullptr, 0, 0);
  // Light gray is nearer white than black, so it gets index 1.
  bw.SetPixel(9, 0, 0xF0F0F0);
  EXPECT_EQ(bw.GetPixelIndex(9, 0), 1);
  // Pixel 9 sits in byte 9/8 = 1 at bit 9%8 = 1, counted from the high end: 0x80 >> 1 = 0x40.
  EXPECT_EQ(bw.ScanLine(0)[1], 0x40);

  TDibGraphic rgb;
  rgb.NewImage(2, 2, ifTrueColor, nullptr, 0, 0);
  rgb.SetPixel(1, 0, 0x123456);
  EXPECT_EQ(rgb.ScanLine(0)[3], 0x56);  // blue first
  EXPECT_EQ(rgb.GetPixel(1, 0), 0x123456u);
  // True-color images have no palette, so index access throws.
  EXPECT_THROW(rgb.GetPixelIndex(0, 0), EPavlixError);
  try {
    rgb.SetPixelIndex(0, 0, 1);
  } catch (const EPavlixError& e) {
    EXPECT_STREQ(e.what(), "The image does not have a palette");
  }
  // x = 2 is past the last column of a 2-wide image, and row -1 does not exist; both throw.
  EXPECT_THROW(rgb.GetPixel(2, 0), EPavlixError);
  EXPECT_THROW(rgb.ScanLine(-1), EPavlixError);
}

TEST(DibGraphic, ScanLineCountsRowsFromTheTop) {
  TDibGraphic g;
  g.NewImage(3, 4, ifGray256, nullptr, 0, 0);
  // Rows are stored bottom-up, so top row 0 starts at (height - 1) * stride = 3 * stride, and the
  // last row starts at the buffer's start.
  EXPECT_EQ(g.ScanLine(0), g.GetBits() + 3 * g.GetStride());
  EXPECT_EQ(g.ScanLine(3), g.GetBits());
}

TEST(DibGraphic, NearestPaletteCacheCountsHitsAndMisses) {
  TRgbToPaletteConverter c(DefaultPalette(ifColor16));
  EXPECT_EQ(c.NearestIndex(0xFFFFFF), 15);
  EXPECT_EQ(c.NearestIndex(0xFFFFFF), 15);
  EXPECT_EQ(c.NearestIndex(0x000001), 0);
  // The first 0xFFFFFF is a miss and its repeat a hit; 0x000001 is a second miss.
  EXPECT_EQ(c.GetHits(), 1);
  EXPECT_EQ(c.GetMisses(), 2);
  // A value of the same slot (equal mod 1020) is looked up again, not answered from the slot.
  EXPECT_EQ(c.NearestIndex(0xFFFFFF - 1020), 14);  // (255, 252, 3): yellow
  EXPECT_EQ(c.GetMisses(), 3);
  // Pure blue 170 maps to palette index 1.
  EXPECT_EQ(c.NearestIndex(0x0000AA), 1);
}

TEST(DibGraphic, DimensionsChangeOnlyThroughNewImage) {
  TDibGraphic g;
  try {
    g.SetWidth(3);
    FAIL();
  } catch (const EPavlixError& e) {
    EXPECT_STREQ(e.what(), "Dimensions must be change with the NewImage method");
  }
  EXPECT_THROW(g.SetHeight(3), EPavlixError);
}

TEST(DibGraphic, DpiIsKeptAsPixelsPerMetre) {
  TDibGraphic g;
  g.NewImage(2, 2, ifGray256, nullptr, 300, 0);
  // 300 dpi / 0.0254 m = 11811.02, kept as 11811 pixels per metre. A Y dpi of 0 reads back as
  // ScreenPixelsPerInch.
  EXPECT_EQ(g.GetInfoHeader().biXPelsPerMeter, 11811);
  EXPECT_EQ(g.GetXDpi(), 300);
  EXPECT_EQ(g.GetYDpi(), ScreenPixelsPerInch);
  g.SetYDpi(72);
  // 72 / 0.0254 = 2834.6, stored as 2835.
  EXPECT_EQ(g.GetInfoHeader().biYPelsPerMeter, 2835);
}

TEST(DibGraphic, AssignCopiesImagePaletteAndResolution) {
  TLogPalette palette = *DefaultPalette(ifColor16);
  // Entry 3 is changed so the test can tell a copied palette from a fresh default one.
  palette.palPalEntry[3] = TPaletteEntry{1, 2, 3, 0};
  TDibGraphic a;
  a.NewImage(7, 5, ifColor16, &palette, 200, 150);
  Paint(a);
  a.SetAnimationDelay(55);
  TDibGraphic b;
  b.Assign(&a);
  EXPECT_EQ(b.GetImageFormat(), ifColor16);
  EXPECT_EQ(b.GetLogPalette().palPalEntry[3].peBlue, 3);
  EXPECT_EQ(b.GetXDpi(), 200);
  EXPECT_EQ(b.GetYDpi(), 150);
  EXPECT_EQ(b.GetAnimationDelay(), 55);
  EXPECT_TRUE(SamePixels(a, b));
  // Assigning null empties the target.
  b.Assign(nullptr);
  EXPECT_TRUE(b.GetEmpty());
}

TEST(DibGraphic, AssignToBitmapGivesTwentyFourBitsOfTheSameSize) {
  // Every format, palette-based or not, comes out as a 24-bit bitmap of the same size.
  for (TImageFormat f : {ifBlackWhite, ifGray16, ifColor256, ifTrueColor, if16Bit}) {
    TDibGraphic g;
    g.NewImage(9, 4, f, nullptr, 0, 0);
    Paint(g);
    TBitmap bitmap;
    g.AssignTo(&bitmap);
    ASSERT_EQ(bitmap.GetPixelFormat(), pf24bit);
    ASSERT_EQ(bitmap.GetWidth(), 9);
    ASSERT_EQ(bitmap.GetHeight(), 4);
    // if16Bit is checked for size only; its pixels are not compared.
    if (f == if16Bit) continue;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 9; ++x)
        ASSERT_EQ(bitmap.GetPixelColor32(x, y) & 0xFFFFFF, g.GetPixel(x, y)) << x << "," << y;
  }
}

TEST(DibGraphic, AssignFromBitmapAndClipboard) {
  TBitmap bitmap;
  bitmap.SetSize(6, 3);
  bitmap.GetCanvas().GetBrush().SetColor(RGB(10, 20, 30));
  // The first byte of row y is set to y, so the rows differ and the checked pixel shows which row
  // was copied.
  for (int y = 0; y < 3; ++y) bitmap.GetScanLine(y)[0] = uint8_t(y);
  TDibGraphic g;
  g.Assign(&bitmap);
  EXPECT_EQ(g.GetImageFormat(), ifTrueColor);
  EXPECT_EQ(g.GetWidth(), 6);
  EXPECT_EQ(g.GetPixel(0, 2), bitmap.GetPixelColor32(0, 2) & 0xFFFFFF);

  TDibGraphic bw;
  bw.NewImage(12, 2, ifBlackWhite, nullptr, 0, 0);
  Paint(bw);
  // Round trip through the clipboard: the black-white format and every pixel survive.
  Clipboard().Assign(bw);
  ASSERT_TRUE(Clipboard().HasFormat(CF_BITMAP));
  TDibGraphic back;
  back.Assign(&Clipboard());
  EXPECT_EQ(back.GetImageFormat(), ifBlackWhite);
  EXPECT_TRUE(SamePixels(bw, back));
  try {
    // Clipboard format 3 has no reader, and the message carries the number.
    back.LoadFromClipboardFormat(3, nullptr, nullptr);
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Unknown clipboard format, 3");
  }
}

TEST(DibGraphic, AssignToAnotherClassIsRefused) {
  TDibGraphic g;
  // A TPersistent that is neither a bitmap nor a graphic; AssignTo refuses it, and the message
  // starts with the fixed prefix checked by rfind(..., 0).
  struct TOther : TPersistent {
  } other;
  try {
    g.AssignTo(&other);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot assign a TDibGraphic to a ", 0), 0u) << e.what();
  }
}

// A format whose file holds PageCount pages; page i is an i x 1 gray image of value i.
class TPagedGraphic : public TDibGraphic {
 public:
  // Shared by every instance; tests that change it set it back to 3.
  static inline int Pages = 3;
  std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TPagedGraphic>(); }
  // The stream is ignored, so an empty memory stream is enough for loading.
  int ReadPageCount(TStream*) override { return Pages; }
  void LoadPage(TStream*, int PageIndex) override {
    // Page i is i pixels wide, so GetWidth tells which page is shown.
    NewImage(PageIndex, 1, ifGray256, nullptr, 0, 0);
    for (int x = 0; x < PageIndex; ++x) SetPixelIndex(x, 0, PageIndex);
  }
};

TEST(DibGraphic, PagesAreLoadedShownAndAnimated) {
  TPagedGraphic::Pages = 3;
  TMemoryStream stream;
  TPagedGraphic g;
  g.SetLoadAllPages(true);
  int changes = 0;
  g.OnChange = [&](TObject*) { ++changes; };
  g.LoadFromStream(&stream);
  EXPECT_EQ(g.PageCount(), 3);
  // After a load, page 1 is shown, and pages are numbered from 1 to PageCount.
  EXPECT_EQ(g.GetCurrentPage(), 1);
  EXPECT_EQ(g.GetWidth(), 1);
  EXPECT_GT(changes, 0);
  try {
    g.ShowPage(0);
    FAIL();
  } catch (const EPavlixError& e) {
    EXPECT_STREQ(e.what(), "Frame 0 does not exist");
  }
  EXPECT_THROW(g.ShowPage(4), EPavlixError);
  // The last page, 3 pixels wide.
  g.ShowPage(3);
  EXPECT_EQ(g.GetWidth(), 3);

  g.SetAnimationDelay(40);
  g.SetAnimate(true);
  EXPECT_TRUE(g.GetAnimationTimer().GetEnabled());
  EXPECT_EQ(g.GetAnimationTimer().GetInterval(), 40u);
  g.GetAnimationTimer().OnTimer();  // after the last page comes the first
  EXPECT_EQ(g.GetCurrentPage(), 1);
  g.GetAnimationTimer().OnTimer();
  EXPECT_EQ(g.GetCurrentPage(), 2);
  // Stepping through the pages keeps the timer running.
  EXPECT_TRUE(g.GetAnimationTimer().GetEnabled());
  g.SetAnimate(false);
  EXPECT_FALSE(g.GetAnimationTimer().GetEnabled());

  // A second load replaces the pages.
  g.LoadFromStream(&stream);
  // Still 3 pages, not 6, so the second load did not add to the first.
  EXPECT_EQ(g.PageCount(), 3);
}

TEST(DibGraphic, LoadAllPagesOfASinglePageFileLoadsPageIndex) {
  TPagedGraphic::Pages = 1;
  TMemoryStream stream;
  TPagedGraphic g;
  g.SetLoadAllPages(true);
  g.SetPageIndex(2);
  // With one page in the file, loading switches LoadAllPages off, keeps no page list and loads the
  // page at PageIndex 2, which is 2 pixels wide.
  g.LoadFromStream(&stream);
  EXPECT_FALSE(g.GetLoadAllPages());
  EXPECT_EQ(g.PageCount(), 0);
  EXPECT_EQ(g.GetWidth(), 2);
  // Put the shared page count back for the other tests.
  TPagedGraphic::Pages = 3;
}

TEST(DibGraphic, AnimationWithoutPagesKeepsTheTimerOff) {
  TDibGraphic g;
  // With no pages loaded, asking for animation leaves the timer disabled.
  g.SetAnimate(true);
  EXPECT_FALSE(g.GetAnimationTimer().GetEnabled());
}

TEST(DibGraphic, AppendIsRefusedByTheBase) {
  TDibGraphic g;
  TMemoryStream s;
  try {
    g.AppendToStream(&s);
    FAIL();
  } catch (const EPavlixError& e) {
    EXPECT_STREQ(e.what(), "The TDibGraphic format does not support multiple images");
  }
}

TEST(DibGraphic, DrawStretchesAndCallsOnAfterDraw) {
  TDibGraphic g;
  g.NewImage(2, 1, ifGray16, nullptr, 0, 0);
  g.SetPixelIndex(1, 0, 15);
  int drawn = 0;
  g.OnAfterDraw = [&](TObject*) { ++drawn; };
  TBitmap target;
  target.SetSize(4, 2);
  // The 2x1 image is stretched onto 4x2: the left half comes from index 0 (black) and the right
  // half from index 15 (white). OnAfterDraw fires once.
  g.Draw(target.GetCanvas(), Rect(0, 0, 4, 2));
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(target.GetPixelColor32(0, 1) & 0xFFFFFF, 0u);
  EXPECT_EQ(target.GetPixelColor32(3, 1) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(NegativeTransform, ComplementsByFormat) {
  TDibGraphic gray;
  gray.NewImage(3, 2, ifGray256, nullptr, 0, 0);
  gray.SetPixelIndex(0, 0, 10);
  std::vector<int> progress;
  TNegativeTransform negative;
  negative.OnProgress = [&](TObject*, int p) { progress.push_back(p); };
  negative.Apply(gray);
  // Gray values become 255 - v: 10 becomes 245 and the untouched 0 becomes 255. Progress runs from
  // 0 to 100.
  EXPECT_EQ(gray.GetPixelIndex(0, 0), 245);
  EXPECT_EQ(gray.GetPixelIndex(1, 1), 255);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);

  TDibGraphic colour;
  colour.NewImage(2, 2, ifColor16, nullptr, 120, 0);
  colour.SetPixelIndex(1, 1, 4);
  negative.Apply(colour);
  // For a palette image the index stays the same and its palette entry is complemented: 0xAA0000
  // becomes 0x55FFFF. The resolution is kept.
  EXPECT_EQ(colour.GetPixelIndex(1, 1), 4);
  EXPECT_EQ(colour.GetPixel(1, 1), 0x55FFFFu);
  EXPECT_EQ(colour.GetXDpi(), 120);

  TDibGraphic rgb;
  rgb.NewImage(1, 1, ifTrueColor, nullptr, 0, 0);
  rgb.SetPixel(0, 0, 0x102030);
  negative.Apply(rgb);
  // Each channel becomes 255 - c: 0x10, 0x20 and 0x30 become 0xEF, 0xDF and 0xCF.
  EXPECT_EQ(rgb.GetPixel(0, 0), 0xEFDFCFu);

  TImageTransform base;
  try {
    // The base transform has no ApplyOnDest and throws.
    base.Apply(rgb);
    FAIL();
  } catch (const EPavlixError& e) {
    EXPECT_STREQ(e.what(), "Method \"ApplyOnDest\" not implemented for TImageTransform class");
  }
}

TEST(VemMisc, ReportProgressOnlyOnChange) {
  std::vector<int> seen;
  TProgressEvent event = [&](TObject*, int p) { seen.push_back(p); };
  int last = -1;
  // Steps 0..10 of 30 give truncated percentages i*100/30 (3, 6, 10, ..., 33). The event fires
  // only when that value changes, and the returned value is fed back as the last one.
  for (int i = 0; i <= 10; ++i) last = ReportProgress(nullptr, i, 0, event, 30, last);
  EXPECT_EQ(seen, (std::vector<int>{0, 3, 6, 10, 13, 16, 20, 23, 26, 30, 33}));
  EXPECT_EQ(ReportProgress(nullptr, 5, 0, nullptr, 10, -1), 0);
  EXPECT_EQ(ReportProgress(nullptr, 50, 10, event, 10, -1), 0);
  // A step past the end is clamped to 100.
  EXPECT_EQ(ReportProgress(nullptr, 500, 0, event, 10, -1), 100);
  EXPECT_EQ(ClampInt(-3, 0, 9), 0);
  try {
    RaiseLzwNotSupported();
  } catch (const EPavlixError& e) {
    EXPECT_STREQ(e.what(), "LZW compression not supported");
  }
}

TEST(VemMisc, FormatWithRestoresTheSettings) {
  const std::string before = FormatSettings.ShortDateFormat;
  const TDateTime when = EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 0);
  EXPECT_EQ(FormatDateWith("yyyy:mm:dd", when), "2026:03:04");
  EXPECT_EQ(FormatTimeWith("hh:nn:ss", when), "05:06:07");
  // The pattern is used for this one call; the global ShortDateFormat is unchanged afterwards.
  EXPECT_EQ(FormatSettings.ShortDateFormat, before);
}

TEST(RasterFormats, RegistryOrderAndLookup) {
  RegisterRasterFormats();
  // Registering twice adds nothing: the 13 extensions appear once each, in order.
  RegisterRasterFormats();
  std::vector<std::string> extensions;
  for (const auto& f : TPicture::FileFormats()) extensions.push_back(f.Extension);
  const std::vector<std::string> expected = {"TIF", "TIFF", "JPG", "JPEG", "TGA", "VST", "AFI",
                                             "PCX", "PCC",  "DCX", "PPM",  "PGM", "PBM"};
  EXPECT_EQ(extensions, expected);
  // Lookup accepts a leading dot and lower case.
  const TFileFormat* pgm = TPicture::FindFileFormat(".pgm");
  ASSERT_NE(pgm, nullptr);
  EXPECT_EQ(pgm->Description, "Portable Greymap");
  EXPECT_EQ(pgm->ClassName, "TPpmGraphic");
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(CF_BITMAP));
  TPicture picture;
  try {
    // The extension is refused before the file's absence comes up.
    picture.LoadFromFile("/nonexistent/x.xyz");
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Unknown picture file extension (.xyz)");
  }
}

// A reader that the program registered for an extension or for the bitmap clipboard format before the
// toolkit's stays through the registration; the other formats get the toolkit's readers.
TEST(RasterFormats, AReaderTheProgramRegisteredStays) {
  // Makes sure the toolkit's formats are in the registry before the snapshot is taken.
  RegisterRasterFormats();
  // The registry as it is now comes back after the test, however it ends.
  struct Restore {
    // The registry before the test; the destructor removes the test's classes, registers these
    // formats again and puts TDibGraphic back as the bitmap clipboard reader.
    std::vector<TFileFormat> Files = TPicture::FileFormats();
    ~Restore() {
      for (const char* c : {"TProgramTiff", "TProgramDib", "TDibGraphic"})
        TPicture::UnregisterGraphicClass(c);
      for (const TFileFormat& f : Files) TPicture::UnregisterGraphicClass(f.ClassName);
      for (const TFileFormat& f : Files)
        TPicture::RegisterFileFormat(f.Extension, f.Description, f.ClassName, f.Create);
      TPicture::RegisterClipboardFormat(CF_BITMAP, "TDibGraphic",
                                        [] { return std::make_unique<TDibGraphic>(); });
    }
  } restore;
  // Empty the registry so the program's readers below are registered before the toolkit's.
  for (const TFileFormat& f : restore.Files) TPicture::UnregisterGraphicClass(f.ClassName);
  TPicture::UnregisterGraphicClass("TDibGraphic");
  ASSERT_TRUE(TPicture::FileFormats().empty());

  // Static, so the capture-less lambda below can count calls.
  static int clipboardReads = 0;
  TPicture::RegisterFileFormat("TIF", "Program TIFF", "TProgramTiff",
                               [] { return std::make_unique<TDibGraphic>(); });
  TPicture::RegisterClipboardFormat(CF_BITMAP, "TProgramDib", [] {
    ++clipboardReads;
    return std::make_unique<TDibGraphic>();
  });
  RegisterRasterFormats();
  RegisterRasterFormats();
  ASSERT_NE(TPicture::FindFileFormat("TIF"), nullptr);
  // The program's TIF reader stays, while TIFF, which the program did not register, gets the
  // toolkit's TTiffGraphic.
  EXPECT_EQ(TPicture::FindFileFormat("TIF")->ClassName, "TProgramTiff");
  ASSERT_NE(TPicture::FindFileFormat("TIFF"), nullptr);
  EXPECT_EQ(TPicture::FindFileFormat("TIFF")->ClassName, "TTiffGraphic");
  // The program's TIF entry stands in for the toolkit's, so there are still 13 entries.
  EXPECT_EQ(TPicture::FileFormats().size(), 13u);
  TBitmap bitmap;
  bitmap.SetSize(2, 2);
  TPicture picture;
  picture.LoadFromClipboardFormat(CF_BITMAP, &bitmap, nullptr);
  // The bitmap clipboard format is read by the program's reader, exactly once.
  EXPECT_EQ(clipboardReads, 1);
}

}  // namespace
