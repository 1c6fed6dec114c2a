// Text overlays of an image: cleaning of corner texts, the corner texts of each modality layout (checked as
// text lists per corner), the overlay templates, the overlay font size, and the drawing of corner lines,
// body-part text, rulers and the text list (checked as pixels where it matters).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Corpus.h"
#include "DCM32.h"
#include "DCM_Dataset.h"
#include "DCM_ImageOverlay.h"
#include "PixelTestSupport.h"

using namespace pixeltest;

namespace {

// A one-frame 8-bit image over an element list that the test fills with the overlay's elements.
struct OverlayImage {
  // Declared before Image so that, by the reverse order of member destruction, the list is
  // destroyed after the image built over its raw pointer.
  std::unique_ptr<TDicomAttributes> List;
  std::unique_ptr<TDicomImage> Image;

  // Elements maps (group, element) to its text. Frames adds that many frames of four bytes, one
  // byte for each pixel of the 2 x 2 image.
  explicit OverlayImage(const std::map<std::pair<uint16_t, uint16_t>, std::string>& Elements,
                        int Frames = 1) {
    List = MakeAttributes({.Rows = 2, .Columns = 2});
    for (int i = 0; i < Frames; ++i) AddFrame(*List, tsExplicitVRLittleEndian, Bytes(4));
    // The number-of-frames element is written only for more than one frame, so a one-frame image
    // carries none.
    if (Frames > 1) List->SetInteger(0x0028, 0x0008, Frames);
    // Stored as plain texts, as a file with odd value representations may hold them: the layouts only
    // read the element texts, and this lets a test give a text that is not a number or a date.
    for (const auto& [tag, text] : Elements) {
      TDicomAttribute* e = List->FindOrAdd(tag.first, tag.second);
      e->SetVR(vrLO);
      e->SetValueKind(vkString);
      // An empty text leaves the element present but without a value. The tests use this for an
      // empty flag, thickness or tilt.
      if (!text.empty()) e->SetAsString(0, text);
    }
    // Built only after the frames and elements are in the list.
    Image = std::make_unique<TDicomImage>(List.get());
  }

  // The corner texts that are not empty, by corner and line.
  std::map<std::pair<int, int>, std::string> Corners(bool WithWindow = true) {
    // Keyed by (Position, Line). A later line with the same key overwrites an earlier one. Empty
    // texts are skipped, so Has tells a shown line from an absent or empty one. Texts are kept
    // raw: the name "DOE^JOHN=ZZ" stays uncleaned here.
    std::map<std::pair<int, int>, std::string> out;
    for (const TOverlayTextLine& line : TextOverlayLines(*Image, WithWindow))
      if (!line.Text.empty()) out[{line.Position, line.Line}] = line.Text;
    return out;
  }
};

using Corners = std::map<std::pair<int, int>, std::string>;

// Returns "(none)" for a missing key, so a failing EXPECT_EQ shows a visible marker rather than an
// empty string.
std::string At(const Corners& C, int Position, int Line) {
  const auto found = C.find({Position, Line});
  return found != C.end() ? found->second : "(none)";
}
bool Has(const Corners& C, int Position, int Line) {
  return C.count({Position, Line}) != 0;
}

// Opaque background colour. Any pixel that differs from it counts as drawn.
constexpr TColor32 kGray = 0xFF808080u;

// Returns the bitmap so that a fill can be nested in a draw call.
TVemBitmap32& Gray(TVemBitmap32& Bitmap, int Width, int Height) {
  Bitmap.SetSize(Width, Height);
  Bitmap.FillRectS(0, 0, Width, Height, kGray);
  return Bitmap;
}

// The smallest rectangle holding every pixel that is no longer gray; empty when none changed.
TRect ChangedRect(const TVemBitmap32& Bitmap) {
  // Starts inverted (Left at the width, Right at 0) so that the first changed pixel sets all four
  // edges. Right and Bottom are exclusive, hence x + 1 and y + 1.
  TRect r{Bitmap.GetWidth(), Bitmap.GetHeight(), 0, 0};
  for (int y = 0; y < Bitmap.GetHeight(); ++y)
    for (int x = 0; x < Bitmap.GetWidth(); ++x)
      if (Bitmap.GetPixelS(x, y) != kGray) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  // Right stays 0 when no pixel changed. The tests read a Right of 0 as "nothing drawn".
  return r.Right > r.Left ? r : TRect{};
}

// Right and Bottom are exclusive on both rectangles, so equal edges still count as contained.
bool Contains(const TRect& Outer, const TRect& Inner) {
  return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
         Inner.Bottom <= Outer.Bottom;
}

}  // namespace

// ---- Cleaning ----

TEST(CleanOverlayText, DropsCaretsAndEscapeSequencesAndShowsEqualsAsBlank) {
  // Carets are dropped and "=" becomes a space. An ESC drops itself and up to two following
  // characters, so "\x1b$B" before "AB" vanishes whole, and a trailing "\x1b" or "\x1b$" just ends
  // the text.
  const struct {
    std::string Text, Expected;
  } cases[] = {
      {"DOE^JOHN=ZZ", "DOEJOHN ZZ"},
      {"\x1b$BAB", "AB"},  // ESC and the two characters of its sequence
      {"A\x1b", "A"},
      {"A\x1b$", "A"},
      {"", ""},
      {"===", "   "},
  };
  for (const auto& c : cases) {
    // Prefilled so that each case proves the result is replaced, not appended to.
    std::string result = "previous";
    CleanOverlayText(c.Text, result);
    EXPECT_EQ(result, c.Expected) << c.Text;
  }
}

TEST(CleanOverlayText, AnEscapeAtTheEndReadsNothingPastTheText) {
  // Exactly sized heap buffers, so that the sanitizer sees any read past the end.
  for (const std::string text : {"X\x1b", "X\x1b$"}) {
    // No terminator and no spare byte, so any read past an ESC at the end lands outside the
    // allocation.
    auto buffer = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), buffer.get());
    std::string result;
    CleanOverlayText(std::string_view(buffer.get(), text.size()), result);
    EXPECT_EQ(result, "X");
  }
}

// ---- Layouts ----

TEST(TextOverlayLayout, GenericLayoutShowsPatientStudyAndZoom) {
  OverlayImage o({{{0x0010, 0x0010}, "DOE^JOHN=ZZ"},
                  {{0x0010, 0x0040}, "M"},
                  {{0x0010, 0x1010}, "040Y"},
                  {{0x0010, 0x0020}, "P1"},
                  {{0x0020, 0x0010}, "S7"},
                  {{0x0008, 0x0020}, "20240102"},
                  {{0x0008, 0x0030}, "101500"},
                  {{0x0008, 0x0080}, "Clinic"},
                  {{0x0008, 0x0060}, "IO"}});
  o.Image->Zoom = 1.5;
  o.Image->WindowWidth = 400;
  o.Image->WindowCenter = 2000;
  // A zoom of 1.5 shows as "Z: 150%", and the window as "W:400 L:2000".
  EXPECT_EQ(o.Corners(), (Corners{{{0, 1}, "DOE^JOHN=ZZ M 040Y"},
                                  {{0, 2}, "P1"},
                                  {{0, 3}, "S7"},
                                  {{2, 2}, "Clinic"},
                                  {{2, 5}, "20240102"},
                                  {{2, 6}, "101500"},
                                  {{3, 1}, "W:400 L:2000"},
                                  {{3, 2}, "Z: 150%"}}));
  // With WithWindow false the window line is absent, not merely empty.
  EXPECT_FALSE(Has(o.Corners(false), 3, 1));
}

TEST(TextOverlayLayout, ContentDateWinsOverStudyDateAndMarkerFlagAddsBodyPart) {
  OverlayImage o({{{0x0008, 0x0020}, "20240102"},
                  {{0x0008, 0x0030}, "101500"},
                  {{0x0008, 0x0023}, "20240105"},
                  {{0x0018, 0x0015}, "JAW"},
                  {{0x0008, 0x103E}, "Bitewing"},
                  {{0x2811, 0x020D}, "1"}});
  Corners c = o.Corners();
  EXPECT_EQ(At(c, 2, 5), "20240105");
  EXPECT_FALSE(Has(c, 2, 6));  // the content time is absent: nothing falls back to the study time
  EXPECT_EQ(At(c, 2, 3), "JAW");
  EXPECT_EQ(At(c, 2, 4), "Bitewing");
}

// Two frames make the MR image use the generic layout. Frames are numbered from 0, and the name
// line joins an empty sex and age with spaces, giving "DOE" followed by two spaces.
TEST(TextOverlayLayout, MultiFrameMRUsesTheGenericLayoutWithTheFrameNumber) {
  OverlayImage o({{{0x0008, 0x0060}, "MR"}, {{0x0008, 0x0070}, "GE MEDICAL"}, {{0x0010, 0x0010}, "DOE"}}, 2);
  ASSERT_EQ(o.Image->GetFrameCount(), 2);
  Corners c = o.Corners(false);
  EXPECT_EQ(At(c, 0, 7), "FRAME 0");
  EXPECT_EQ(At(c, 0, 1), "DOE  ");
  EXPECT_FALSE(Has(c, 2, 8));  // no "Mag=" of the MR layout
}

// Without an age the CT name line is the name alone, even when a sex is given. With an age it
// becomes "name sex age".
TEST(TextOverlayLayout, CTShowsTheNameAloneWithoutAnAge) {
  OverlayImage without({{{0x0008, 0x0060}, "CT"}, {{0x0010, 0x0010}, "DOE^J"}, {{0x0010, 0x0040}, "F"}});
  EXPECT_EQ(At(without.Corners(), 0, 1), "DOE^J");
  OverlayImage with({{{0x0008, 0x0060}, "CT"},
                     {{0x0010, 0x0010}, "DOE^J"},
                     {{0x0010, 0x0040}, "F"},
                     {{0x0010, 0x1010}, "033Y"}});
  EXPECT_EQ(At(with.Corners(), 0, 1), "DOE^J F 033Y");
}

// Besides the texts, two group 0021 elements are added below as integers. In the expected lines,
// the acquisition date (0008,0022) is shown although a content date is present. The thickness
// lines right-align the value to seven characters after the label, with one decimal: 5 gives "Ti
// 5.0", and -1.25 gives "GT   -1.3".
TEST(TextOverlayLayout, CTLayout) {
  OverlayImage o({{{0x0008, 0x0060}, "CT"},
                  {{0x0008, 0x0023}, "20240105"},
                  {{0x0008, 0x0022}, "20240104"},
                  {{0x0008, 0x0033}, "0900"},
                  {{0x0020, 0x1041}, "-12.5"},
                  {{0x0020, 0x0012}, "3"},
                  {{0x0020, 0x0011}, "4"},
                  {{0x0018, 0x0060}, "120"},
                  {{0x0018, 0x1151}, "200"},
                  {{0x0018, 0x0050}, "5"},
                  {{0x0018, 0x1120}, "-1.25"},
                  {{0x0018, 0x1210}, "B30f"}});
  // Written as real integers, not texts: 0x1011 holds two values, 7 and 9, and 0x1120 holds one,
  // 5. Together they give the bottom-left line "5  7/9".
  for (uint16_t element : {0x1011, 0x1120}) {
    TDicomAttribute* a = o.List->FindOrAdd(0x0021, element);
    a->SetVR(vrIS);
    a->SetValueKind(vkInteger);
    a->SetAsInteger(0, element == 0x1011 ? 7 : 5);
    if (element == 0x1011) a->SetAsInteger(1, 9);
  }
  o.Image->WindowWidth = 80;
  o.Image->WindowCenter = 40;
  Corners c = o.Corners();
  EXPECT_EQ(At(c, 0, 4), "20240104");
  EXPECT_EQ(At(c, 0, 5), "0900");
  EXPECT_EQ(At(c, 0, 6), "TP -12.5");
  EXPECT_EQ(At(c, 0, 7), "IMA 3");
  EXPECT_EQ(At(c, 0, 8), "SEQ 4");
  EXPECT_EQ(At(c, 1, 8), "kV 120");
  EXPECT_EQ(At(c, 1, 7), "mA 200");
  EXPECT_EQ(At(c, 1, 6), "Ti    5.0");
  EXPECT_EQ(At(c, 1, 5), "GT   -1.3");
  EXPECT_EQ(At(c, 1, 4), "SL    5.0");
  EXPECT_EQ(At(c, 1, 3), "5  7/9");
  EXPECT_EQ(At(c, 1, 2), "B30f");
  EXPECT_EQ(At(c, 1, 1), "001 940");
  EXPECT_EQ(At(c, 3, 1), "W:80 L:40");
}

TEST(TextOverlayLayout, CTThicknessLinesStopAtAValueThatIsNotANumber) {
  const struct {
    std::string Thickness, Tilt;
    std::vector<int> Lines;  // bottom-left lines present among 6, 5, 4
  } cases[] = {
      {"2.5", "0", {6, 5, 4}}, {"2.5", "", {6}}, {"2.5", "level", {6}}, {"thin", "0", {}}, {"", "0", {}},
  };
  for (const auto& t : cases) {
    OverlayImage o({{{0x0008, 0x0060}, "CT"}, {{0x0018, 0x0050}, t.Thickness}, {{0x0018, 0x1120}, t.Tilt}});
    Corners c = o.Corners();
    std::vector<int> lines;
    for (int line : {6, 5, 4})
      if (c.count({1, line}) != 0) lines.push_back(line);
    EXPECT_EQ(lines, t.Lines) << t.Thickness << " / " << t.Tilt;
  }
}

// The manufacturer text given here selects the first MR layout; "Other" in the next test selects
// the second. Spacing is in centimetres, so the FOV is 256 x 0.09 = 23.04 → "23" by 192 x 0.1 =
// 19.2 → "19".
TEST(TextOverlayLayout, FirstMRLayoutForTheManufacturerBeginningWithGE) {
  OverlayImage o({{{0x0008, 0x0060}, "MR"},
                  {{0x0008, 0x0070}, "GE MEDICAL SYSTEMS"},
                  {{0x0008, 0x1090}, "Signa"},
                  {{0x0018, 0x0087}, "1.5"},
                  {{0x0008, 0x1010}, "MR1"},
                  {{0x0010, 0x0010}, "DOE^J"},
                  {{0x0018, 0x0080}, "500.7"},
                  {{0x0018, 0x0081}, "14.2"},
                  {{0x0018, 0x0086}, "1"},
                  {{0x0018, 0x0021}, "SP"},
                  {{0x0018, 0x0095}, "122"}});
  TDicomAttribute* matrix = o.List->FindOrAdd(0x0018, 0x1310);
  // The acquisition matrix gets four integer values, 0, 256, 192 and 0, by index.
  for (int i : {0, 1, 2, 3}) matrix->SetAsInteger(i, std::vector<int>{0, 256, 192, 0}[i]);
  o.Image->Columns = 256;
  o.Image->Rows = 192;
  o.Image->PixelSpacingX = 0.09;
  o.Image->PixelSpacingY = 0.1;
  o.Image->WindowWidth = 500;
  o.Image->WindowCenter = -20;
  Corners c = o.Corners();
  EXPECT_EQ(At(c, 0, 1), "Signa 1.5T MR1");
  EXPECT_EQ(At(c, 2, 3), "DOE^J");
  EXPECT_EQ(At(c, 2, 8), "Mag=SP");
  EXPECT_EQ(At(c, 1, 9), "TE:14.2/Ef");
  EXPECT_EQ(At(c, 1, 8), "EC:1/1 11kHz");
  EXPECT_EQ(At(c, 1, 5), "FOV:23x19");
  EXPECT_EQ(At(c, 1, 3), "15/4:122");
  EXPECT_EQ(At(c, 1, 2), "256*192/4 NEX");
  // The window is written as "W = ", then the width right-aligned in five characters, then "  L =
  // " and the level in five: 500 and -20 give "W =   500  L =   -20".
  EXPECT_EQ(At(c, 3, 1), "W =   500  L =   -20");
}

// The phase-encoding direction "ROW" becomes left and right arrows, "COL" becomes up and down
// arrows, and any other text is shown as it is.
TEST(TextOverlayLayout, SecondMRLayoutWritesArrowsAndLeavesOutPositionsThatAreNotNumbers) {
  const struct {
    std::string Direction, Expected;
  } directions[] = {{"ROW", "PE:\u2190\u2192"}, {"COL", "PE:\u2191\u2193"}, {"OTHER", "PE:OTHER"}};
  for (const auto& d : directions) {
    OverlayImage o({{{0x0008, 0x0060}, "MR"},
                    {{0x0008, 0x0070}, "Other"},
                    {{0x0018, 0x1312}, d.Direction},
                    {{0x0020, 0x1041}, "-3.456"},
                    {{0x0018, 0x0050}, "near"},
                    {{0x0018, 0x0080}, "2000"},
                    {{0x0020, 0x4000}, "ok"}});
    o.Image->Columns = 256;
    o.Image->Rows = 200;
    o.Image->PixelSpacingX = 0.09;
    o.Image->PixelSpacingY = 0.1;
    Corners c = o.Corners();
    EXPECT_EQ(At(c, 1, 2), d.Expected);
    EXPECT_EQ(At(c, 1, 5), "TR     2000");
    EXPECT_EQ(At(c, 1, 7), "  *");
    EXPECT_EQ(At(c, 1, 1), std::string(22, ' ') + "ok");
    // The position -3.456 is shown with two decimals as -3.46.
    EXPECT_EQ(At(c, 3, 7), "SP          -3.46");
    EXPECT_FALSE(Has(c, 3, 6));  // "near" is no thickness
    // The FoV here is in millimetres, each side right-aligned in five: 256 x 0.09 cm = 230 mm, and
    // 200 x 0.1 cm = 200 mm.
    EXPECT_EQ(At(c, 3, 5), "FoV  230*  200");
    EXPECT_EQ(At(c, 3, 3), "Tra>Cor    -10");
  }
}

// ---- Overlay templates ----

TEST(ExpandOverlayTemplate, ReplacesPlaceholdersByElementTexts) {
  // A placeholder is [group,element] or [group,element,index]. Numbers are decimal unless prefixed
  // with "$" for hexadecimal, so [16,16] names (0010,0010). Without an index, all values are
  // joined with a backslash.
  auto list = std::make_unique<TDicomAttributes>();
  list->SetString(0x0010, 0x0010, "DOE^J");
  TDicomAttribute* spacing = list->FindOrAdd(0x0028, 0x0030);
  spacing->SetAsString(0, "0.2");
  spacing->SetAsString(1, "0.3");
  list->SetString(0x0018, 0x1312, "ROW");
  list->SetString(0x0018, 0x0020, "COL");
  const struct {
    std::string Template, Expected;
  } cases[] = {
      {"Name: [16,16]", "Name: DOE^J"},
      {"[$0028,$0030,1]", spacing->GetAsString(1)},
      {"[$0028,$0030]", spacing->GetAsString(0) + "\\" + spacing->GetAsString(1)},
      {"[ 16 , 16 ]", "DOE^J"},
      {"[$0018,$1312]", "\u2190\u2192"},
      {"[$0018,$0020]", "\u2191\u2193"},
      {"a[16]b", "ab"},
      {"[16,32]", ""},    // absent element
      {"[16,16,5]", ""},  // absent value
      {"[16,16,-1]", ""},
      {"[16,16", ""},  // never closed
      {"x[16,[16,16]", "xDOE^J"},
      {"[16,16,0,1]", ""},
      {"]a,b", "]a,b"},
      // Numbers that are not numbers, or not a group or element, give an empty text, not an error.
      {"<[x,16]>", "<>"},
      {"[,16]", ""},
      {"[$10010,16]", ""},
      {"[-16,16]", ""},
      {"[16,16,one]", ""},
  };
  // One item is reused; only its Template changes between cases.
  TDicomOverlayText item;
  for (const auto& c : cases) {
    item.Template = c.Template;
    std::string s = "previous";
    ASSERT_NO_THROW(ExpandOverlayTemplate(item, list.get(), s)) << c.Template;
    EXPECT_EQ(s, c.Expected) << c.Template;
  }
  std::string s = "previous";
  item.Template = "[16,16]";
  // Without an element list, a placeholder still expands to an empty text.
  ExpandOverlayTemplate(item, nullptr, s);
  EXPECT_EQ(s, "");
  item.Template.clear();
  s = "previous";
  ExpandOverlayTemplate(item, list.get(), s);
  EXPECT_EQ(s, "");
}

// Item positions 1 to 6 map to corners 0 to 5, and 0 and 7 are dropped. Items keep their order,
// and then the institution (2,2) and the window (3,1) follow. The window is left out with
// WithWindow false, which gives four lines instead of five. This layout writes 4095 and 2047 as "W
// =  4095  L =  2047".
TEST(OverlayTexts, ItemsGoToTheirCornersThenInstitutionAndWindow) {
  OverlayImage o({{{0x0010, 0x0010}, "DOE^J"}, {{0x0008, 0x0080}, "Clinic"}});
  const struct {
    unsigned Position;
    int Line;
    std::string Template;
  } items[] = {
      {1, 1, "N [16,16]"}, {0, 2, "never"}, {7, 2, "never"}, {6, 3, "six"}, {4, 4, "bad [x,1] kept"}};
  for (const auto& i : items) {
    auto item = std::make_unique<TDicomOverlayText>();
    item->Position = i.Position;
    item->Line = i.Line;
    item->Template = i.Template;
    o.Image->OverlayTexts.push_back(std::move(item));
  }
  o.Image->WindowWidth = 4095;
  o.Image->WindowCenter = 2047;
  EXPECT_EQ(OverlayTextsLines(*o.Image, true),
            (std::vector<TOverlayTextLine>{{0, 1, "N DOE^J"},
                                           {5, 3, "six"},
                                           {3, 4, "bad  kept"},
                                           {2, 2, "Clinic"},
                                           {3, 1, "W =  4095  L =  2047"}}));
  EXPECT_EQ(OverlayTextsLines(*o.Image, false).size(), 4u);
}

TEST(OverlayTexts, ReplaceTheBuiltInOverlayWhenPresent) {
  OverlayImage o({{{0x0010, 0x0010}, "DOE^J"}, {{0x0008, 0x0080}, "Clinic"}});
  auto item = std::make_unique<TDicomOverlayText>();
  // Item position 4 maps to corner 3, the bottom-right.
  item->Position = 4;  // bottom-right
  item->Line = 5;
  item->Template = "[16,16]";
  o.Image->OverlayTexts.push_back(std::move(item));
  TVemBitmap32 bitmap;
  Gray(bitmap, 400, 300);
  o.Image->DrawTextOverlay(bitmap, false);
  const int h = bitmap.TextHeight("Xg");
  // Only the item (bottom-right) and the institution (top-right) are drawn: the top-left name line of the
  // built-in overlay and its zoom line are not.
  const TRect changed = ChangedRect(bitmap);
  EXPECT_GE(changed.Left, 200);
  EXPECT_GT(changed.Bottom, 300 - 6 * h);
  EXPECT_LT(changed.Bottom, 300 - 4 * h);
}

// ---- Font size ----

TEST(GetOverlayFontSize, FollowsTheModeAndRoundsHalvesToEven) {
  // Modes 0 and 3 follow the width in these cases: 480 x 2.5 % = 12, and 1400 x 1 % = 14. Modes 1
  // and 2 follow the height: 640 x 2.5 % = 16. Mode 5 gives 0. Halves round to even: 2.5 → 2 and
  // 3.5 → 4.
  const struct {
    uint8_t Mode;
    int Width, Height;
    double Percentage;
    int Expected;
  } cases[] = {
      {3, 480, 640, 2.5, 12}, {0, 480, 640, 2.5, 12}, {1, 480, 640, 2.5, 16}, {2, 480, 640, 2.5, 16},
      {5, 480, 640, 2.5, 0},  {0, 100, 0, 2.5, 2},    {0, 140, 0, 2.5, 4},    {3, 1400, 2900, 1.0, 14},
  };
  // An image without an element list is enough to compute the size.
  TDicomImage image(nullptr);
  for (const auto& c : cases) {
    image.OverlaySizeMode = c.Mode;
    image.OverlayPercentage = c.Percentage;
    EXPECT_EQ(image.GetOverlayFontSize(c.Width, c.Height), c.Expected)
        << int(c.Mode) << " " << c.Width << "x" << c.Height;
  }
}

// ---- Corner lines ----

TEST(DrawOverlayTextLine, PlacesTheTextInItsCorner) {
  TDicomImage image(nullptr);
  image.OverlayFontSize = 12;
  // Measures "Corner" with the same font at size 12, so that the expected cells match the drawn
  // text.
  TVemBitmap32 probe;
  TFont font = image.DrawObjectFont;
  font.SetSize(12);
  probe.SetFont(font);
  const int w = probe.TextWidth("Corner");
  const int h = probe.TextHeight("Corner");
  const int W = 300, H = 200;
  // Corner 0 is top-left and 2 is top-right, with line L on rows (L-1)h to Lh. Corner 1 is
  // bottom-left and 3 is bottom-right, with line L on rows H-(L+1)h to H-Lh. Left corners start at
  // x 6, and right corners end at W-6. An unknown position such as 9 falls to the origin.
  const struct {
    int Position, Line;
    TRect Cell;  // the text cell, one pixel larger for the shadow
  } cases[] = {
      {0, 1, {6, 0, 6 + w + 1, h + 1}},
      {0, 3, {6, 2 * h, 6 + w + 1, 3 * h + 1}},
      {1, 1, {6, H - 2 * h, 6 + w + 1, H - h + 1}},
      {2, 2, {W - w - 6, h, W - 6 + 1, 2 * h + 1}},
      {3, 2, {W - w - 6, H - 3 * h, W - 6 + 1, H - 2 * h + 1}},
      {9, 1, {0, 0, w + 1, h + 1}},
  };
  for (const auto& c : cases) {
    TVemBitmap32 bitmap;
    Gray(bitmap, W, H);
    image.DrawOverlayTextLine(bitmap, c.Position, "Corner", c.Line);
    const TRect changed = ChangedRect(bitmap);
    EXPECT_FALSE(changed.Right == 0) << c.Position;
    EXPECT_TRUE(Contains(c.Cell, changed)) << c.Position << "/" << c.Line;
  }
  TVemBitmap32 bitmap;
  Gray(bitmap, W, H);
  // An empty text draws nothing.
  image.DrawOverlayTextLine(bitmap, 0, "", 1);
  EXPECT_EQ(ChangedRect(bitmap).Right, 0);
  // The line is drawn cleaned.
  TVemBitmap32 raw, cleaned;
  // Carets and "=" are cleaned before drawing, so both bitmaps must match pixel for pixel over all
  // W x H pixels.
  image.DrawOverlayTextLine(Gray(raw, W, H), 2, "DOE^JOHN=ZZ", 1);
  image.DrawOverlayTextLine(Gray(cleaned, W, H), 2, "DOEJOHN ZZ", 1);
  EXPECT_TRUE(std::equal(raw.GetBits(), raw.GetBits() + W * H, cleaned.GetBits()));
}

// In these cases, sizes 6 and 7 are drawn antialiased, so blended pixels appear, while 8 and 12
// are not. A white shadow appears only with black ink.
TEST(DrawOverlayTextLine, SmallFontsAreAntialiasedAndOtherColoursHaveNoShadow) {
  const struct {
    int Size;
    TColor32 Color;
    bool Antialiased, Shadow;
  } cases[] = {
      {7, 0xFF000000u, true, true},
      {8, 0xFF000000u, false, true},
      {12, 0xFFFF0000u, false, false},
      {6, 0xFF00FF00u, true, false},
  };
  for (const auto& c : cases) {
    TDicomImage image(nullptr);
    image.OverlayFontSize = c.Size;
    image.OverlayTextColor = c.Color;
    TVemBitmap32 bitmap;
    Gray(bitmap, 200, 100);
    image.DrawOverlayTextLine(bitmap, 0, "Wedge 48", 1);
    // Each changed pixel is exactly the ink, exactly the white shadow, or a blend of the two with
    // the background.
    bool mixed = false, white = false, ink = false;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) {
        const TColor32 p = bitmap.GetPixelS(x, y);
        if (p == kGray) continue;
        if (p == c.Color)
          ink = true;
        else if (p == 0xFFFFFFFFu)
          white = true;
        else
          mixed = true;
      }
    EXPECT_TRUE(ink) << c.Size;
    EXPECT_EQ(mixed, c.Antialiased) << c.Size;
    EXPECT_EQ(white, c.Shadow) << c.Size;
  }
}

// The canvas is filled with the same gray as kGray, so that the copy can be scanned with
// ChangedRect. The institution must land in the upper right: its right edge W-6 plus one pixel of
// shadow gives 195.
TEST(DrawOverlayTexts, TheBitmapVariantWritesTheInstitutionAtTopRight) {
  OverlayImage o({{{0x0008, 0x0080}, "Clinic"}});
  o.Image->OverlayFontSize = 12;
  TBitmap bitmap;
  bitmap.SetSize(200, 100);
  bitmap.GetCanvas().GetBrush().SetColor(TColor{0x808080});
  bitmap.GetCanvas().FillRect(TRect{0, 0, 200, 100});
  o.Image->DrawOverlayTexts(bitmap, false);
  TVemBitmap32 copy;
  copy.Assign(bitmap);
  const TRect changed = ChangedRect(copy);
  ASSERT_GT(changed.Right, 0);
  EXPECT_GE(changed.Left, 100);
  EXPECT_LE(changed.Right, 200 - 5);
  EXPECT_LT(changed.Bottom, 50);
}

// ---- Body-part text and the whole overlay ----

TEST(DrawBodyPartText, OnlyWithTheMarkerFlag) {
  for (const std::string flag : {"1", "0", ""}) {
    OverlayImage o({{{0x0018, 0x0015}, "JAW"}, {{0x0008, 0x103E}, "Left"}, {{0x2811, 0x020D}, flag}});
    TVemBitmap32 bitmap;
    Gray(bitmap, 400, 400);
    o.Image->DrawBodyPartText(bitmap);
    const TRect changed = ChangedRect(bitmap);
    if (flag == "1") {
      EXPECT_EQ(o.Image->OverlayFontSize, 10);
      const int h = bitmap.TextHeight("JAW");
      EXPECT_GE(changed.Left, 300);
      EXPECT_GE(changed.Top, 2 * h);
      EXPECT_LE(changed.Bottom, 4 * h + 1);
    } else {
      EXPECT_EQ(changed.Right, 0) << flag;
    }
  }
}

// The drawing itself sets the font size. The value 12 is what modes 0 and 3 at 2.5 % give for a
// width of 480.
TEST(DrawTextOverlay, SetsTheFontSizeAndWritesTheCorners) {
  OverlayImage o({{{0x0010, 0x0010}, "DOE^J"}, {{0x0008, 0x0080}, "Clinic"}});
  TVemBitmap32 bitmap;
  Gray(bitmap, 480, 640);
  o.Image->DrawTextOverlay(bitmap, true);
  EXPECT_EQ(o.Image->OverlayFontSize, 12);
  const int h = bitmap.TextHeight("X");
  // True when any exactly black ink pixel lies in the half-open box from (X1, Y1) to (X2, Y2).
  const auto inkIn = [&](int X1, int Y1, int X2, int Y2) {
    for (int y = Y1; y < Y2; ++y)
      for (int x = X1; x < X2; ++x)
        if (bitmap.GetPixelS(x, y) == 0xFF000000u) return true;
    return false;
  };
  EXPECT_TRUE(inkIn(6, 0, 240, h));                        // the name
  EXPECT_TRUE(inkIn(240, h, 480, 2 * h));                  // the institution
  EXPECT_TRUE(inkIn(240, 640 - 2 * h, 480, 640 - h));      // the window
  EXPECT_TRUE(inkIn(240, 640 - 3 * h, 480, 640 - 2 * h));  // the zoom
  // The band from 4h to H-4h must stay empty, which shows that every text stayed in a corner.
  EXPECT_FALSE(inkIn(0, 4 * h, 480, 640 - 4 * h));         // nothing in the middle
}

// ---- Ruler ----

namespace {

struct RulerCase {
  int Width, Height;
  int Rows, Columns;
  // Spacing is per pixel and applies to both axes; Zoom and MM are copied into the image before
  // drawing.
  double Spacing;  // centimetres; 0 for none
  double Zoom;
  bool MM;
};

// Builds a fresh image for each call and refills the bitmap with gray first, so one bitmap can be
// reused between calls.
TVemBitmap32& DrawRulerOf(TVemBitmap32& Bitmap, const RulerCase& c, bool Vertical = true,
                          bool Horizontal = true) {
  TDicomImage image(nullptr);
  image.Rows = c.Rows;
  image.Columns = c.Columns;
  image.PixelSpacingX = image.PixelSpacingY = c.Spacing;
  image.Zoom = c.Zoom;
  image.DrawObjectUnitMM = c.MM;
  Gray(Bitmap, c.Width, c.Height);
  image.DrawRuler(Bitmap, Vertical, Horizontal);
  return Bitmap;
}

constexpr TColor32 kWhite = 0xFFFFFFFFu;

// The rows of the long and the short ticks of the vertical ruler at column X0.
void VerticalTicks(const TVemBitmap32& Bitmap, std::vector<int>& Long, std::vector<int>& Short) {
  // The vertical ruler stands at 95 % of the width. A long tick is white 10 pixels left of it, and
  // a short tick only 5 pixels left. Each row counts once, as long if possible.
  const int x0 = static_cast<int>(0.95 * Bitmap.GetWidth());
  for (int y = 0; y < Bitmap.GetHeight(); ++y) {
    if (Bitmap.GetPixelS(x0 - 10, y) == kWhite)
      Long.push_back(y);
    else if (Bitmap.GetPixelS(x0 - 5, y) == kWhite)
      Short.push_back(y);
  }
}

}  // namespace

TEST(DrawRuler, TicksEveryCentimetreOrMillimetreOfTheShownImage) {
  // 0.1 mm pixels shown at twice their size: 200 screen pixels a centimetre, 20 a millimetre.
  TVemBitmap32 bitmap;
  std::vector<int> longTicks, shortTicks;
  // 500 pixels in a 1000-pixel bitmap are shown at twice their size, and the ruler spans rows 300
  // to 700. In centimetres there is one long tick at the start, and short ticks fall every 200
  // pixels.
  VerticalTicks(DrawRulerOf(bitmap, {1000, 1000, 500, 500, 0.01, 1.0, false}), longTicks, shortTicks);
  EXPECT_EQ(longTicks, (std::vector<int>{300}));
  EXPECT_EQ(shortTicks, (std::vector<int>{500, 700}));
  longTicks.clear();
  shortTicks.clear();
  VerticalTicks(DrawRulerOf(bitmap, {1000, 1000, 500, 500, 0.01, 1.0, true}), longTicks, shortTicks);
  // In millimetres a long tick falls every 100 pixels, which is 5 mm. Four short ticks, 20 pixels
  // apart, fill each of the four gaps: 16 in all, the first at 320.
  EXPECT_EQ(longTicks, (std::vector<int>{300, 400, 500, 600, 700}));
  EXPECT_EQ(shortTicks.size(), 16u);
  EXPECT_EQ(shortTicks.front(), 320);
  // The horizontal ruler along row y0 with the same spacing.
  for (int x : {300, 400, 500}) EXPECT_EQ(bitmap.GetPixelS(x, 940), kWhite) << x;
  EXPECT_EQ(bitmap.GetPixelS(320, 945), kWhite);
  EXPECT_NE(bitmap.GetPixelS(320, 944), kWhite);
  EXPECT_EQ(bitmap.GetPixelS(699, 950), kWhite);
  EXPECT_NE(bitmap.GetPixelS(299, 950), kWhite);
}

TEST(DrawRuler, RunsFromThirtyToSeventyPercentOfTheSide) {
  TVemBitmap32 bitmap;
  // Without a pixel spacing 0.05 cm a pixel: 20 screen pixels a centimetre at fit 1.
  DrawRulerOf(bitmap, {100, 100, 100, 100, 0.0, 1.0, false});
  // The vertical line covers rows 30 to 69. The tick at 70 is checked through the tick lists.
  for (int y = 30; y < 70; ++y) EXPECT_EQ(bitmap.GetPixelS(95, y), kWhite) << y;
  EXPECT_NE(bitmap.GetPixelS(95, 29), kWhite);
  std::vector<int> longTicks, shortTicks;
  VerticalTicks(bitmap, longTicks, shortTicks);
  EXPECT_EQ(longTicks, (std::vector<int>{30}));
  EXPECT_EQ(shortTicks, (std::vector<int>{50, 70}));
}

TEST(DrawRuler, DrawsOnlyTheRequestedSidesAndNothingBelowTheThreshold) {
  TVemBitmap32 bitmap;
  DrawRulerOf(bitmap, {200, 100, 100, 100, 0.05, 1.0, false}, false, true);
  // The horizontal ruler spans 30 % to 70 % of 200 (60 to 140 inclusive) on row 95, with ticks
  // reaching up 10 rows to 85. The vertical ruler stands at x 190 with ticks reaching 180, over
  // rows 30 to 70.
  EXPECT_EQ(ChangedRect(bitmap), (TRect{60, 85, 141, 96}));
  DrawRulerOf(bitmap, {200, 100, 100, 100, 0.05, 1.0, false}, true, false);
  EXPECT_EQ(ChangedRect(bitmap), (TRect{180, 30, 191, 71}));
  // A spacing so large that a centimetre is less than a thousandth of a pixel: no ruler at all.
  DrawRulerOf(bitmap, {200, 100, 100, 100, 2000.0, 1.0, false});
  EXPECT_EQ(ChangedRect(bitmap).Right, 0);
  // An image without size gives no scale.
  DrawRulerOf(bitmap, {200, 100, 0, 0, 0.05, 1.0, false});
  EXPECT_EQ(ChangedRect(bitmap).Right, 0);
}

// ---- Text list ----

TEST(DrawTextList, ShowsEachNameWithTheValueOfItsFirstLine) {
  // Each line is "name=value". The list is drawn with 150 as the dividing x, so names end at the
  // centre and values begin after it.
  const auto draw = [](const std::vector<std::string>& Lines, TVemBitmap32& Bitmap) {
    TDicomImage image(nullptr);
    for (const std::string& line : Lines) image.TextList.Add(line);
    Gray(Bitmap, 300, 100);
    image.DrawTextList(Bitmap, 0, 150);
  };
  TVemBitmap32 repeated, same, other;
  draw({"Dose=12", "Dose=34"}, repeated);
  draw({"Dose=12", "Dose=12"}, same);
  draw({"Dose=12", "Dose=34", "x"}, other);
  ASSERT_EQ(repeated.GetWidth(), same.GetWidth());
  // When a name repeats, only the value of its first line is shown, so "34" draws exactly like a
  // second "12".
  EXPECT_TRUE(std::equal(repeated.GetBits(), repeated.GetBits() + 300 * 100, same.GetBits()));
  // Blue names end at the centre; values start right after it.
  const TRect changed = ChangedRect(repeated);
  EXPECT_LT(changed.Left, 150);
  EXPECT_GT(changed.Right, 151);
  bool blue = false;
  // Names are drawn in pure opaque blue.
  for (int i = 0; i < 300 * 100; ++i) blue = blue || repeated.GetBits()[i] == 0xFF0000FFu;
  EXPECT_TRUE(blue);
  EXPECT_EQ(changed.Top, ChangedRect(other).Top);
  // The extra line "x" adds a row below without moving the first row.
  EXPECT_GT(ChangedRect(other).Bottom, changed.Bottom);
}

// ---- Real files ----

namespace {

// RegisterDicomImaging runs before each load. Each test then asserts that GetImageData is not null
// before using it.
std::unique_ptr<TDicomDataset> LoadCorpusFile(const std::string& Name) {
  RegisterDicomImaging();
  auto dataset = std::make_unique<TDicomDataset>();
  dataset->LoadFromFile(corpus::File(Name).string());
  return dataset;
}

// The same as OverlayImage::Corners with the window left out.
Corners CornersOf(TDicomImage& Image) {
  Corners out;
  for (const TOverlayTextLine& line : TextOverlayLines(Image, false))
    if (!line.Text.empty()) out[{line.Position, line.Line}] = line.Text;
  return out;
}

}  // namespace

TEST(TextOverlayCorpus, ACTFileShowsTheCTLayoutWithItsThicknessLines) {
  REQUIRE_CORPUS();
  auto dataset = LoadCorpusFile("CT_small.dcm");
  TDicomImage* image = dataset->GetAttributes()->GetImageData();
  ASSERT_NE(image, nullptr);
  const Corners c = CornersOf(*image);
  // A real CT file with age "000Y" shows the full name line. Its default zoom shows as "Z: 100%".
  EXPECT_EQ(At(c, 0, 1), "CompressedSamples^CT1 O 000Y");
  EXPECT_EQ(At(c, 2, 2), "JFK IMAGING CENTER");
  EXPECT_EQ(At(c, 1, 6), "Ti    5.0");
  EXPECT_EQ(At(c, 1, 5), "GT    0.0");
  EXPECT_EQ(At(c, 1, 4), "SL    5.0");
  EXPECT_EQ(At(c, 1, 1), "001 940");
  EXPECT_EQ(At(c, 3, 2), "Z: 100%");
}

TEST(TextOverlayCorpus, AnMRFileOfAnotherMakerShowsTheSecondMRLayout) {
  REQUIRE_CORPUS();
  auto dataset = LoadCorpusFile("MR_small.dcm");
  TDicomImage* image = dataset->GetAttributes()->GetImageData();
  ASSERT_NE(image, nullptr);
  const Corners c = CornersOf(*image);
  // Sex is present and age is empty, so the name line ends in a single space.
  EXPECT_EQ(At(c, 0, 1), "CompressedSamples^MR1 F ");
  EXPECT_EQ(At(c, 2, 2), "TOSHIBA");
  EXPECT_EQ(At(c, 1, 7), "  *");
  // 64 pixels of 0.3125 mm: 20 mm each way.
  EXPECT_EQ(At(c, 3, 5), "FoV   20*   20");
  // The thickness is right-aligned with two decimals in this layout, unlike the one decimal of the
  // CT lines.
  EXPECT_EQ(At(c, 3, 6), "SL           0.80");
  EXPECT_EQ(At(c, 3, 3), "Tra>Cor    -10");
}
