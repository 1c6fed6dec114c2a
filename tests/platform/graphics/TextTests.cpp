/*
 * Tests text measuring and drawing on TVemBitmap32: extents from size and height, the mapping of
 * family names to font files with fallbacks, aliased Textout and anti-aliased RenderText, clipping
 * at the bitmap borders, and decoding of UTF-8 and GBK bytes. Drawing tests place text on a
 * transparent or black bitmap and judge the pixels that differ from it by their count, colours and
 * bounding box. That box must lie inside the cell TextExtent measures from the drawing position.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "DCM32.h"
#include "FontEngine.h"

namespace {

// A freshly sized bitmap reads as this value, so any other pixel counts as ink.
constexpr TColor32 kBackground = 0x00000000;

struct Ink {
  int count = 0;
  // Starts inverted so the first ink pixel sets all four sides; right and bottom end up exclusive,
  // like the cell.
  TRect bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  std::set<TColor32> colours;
};

Ink InkOf(const TVemBitmap32& b) {
  Ink ink;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TColor32 c = b.GetPixelS(x, y);
      if (c == kBackground) continue;
      ++ink.count;
      ink.colours.insert(c);
      ink.bounds.Left = std::min(ink.bounds.Left, x);
      ink.bounds.Top = std::min(ink.bounds.Top, y);
      ink.bounds.Right = std::max(ink.bounds.Right, x + 1);
      ink.bounds.Bottom = std::max(ink.bounds.Bottom, y + 1);
    }
  return ink;
}

bool SamePixels(const TVemBitmap32& a, const TVemBitmap32& b) {
  // Bitmaps of different sizes never match.
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int i = 0; i < a.GetWidth() * a.GetHeight(); ++i)
    if (a.GetBits()[i] != b.GetBits()[i]) return false;
  return true;
}

TEST(TextExtent, IsPositiveAndGrowsWithTheSize) {
  TVemBitmap32 b;
  b.GetFont().SetSize(10);
  const TSize small = b.TextExtent("No Image Data");
  b.GetFont().SetSize(40);
  const TSize large = b.TextExtent("No Image Data");
  EXPECT_GT(small.cx, 0);
  EXPECT_GT(small.cy, 0);
  // Four times the size must give more than three times the width and height.
  EXPECT_GT(large.cx, 3 * small.cx);
  EXPECT_GT(large.cy, 3 * small.cy);
  EXPECT_EQ(b.TextWidth("No Image Data"), large.cx);
  // TextHeight of one letter equals that of the whole string, since it is the cell height and not
  // the glyphs' height.
  EXPECT_EQ(b.TextHeight("x"), large.cy);
  // 40 points at 96 pixels per inch: an em of 53 pixels; the cell is a little taller.
  EXPECT_GE(large.cy, 53);
  EXPECT_LE(large.cy, 70);
}

TEST(TextExtent, EmptyTextHasNoWidthButTheLineHeight) {
  TVemBitmap32 b;
  EXPECT_EQ(b.TextExtent("").cx, 0);
  // An empty string still measures one line high.
  EXPECT_EQ(b.TextExtent("").cy, b.TextHeight("Hg"));
}

TEST(TextExtent, WidthIsTheSumOfAdvancesAndControlCharactersAreSkipped) {
  TVemBitmap32 b;
  b.GetFont().SetSize(20);
  // AV measures as A plus V, so no kerning is applied; tabs, CR and LF add no width.
  EXPECT_EQ(b.TextWidth("AV"), b.TextWidth("A") + b.TextWidth("V"));
  EXPECT_EQ(b.TextWidth("A\tB\r\n"), b.TextWidth("AB"));
}

TEST(TextExtent, SizesBelowOneCountAsOne) {
  TVemBitmap32 b;
  b.GetFont().SetSize(1);
  const TSize one = b.TextExtent("Abc");
  // Size -12 and size 0 both measure like size 1.
  b.GetFont().SetSize(-12);
  EXPECT_EQ(b.TextExtent("Abc"), one);
  b.GetFont().SetSize(0);
  EXPECT_EQ(b.TextExtent("Abc"), one);
}

TEST(TextFonts, FamiliesResolveToDejaVuFilesWithFallbacks) {
  using kestra::detail::ResolveFontFile;
  namespace fs = std::filesystem;
  // Names match regardless of case and surrounding spaces, the bold flag picks the bold file, and
  // unknown or empty names fall back to the sans family.
  EXPECT_EQ(fs::path(ResolveFontFile("DejaVu Sans", false, false)).filename(), "DejaVuSans.ttf");
  EXPECT_EQ(fs::path(ResolveFontFile("  dejavu sans MONO ", true, false)).filename(),
            "DejaVuSansMono-Bold.ttf");
  EXPECT_EQ(fs::path(ResolveFontFile("Arial", false, false)).filename(), "DejaVuSans.ttf");
  EXPECT_EQ(fs::path(ResolveFontFile("", true, false)).filename(), "DejaVuSans-Bold.ttf");
  // Whatever styles are installed, every request answers an existing file.
  for (const char* family : {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "Tahoma"})
    for (bool bold : {false, true})
      for (bool italic : {false, true}) EXPECT_TRUE(fs::exists(ResolveFontFile(family, bold, italic)));
}

TEST(TextFonts, MissingFamilyDrawsLikeDejaVuSansAndMonoHasEqualAdvances) {
  TVemBitmap32 b;
  b.GetFont().SetSize(14);
  const int sans = b.TextWidth("Window 400");
  b.GetFont().SetName("Times New Roman");
  // A family with no file measures like the default.
  EXPECT_EQ(b.TextWidth("Window 400"), sans);
  b.GetFont().SetName("DejaVu Sans Mono");
  // In the mono family narrow and wide letters advance alike.
  EXPECT_EQ(b.TextWidth("iiii"), b.TextWidth("WWWW"));
  b.GetFont().SetStyle(fsBold);
  EXPECT_GT(b.TextWidth("WWWW"), 0);
}

// Textout: aliased glyphs in the font colour, written opaque, inside the text cell.
TEST(TextDrawing, TextoutDrawsOnlyTheFontColourInsideItsCell) {
  TVemBitmap32 b;
  b.SetSize(512, 512);
  b.GetFont().SetSize(40);
  b.GetFont().SetColor(clRed);
  // The y coordinate is the top of the cell.
  b.Textout(0, 256, "No Image Data");
  const TSize extent = b.TextExtent("No Image Data");
  const Ink ink = InkOf(b);
  ASSERT_GT(ink.count, 500);
  // Aliased glyphs leave no intermediate levels, only the opaque font colour.
  EXPECT_EQ(ink.colours, std::set<TColor32>{0xFFFF0000});
  EXPECT_GE(ink.bounds.Left, 0);
  // Ink must lie within [0, extent.cx) by [256, 256 + extent.cy).
  EXPECT_GE(ink.bounds.Top, 256);
  EXPECT_LE(ink.bounds.Right, extent.cx);
  EXPECT_LE(ink.bounds.Bottom, 256 + extent.cy);
  // Ink of capitals starts near the top of the cell and the text reaches close to its right end.
  EXPECT_LT(ink.bounds.Top, 256 + extent.cy / 3);
  EXPECT_GT(ink.bounds.Right, extent.cx * 9 / 10);
}

TEST(TextDrawing, DescendersStayInsideTheCell) {
  TVemBitmap32 b;
  b.SetSize(200, 80);
  b.GetFont().SetSize(24);
  b.GetFont().SetColor(clWhite);
  b.Textout(10, 5, "gjpqy");
  const TSize extent = b.TextExtent("gjpqy");
  const Ink ink = InkOf(b);
  ASSERT_GT(ink.count, 0);
  EXPECT_LE(ink.bounds.Bottom, 5 + extent.cy);
  // Descenders reach the lowest quarter of the cell but not below it.
  EXPECT_GT(ink.bounds.Bottom, 5 + extent.cy * 3 / 4);
}

TEST(TextDrawing, RenderTextAntialiasesInTheGivenColourInsideTheCell) {
  TVemBitmap32 b;
  b.SetSize(120, 40);
  b.FillRectS(0, 0, 120, 40, 0xFF000000);
  b.GetFont().SetSize(10);
  // Level 0 anti-aliases; white text over opaque black blends to opaque grey levels.
  b.RenderText(4, 6, "L P S", 0, 0xFFFFFFFF);
  const TSize extent = b.TextExtent("L P S");
  std::set<TColor32> colours;
  TRect bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      const TColor32 c = b.GetPixelS(x, y);
      if (c == 0xFF000000) continue;
      colours.insert(c);
      EXPECT_EQ(c >> 24, 0xFFu);                                                         // stays opaque
      EXPECT_TRUE((c & 0xFF) == ((c >> 8) & 0xFF) && (c & 0xFF) == ((c >> 16) & 0xFF));  // gray
      bounds = TRect{std::min(bounds.Left, x), std::min(bounds.Top, y), std::max(bounds.Right, x + 1),
                     std::max(bounds.Bottom, y + 1)};
    }
  EXPECT_GT(colours.size(), 2u);  // coverage levels between black and white
  EXPECT_TRUE(colours.count(0xFFFFFFFF));
  EXPECT_GE(bounds.Left, 4);
  EXPECT_GE(bounds.Top, 6);
  EXPECT_LE(bounds.Right, 4 + extent.cx);
  EXPECT_LE(bounds.Bottom, 6 + extent.cy);
}

TEST(TextDrawing, RenderTextBelowLevelZeroIsAliasedAndKeepsTheColoursAlpha) {
  TVemBitmap32 b;
  b.SetSize(120, 40);
  b.GetFont().SetSize(12);
  // Level -1 draws aliased and keeps the colour's alpha.
  b.RenderText(2, 2, "Wyx", -1, 0x80FF0000);
  const Ink ink = InkOf(b);
  ASSERT_GT(ink.count, 0);
  // Over transparent pixels a half-transparent colour stays itself.
  EXPECT_EQ(ink.colours, std::set<TColor32>{0x80FF0000});
}

TEST(TextDrawing, TextIsClippedAtEveryBorder) {
  TVemBitmap32 whole, clipped;
  whole.SetSize(300, 100);
  clipped.SetSize(60, 30);
  for (TVemBitmap32* b : {&whole, &clipped}) {
    b->GetFont().SetSize(30);
    b->GetFont().SetColor(clYellow);
  }
  // The same text placed so that it crosses all four borders of the small bitmap.
  whole.Textout(100 - 40, 35 - 20, "MWgy");
  // The small bitmap shows the large one through a window at (100, 35): -40 + 100 = 60 and -20 +
  // 35 = 15 match the position of the whole text.
  clipped.Textout(-40, -20, "MWgy");
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(clipped.GetPixelS(x, y), whole.GetPixelS(x + 100, y + 35));
  EXPECT_GT(InkOf(clipped).count, 0);
  // Far outside: nothing happens.
  clipped.Textout(INT32_MAX - 5, INT32_MIN + 5, "far");
  clipped.Textout(INT32_MIN, INT32_MAX, "far");
}

TEST(TextEncoding, GbkBytesDrawLikeTheSameTextInUtf8) {
  TVemBitmap32 gbk, utf8, plain;
  for (TVemBitmap32* b : {&gbk, &utf8, &plain}) {
    b->SetSize(160, 40);
    b->GetFont().SetSize(16);
    b->GetFont().SetColor(clWhite);
  }
  // "PE:" followed by the GB2312 arrows left and right (bytes A1 FB A1 FA).
  gbk.Textout(2, 2, "PE:\xA1\xFB\xA1\xFA", TTextEncoding::Gbk);
  utf8.Textout(2, 2, "PE:\u2190\u2192");
  plain.Textout(2, 2, "PE:");
  // GBK decoding gives the same pixels as the UTF-8 text, and the arrows add ink beyond PE:.
  EXPECT_TRUE(SamePixels(gbk, utf8));
  EXPECT_FALSE(SamePixels(gbk, plain));
  EXPECT_EQ(gbk.TextExtent("PE:\xA1\xFB\xA1\xFA", TTextEncoding::Gbk), utf8.TextExtent("PE:\u2190\u2192"));
  EXPECT_GT(gbk.TextWidth("\xD6\xD0\xCE\xC4", TTextEncoding::Gbk), 0);  // two Chinese characters
}

TEST(TextEncoding, InvalidBytesShowAsReplacementCharacters) {
  using kestra::detail::DecodeText;
  // The literal is split so the escape \xFF does not take b as a further hex digit.
  EXPECT_EQ(DecodeText("a\xFF"
                       "b",
                       TTextEncoding::Utf8),
            U"a\uFFFDb");
  // A valid two-byte sequence decodes normally; each byte of a cut-off sequence, an encoded
  // surrogate or an overlong form becomes its own replacement character.
  EXPECT_EQ(DecodeText("\xC3\xA9\xE2\x82", TTextEncoding::Utf8), U"\u00E9\uFFFD\uFFFD");
  EXPECT_EQ(DecodeText("\xED\xA0\x80", TTextEncoding::Utf8), U"\uFFFD\uFFFD\uFFFD");  // surrogate
  EXPECT_EQ(DecodeText("\xC0\xAF", TTextEncoding::Utf8), U"\uFFFD\uFFFD");            // overlong
  EXPECT_EQ(DecodeText("\xA1\xFB", TTextEncoding::Gbk), U"\u2190");
  // In GBK a lone 0xFF becomes one replacement character, while ASCII passes through unchanged.
  EXPECT_EQ(DecodeText("x\xA1\xFBy\xFF", TTextEncoding::Gbk), U"x\u2190y\uFFFD");
  TVemBitmap32 b;
  // Measuring decodes first, so an invalid byte measures like U+FFFD.
  EXPECT_EQ(b.TextWidth("a\xFF"
                        "b"),
            b.TextWidth("a\uFFFD"
                        "b"));
}

}  // namespace
