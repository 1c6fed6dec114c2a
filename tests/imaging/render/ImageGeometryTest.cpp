// Frame geometry: flips, quarter turns of single and multi-frame images, re-cutting, the reset to the file's
// orientation, and the patient orientation letters.
#include <gtest/gtest.h>

#include "DCM_DisplayKernels.h"
#include "DCM_ImageRender.h"
#include "PixelCopyReference.h"
#include "PixelTestSupport.h"

using namespace pixeltest;
using pixelcopyref::Copied;

namespace {

// Builds Count bytes that count up from Start, for example Sequence(6) is 1..6 and Sequence(6,
// 101) is 101..106; the uint8_t cast wraps values past 255. Every pixel differs, so any pixel that
// lands in the wrong place shows in the comparison.
Bytes Sequence(size_t Count, int Start = 1) {
  Bytes b(Count);
  for (size_t i = 0; i < Count; ++i) b[i] = static_cast<uint8_t>(Start + static_cast<int>(i));
  return b;
}

}  // namespace

// ---- Flips ----

TEST(Geometry, FlippingTwiceToTheSameValueFlipsOnceAndClearingRestores) {
  const Bytes original = Sequence(6);
  auto a = MakeImageList({.Rows = 2, .Columns = 3}, tsExplicitVRLittleEndian, original);
  TDicomImage image(a.get());
  // Cleared first so the check below proves that the flip itself marks the image for a new render.
  image.RenderDirty = false;
  image.SetFlipHorizontal(true);
  EXPECT_TRUE(image.RenderDirty);
  // The 2 x 3 frame holds rows {1, 2, 3} and {4, 5, 6}; a horizontal flip reverses each row.
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), (Bytes{3, 2, 1, 6, 5, 4}));
  // Setting the flag to a value it already has changes nothing, so the second call leaves the
  // bytes mirrored once.
  image.SetFlipHorizontal(true);
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), (Bytes{3, 2, 1, 6, 5, 4}));
  image.SetFlipVertical(true);
  // The vertical flip then swaps the two mirrored rows, which reverses the whole frame.
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), (Bytes{6, 5, 4, 3, 2, 1}));
  image.SetFlipHorizontal(false);
  image.SetFlipVertical(false);
  // With both flags cleared, the frame holds its stored bytes again.
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), original);
}

// One flip is checked for each colour layout: a whole 3-byte pixel moves when samples are
// interleaved, each 2-byte plane is reversed on its own with planar data, and with 16-bit samples
// a pixel is 6 bytes, so the two halves of the 12 bytes swap.
TEST(Geometry, ColourFramesFlipWholePixelsAndPlanesSeparately) {
  // Interleaved R, G, B: 2 x 1.
  auto rgb = MakeImageList({.Rows = 1, .Columns = 2, .Samples = 3, .Photometric = "RGB", .Planar = 0},
                           tsExplicitVRLittleEndian, Bytes{1, 2, 3, 4, 5, 6});
  TDicomImage a(rgb.get());
  a.SetFlipHorizontal(true);
  EXPECT_EQ(FrameBytes(a.GetFrame(0)), (Bytes{4, 5, 6, 1, 2, 3}));
  // Planes R, G, B: each plane is flipped on its own.
  auto planar = MakeImageList({.Rows = 1, .Columns = 2, .Samples = 3, .Photometric = "RGB", .Planar = 1},
                              tsExplicitVRLittleEndian, Bytes{1, 2, 3, 4, 5, 6});
  TDicomImage b(planar.get());
  b.SetFlipHorizontal(true);
  EXPECT_EQ(FrameBytes(b.GetFrame(0)), (Bytes{2, 1, 4, 3, 6, 5}));
  // 16-bit colour samples: 6-byte pixels.
  auto wide =
      MakeImageList({.Rows = 1, .Columns = 2, .BitsAllocated = 16, .Samples = 3, .Photometric = "RGB"},
                    tsExplicitVRLittleEndian, Sequence(12));
  TDicomImage c(wide.get());
  c.SetFlipHorizontal(true);
  EXPECT_EQ(FrameBytes(c.GetFrame(0)), (Bytes{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
}

// ---- Quarter turns ----

TEST(Geometry, RotateTurnsByTheDifferenceOfQuarterTurns) {
  // Rotate takes the wanted quarter-turn count, not a step; it turns the frame by the difference
  // from the current Rotation.
  const Bytes original = Sequence(9);
  auto a = MakeImageList({.Rows = 3, .Columns = 3}, tsExplicitVRLittleEndian, original);
  TDicomImage image(a.get());
  image.Rotate(1);
  // The last two arguments of Copied are the source's columns and rows.
  const Bytes ccw = Copied(TPixelCopy::CCW, 1, original, 3, 3);
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), ccw);
  // Going from 1 to 3 is two more quarter turns; a half turn of the counter-clockwise frame equals
  // a clockwise quarter turn of the original, and both are checked.
  image.Rotate(3);  // a half turn more
  EXPECT_EQ(image.Rotation, 3);
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), Copied(TPixelCopy::By180, 1, ccw, 3, 3));
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), Copied(TPixelCopy::CW, 1, original, 3, 3));
}

// Quarter is the count passed to Rotate; Rotation is the value expected to be stored, in 0 .. 3.
struct QuarterCase {
  int Quarter;
  int Rotation;
};

class RotateQuarterTest : public ::testing::TestWithParam<QuarterCase> {};

// Each count is folded into 0 .. 3, negative ones too: -1 gives 3, -5 gives 3, 7 gives 3 and 4
// gives 0. Odd results swap the size of the 3-column, 2-row frame to 2 columns and 3 rows.
TEST_P(RotateQuarterTest, NormalisesTheQuarterTurnCount) {
  const Bytes original = Sequence(6);
  auto a = MakeImageList({.Rows = 2, .Columns = 3}, tsExplicitVRLittleEndian, original);
  TDicomImage image(a.get());
  image.Rotate(GetParam().Quarter);
  EXPECT_EQ(image.Rotation, GetParam().Rotation);
  const int r = GetParam().Rotation;
  // The expected bytes follow from the folded count alone, so 5 must give the same frame as 1.
  const Bytes expected = r == 0   ? original
                         : r == 1 ? Copied(TPixelCopy::CCW, 1, original, 3, 2)
                         : r == 2 ? Copied(TPixelCopy::By180, 1, original, 3, 2)
                                  : Copied(TPixelCopy::CW, 1, original, 3, 2);
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), expected);
  EXPECT_EQ(image.Columns, r % 2 == 0 ? 3 : 2);
  EXPECT_EQ(image.Rows, r % 2 == 0 ? 2 : 3);
}

INSTANTIATE_TEST_SUITE_P(Geometry, RotateQuarterTest,
                         ::testing::Values(QuarterCase{0, 0}, QuarterCase{1, 1}, QuarterCase{5, 1},
                                           QuarterCase{2, 2}, QuarterCase{-1, 3}, QuarterCase{-2, 2},
                                           QuarterCase{-5, 3}, QuarterCase{7, 3}, QuarterCase{4, 0}),
                         [](const auto& info) {
                           // Test names may not contain '-', so a negative count is named "Minus"
                           // plus its magnitude, for example Minus5.
                           const int q = info.param.Quarter;
                           return (q < 0 ? "Minus" + std::to_string(-q) : std::to_string(q));
                         });

TEST(Geometry, AQuarterTurnTurnsEveryFrameAndStoresTheNewSize) {
  const Bytes first = Sequence(6, 1);
  const Bytes second = Sequence(6, 101);
  auto a = MakeImageList({.Rows = 2, .Columns = 3}, tsExplicitVRLittleEndian, first);
  // Number of Frames (0028,0008) is set to 2 before the second frame's data is added.
  a->SetInteger(0x0028, 0x0008, 2);
  AddFrame(*a, tsExplicitVRLittleEndian, second);
  TDicomImage image(a.get());
  image.Rotate(1);
  EXPECT_EQ(image.Columns, 2);
  EXPECT_EQ(image.Rows, 3);
  // The turn also writes the new Columns (0028,0011) and Rows (0028,0010) into the attribute list,
  // not just into the image fields.
  EXPECT_EQ(a->GetInteger(0x0028, 0x0011), 2);
  EXPECT_EQ(a->GetInteger(0x0028, 0x0010), 3);
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), Copied(TPixelCopy::CCW, 1, first, 3, 2));
  EXPECT_EQ(FrameBytes(image.GetFrame(1)), Copied(TPixelCopy::CCW, 1, second, 3, 2));
  // Every frame renders at the new size.
  image.CurrentFrame = 1;
  // Rendering frame 1 after the turn gives a 2 x 3 bitmap, so frames other than frame 0 also take
  // the new size.
  TVemBitmap32 b;
  ASSERT_TRUE(image.RenderToBitmap32(b));
  EXPECT_EQ(b.GetWidth(), 2);
  EXPECT_EQ(b.GetHeight(), 3);
}

TEST(Geometry, FramesWithoutDataAreSkipped) {
  auto a = MakeImageList({.Rows = 2, .Columns = 3}, tsExplicitVRLittleEndian, Sequence(6));
  // Three frames, and the middle one is a record with a null pointer and length 0.
  a->SetInteger(0x0028, 0x0008, 3);
  a->FindOrAdd(0x7FE0, 0x0010)
      ->AddValue(std::make_unique<TDicomImageData>(tsExplicitVRLittleEndian, nullptr, 0));
  AddFrame(*a, tsExplicitVRLittleEndian, Sequence(6, 50));
  TDicomImage image(a.get());
  image.Rotate(2);
  image.SetFlipVertical(true);
  // Both the half turn and the flip pass over the empty frame and leave its Data null. Frame 2
  // gets both operations; a half turn keeps the 3 x 2 size, so the vertical flip works on 3
  // columns and 2 rows.
  EXPECT_EQ(image.GetFrame(1)->Data, nullptr);
  EXPECT_EQ(FrameBytes(image.GetFrame(2)),
            Copied(TPixelCopy::Vertical, 1, Copied(TPixelCopy::By180, 1, Sequence(6, 50), 3, 2), 3, 2));
}

TEST(Geometry, AnImageWithAFrameThatCannotBeDecodedIsNotTurned) {
  // A JPEG-LS frame keeps its stored bytes; turning only the other frames would leave Rows/Columns out of
  // step with it for a later save.
  auto a = MakeImageList({.Rows = 2, .Columns = 3}, tsExplicitVRLittleEndian, Sequence(6));
  a->SetInteger(0x0028, 0x0008, 2);
  // A JPEG-LS frame that cannot be decoded here.
  AddFrame(*a, tsJpegLsLossless, Bytes{0xFF, 0xD8, 0xFF, 0xF7, 0x00, 0x0B});
  TDicomImage image(a.get());
  image.Rotate(1);
  // The whole turn is refused: Rotation, the image size, the Columns attribute and frame 0's bytes
  // all stay as they were.
  EXPECT_EQ(image.Rotation, 0);
  EXPECT_EQ(image.Columns, 3);
  EXPECT_EQ(image.Rows, 2);
  EXPECT_EQ(a->GetInteger(0x0028, 0x0011), 3);
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), Sequence(6));
}

TEST(Geometry, AQuarterTurnAfterAFlipExchangesTheFlipFlags) {
  const Bytes original = Sequence(6);
  auto a = MakeImageList({.Rows = 2, .Columns = 3}, tsExplicitVRLittleEndian, original);
  TDicomImage image(a.get());
  image.SetFlipHorizontal(true);
  // A horizontal flip followed by a quarter turn leaves FlipVertical set and FlipHorizontal clear.
  image.Rotate(1);
  // Turning a mirrored picture is mirroring the turned one the other way.
  EXPECT_FALSE(image.FlipHorizontal);
  EXPECT_TRUE(image.FlipVertical);
  // The counter-clockwise frame is 2 columns by 3 rows, so the vertical flip is applied at that
  // size.
  const Bytes expected = Copied(TPixelCopy::Vertical, 1, Copied(TPixelCopy::CCW, 1, original, 3, 2), 2, 3);
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), expected);
}

TEST(Geometry, ResetDisplayReturnsToTheFilesOrientationAfterAnySequence) {
  const Bytes original = Sequence(6);
  // In each sequence, 10 toggles the horizontal flip and 11 toggles the vertical flip. Any other
  // number is added to the current Rotation, so {11, 3, 10} flips vertically, turns three quarters
  // and then flips horizontally.
  const std::vector<std::vector<int>> sequences{
      {1}, {2}, {3}, {10}, {11}, {10, 1}, {1, 10}, {11, 3, 10}, {10, 11, 1, 2}, {3, 11, 1, 10, 11}};
  for (const std::vector<int>& ops : sequences) {
    // Each sequence starts from a new attribute list, so no sequence inherits the state of the one
    // before.
    auto a = MakeImageList({.Rows = 2, .Columns = 3}, tsExplicitVRLittleEndian, original);
    TDicomImage image(a.get());
    for (int op : ops) {
      if (op == 10) {
        image.SetFlipHorizontal(!image.FlipHorizontal);
      } else if (op == 11) {
        image.SetFlipVertical(!image.FlipVertical);
      } else {
        image.Rotate(image.Rotation + op);
      }
    }
    // After any mix of turns and flips, ResetDisplay returns the stored bytes, 3 columns and 2
    // rows, Rotation 0 and no flags set.
    image.ResetDisplay();
    // A vector cannot be streamed, so a failure names the sequence by its length.
    EXPECT_EQ(FrameBytes(image.GetFrame(0)), original) << "sequence of " << ops.size();
    EXPECT_EQ(image.Columns, 3);
    EXPECT_EQ(image.Rows, 2);
    EXPECT_EQ(image.Rotation, 0);
    EXPECT_FALSE(image.FlipHorizontal || image.FlipVertical);
  }
}

TEST(Geometry, AFrameDecodedAfterATurnArrivesInTheCurrentGeometry) {
  // Two deferred frames in a stream; the second is decoded only after the turn and the flip.
  const Bytes first = Sequence(6, 1);
  const Bytes second = Sequence(6, 101);
  TMemoryStream stream;
  stream.Write(first.data(), 6);
  stream.Write(second.data(), 6);
  // The stream is rewound so the deferred frames are read from its start.
  stream.Seek(0, soBeginning);
  auto a = MakeAttributes({.Rows = 2, .Columns = 3});
  a->SetInteger(0x0028, 0x0008, 2);
  TDicomAttribute* pixels = a->FindOrAdd(0x7FE0, 0x0010);
  pixels->AddValue(TDicomImageData::CreateDeferred(tsExplicitVRLittleEndian, &stream, 6));
  pixels->AddValue(TDicomImageData::CreateDeferred(tsExplicitVRLittleEndian, &stream, 6));
  TDicomImage image(a.get());
  image.Rotate(3);
  image.SetFlipHorizontal(true);
  // The clockwise turn gives 2 columns by 3 rows; the horizontal flip then mirrors that shape.
  const Bytes turned = Copied(TPixelCopy::Horizontal, 1, Copied(TPixelCopy::CW, 1, second, 3, 2), 2, 3);
  // Frame 1 is first decoded here, after both operations, and still arrives turned and flipped.
  EXPECT_EQ(FrameBytes(image.GetFrame(1)), turned);
  // Unloaded frames come back from the stream in the file's orientation and are turned when shown.
  image.UnloadFrames();
  // After UnloadFrames, frame 1 has to be read from the stream again.
  ASSERT_FALSE(image.GetFrame(1)->Decoded);
  image.SetCurrentFrame(1);
  TVemBitmap32 b;
  // Rendering reloads frame 1 in the file's orientation and applies the current geometry again:
  // the width is 2 and the bytes match the first decode.
  ASSERT_TRUE(image.RenderToBitmap32(b));
  EXPECT_EQ(b.GetWidth(), 2);
  EXPECT_EQ(FrameBytes(image.GetFrame(1)), turned);
}

// ---- Re-cutting ----

TEST(Geometry, SetColumnsPadsEveryRowAndStoresTheWidth) {
  auto a = MakeImageList({.Rows = 2, .Columns = 2}, tsExplicitVRLittleEndian, Bytes{1, 2, 3, 4});
  TDicomImage image(a.get());
  image.SetColumns(4);
  // Widening an 8-bit frame from 2 to 4 columns adds two bytes of 255 to the end of each row.
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), (Bytes{1, 2, 255, 255, 3, 4, 255, 255}));
  EXPECT_EQ(image.Columns, 4);
  EXPECT_EQ(a->GetInteger(0x0028, 0x0011), 4);
  image.SetColumns(1);
  // Narrowing to 1 column keeps the first sample of each row.
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), (Bytes{1, 3}));
  // A width of 0 is refused, and the image keeps 1 column.
  image.SetColumns(0);  // refused
  EXPECT_EQ(image.Columns, 1);

  auto w =
      MakeImageList({.Rows = 1, .Columns = 2, .BitsAllocated = 16}, tsExplicitVRLittleEndian, Words({7, 8}));
  TDicomImage wide(w.get());
  wide.SetColumns(4);
  // With 16-bit samples, the new columns of this list are filled with 4095 instead.
  EXPECT_EQ(FrameBytes(wide.GetFrame(0)), Words({7, 8, 4095, 4095}));
}

TEST(Geometry, SetRowsKeepsTheFirstRowsAndFillsNewOnesWith255) {
  auto a = MakeImageList({.Rows = 2, .Columns = 2}, tsExplicitVRLittleEndian, Bytes{1, 2, 3, 4});
  TDicomImage image(a.get());
  image.SetRows(3);
  // A new third row is added at the end and filled with 255.
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), (Bytes{1, 2, 3, 4, 255, 255}));
  EXPECT_EQ(a->GetInteger(0x0028, 0x0010), 3);
  image.SetRows(1);
  // Shrinking to 1 row keeps only the first row.
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), (Bytes{1, 2}));
  EXPECT_EQ(image.Rows, 1);
}

// ---- Orientation letters ----

struct LettersCase {
  // Name is the test name, Direction a three-part direction vector, Opposite asks for the letters
  // of the reversed direction, and Text is the expected result.
  const char* Name;
  std::array<double, 3> Direction;
  bool Opposite;
  const char* Text;
};

class OrientationLettersTest : public ::testing::TestWithParam<LettersCase> {};

TEST_P(OrientationLettersTest, NamesTheDirection) {
  // Preset to text that no case expects, so an empty result proves the function writes its output.
  std::string text = "unchanged";
  GetOrientationLetters(GetParam().Direction, GetParam().Opposite, text);
  EXPECT_EQ(text, GetParam().Text);
}

// Taken together, the cases fix these rules. Only parts whose magnitude is above 0.2 get a letter;
// exactly 0.2 gives none, while 0.2000001 gives S. Letters go from the largest part down and are
// separated by spaces. Positive x, y and z give L, P and S, and negative ones give R, A and I. For
// example, reversing (0.3, -0.5, -0.8) gives S for the largest part, then P, then R.
INSTANTIATE_TEST_SUITE_P(Geometry, OrientationLettersTest,
                         ::testing::Values(LettersCase{"LeftPosterior", {0.7, 0.7, 0.1}, false, "L P"},
                                           LettersCase{"AllSmall", {0.1, 0.15, 0.19}, false, ""},
                                           LettersCase{"Right", {-1, 0, 0}, false, "R"},
                                           LettersCase{"OppositeOfRight", {-1, 0, 0}, true, "L"},
                                           LettersCase{"SuperiorAnterior", {0, -0.5, 0.9}, false, "S A"},
                                           LettersCase{"ThreeLetters", {0.3, -0.5, -0.8}, true, "S P R"},
                                           LettersCase{"JustAboveTheLimit", {0, 0, 0.2000001}, false, "S"},
                                           LettersCase{"AtTheLimit", {0, 0.2, 0}, false, ""}),
                         [](const auto& info) { return std::string(info.param.Name); });

namespace {

// The letters drawn where DrawOrientationLetters draws them, on a black bitmap of the same size.
std::vector<TColor32> LettersPicture(const std::string& Left, const std::string& Top,
                                     const std::string& Right, const std::string& Bottom) {
  // Same size and black background as the bitmap in the test below, so the two can be compared
  // pixel for pixel.
  TVemBitmap32 b;
  b.SetSize(120, 100);
  b.FillRectS(0, 0, 120, 100, 0xFF000000u);
  if (!Left.empty()) b.RenderText(2, 50, Left, 0, 0xFFFFFFFFu);
  if (!Top.empty()) b.RenderText(60, 2, Top, 0, 0xFFFFFFFFu);
  if (!Right.empty()) b.RenderText(100, 50, Right, 0, 0xFFFFFFFFu);
  if (!Bottom.empty()) b.RenderText(60, 80, Bottom, 0, 0xFFFFFFFFu);
  // Copies all 120 x 100 pixels for the exact comparison.
  return std::vector<TColor32>(b.GetBits(), b.GetBits() + 120 * 100);
}

}  // namespace

// Rotation is passed to Rotate and the flip flags are set after it; Left, Top, Right and Bottom
// are the letters expected at each side.
struct SidesCase {
  const char* Name;
  int Rotation;
  bool FlipH;
  bool FlipV;
  const char* Left;
  const char* Top;
  const char* Right;
  const char* Bottom;
};

class OrientationSidesTest : public ::testing::TestWithParam<SidesCase> {};

TEST_P(OrientationSidesTest, DrawsTheLettersOfTheSidesAsShown) {
  const SidesCase& c = GetParam();
  auto a = MakeImageList({.Rows = 2, .Columns = 2}, tsExplicitVRLittleEndian, Bytes(4));
  TDicomAttribute* o = a->FindOrAdd(0x0020, 0x0037);
  // Six direction cosines, three for the rows and three for the columns, are written into
  // (0020,0037) one value at a time.
  const double cosines[6] = {1, 0, 0, 0, 1, 0};  // rows towards the left, columns towards the back
  for (int i = 0; i < 6; ++i) o->SetAsFloat(i, cosines[i]);
  TDicomImage image(a.get());
  // Turn first and flip after, in the same order as the case names describe.
  image.Rotate(c.Rotation);
  image.SetFlipHorizontal(c.FlipH);
  image.SetFlipVertical(c.FlipV);
  TVemBitmap32 b;
  b.SetSize(120, 100);
  // A black fill so that only the drawn letters differ from the reference picture.
  b.FillRectS(0, 0, 120, 100, 0xFF000000u);
  image.DrawOrientationLetters(b);
  EXPECT_EQ(std::vector<TColor32>(b.GetBits(), b.GetBits() + 120 * 100),
            LettersPicture(c.Left, c.Top, c.Right, c.Bottom));
}

// With no turn the sides read R, A, L, P. Each quarter turn moves every letter one side on,
// counter-clockwise, so Left goes to the bottom: the quarter turn gives A, L, P, R. A vertical
// flip after the turn swaps top and bottom.
INSTANTIATE_TEST_SUITE_P(
    Geometry, OrientationSidesTest,
    ::testing::Values(SidesCase{"AsStored", 0, false, false, "R", "A", "L", "P"},
                      SidesCase{"FlippedHorizontally", 0, true, false, "L", "A", "R", "P"},
                      SidesCase{"QuarterTurn", 1, false, false, "A", "L", "P", "R"},
                      SidesCase{"HalfTurn", 2, false, false, "L", "P", "R", "A"},
                      SidesCase{"ThreeQuarters", 3, false, false, "P", "R", "A", "L"},
                      // Turned first, then flipped: what the picture shows.
                      SidesCase{"QuarterTurnFlippedVertically", 1, false, true, "A", "R", "P", "L"}),
    [](const auto& info) { return std::string(info.param.Name); });
