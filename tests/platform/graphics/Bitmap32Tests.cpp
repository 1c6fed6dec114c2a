/*
 * Tests the 32-bit bitmap: sizing and clearing, keeping pixels in an outside store, scan-line
 * layout, bounds-checked pixel access, change notification through OnChange and update brackets,
 * and half-open rectangle fills with clipping. It also tests the straight-alpha blend function.
 * Results are read back through GetPixelS or the raw bits. Fill and blend cases are parameterized
 * tests labelled by each case's name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "DCM32.h"

namespace {

TEST(Bitmap32Size, NewBitmapIsEmptyWithoutPixels) {
  TVemBitmap32 b;
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.GetWidth(), 0);
  EXPECT_EQ(b.GetHeight(), 0);
  EXPECT_EQ(b.GetBits(), nullptr);
}

TEST(Bitmap32Size, SetSizeClearsToTransparentBlackAndSameSizeKeepsPixels) {
  TVemBitmap32 b;
  b.SetSize(3, 2);
  // A new bitmap's pixels all read zero.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(b.GetPixelS(x, y), 0u);
  b.SetPixelS(1, 1, 0xFF123456);
  // The same size again keeps the pixels, while a different shape clears them.
  b.SetSize(3, 2);
  EXPECT_EQ(b.GetPixelS(1, 1), 0xFF123456u);
  b.SetSize(2, 3);
  EXPECT_EQ(b.GetPixelS(1, 1), 0u);
  EXPECT_EQ(b.GetBoundsRect(), Rect(0, 0, 2, 3));
}

TEST(Bitmap32Size, SizingForOverwriteGivesTheSizeAndClearingStillClearsLargeBitmaps) {
  // 1024 x 1024 pixels are 4 MiB: storage of that size is allocated apart from small bitmaps.
  TVemBitmap32 b;
  int changes = 0;
  b.OnChange = [&](TObject*) { ++changes; };
  b.SetSize(1024, 1024);
  std::fill(b.GetBits(), b.GetBits() + 1024 * 1024, 0xFFFFFFFFu);
  // The first SetSize reports the only change so far. Setting the same size again through
  // SetSizeForOverwrite reports none, while a new size reports one.
  b.SetSizeForOverwrite(1024, 1024);
  EXPECT_EQ(b.GetPixelS(1023, 1023), 0xFFFFFFFFu) << "the same size keeps the picture";
  EXPECT_EQ(changes, 1);
  b.SetSizeForOverwrite(1000, 1100);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(b.GetBoundsRect(), Rect(0, 0, 1000, 1100));
  ASSERT_NE(b.GetBits(), nullptr);
  // Rows are packed with no padding: row 1099 starts 1099 x 1000 pixels in.
  EXPECT_EQ(b.GetScanLine(1099), b.GetBits() + 1099 * 1000);
  std::fill(b.GetBits(), b.GetBits() + 1000 * 1100, 0xFF00FF00u);  // every pixel is there to be written
  b.SetSize(1100, 1000);
  const TColor32* bits = b.GetBits();
  EXPECT_EQ(std::count(bits, bits + 1100 * 1000, 0u), 1100 * 1000) << "a new size clears every pixel";
  // Sizing to zero frees the pixels.
  b.SetSizeForOverwrite(0, 0);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.GetBits(), nullptr);
  EXPECT_THROW(b.SetSizeForOverwrite(-1, 1), EInvalidGraphicOperation);
}

// A store that hands out at most Limit blocks and records what it gave and got back.
class TCountingStore : public TPixelStore {
 public:
  explicit TCountingStore(int Limit) : FLimit(Limit) {}
  // Refuses once Limit blocks are out; otherwise hands out a TColor32 array of Bytes /
  // sizeof(TColor32) elements and keeps it in Blocks until it is freed.
  void* Allocate(size_t Bytes) override {
    if (int(Blocks.size()) >= FLimit) return nullptr;
    Blocks.push_back(std::make_unique<TColor32[]>(Bytes / sizeof(TColor32)));
    return Blocks.back().get();
  }
  // Returns false for a block it did not hand out, so only its own blocks count in Freed.
  bool Free(void* Block, size_t) noexcept override {
    for (auto it = Blocks.begin(); it != Blocks.end(); ++it)
      if (it->get() == Block) {
        Blocks.erase(it);
        ++Freed;
        return true;
      }
    return false;
  }
  // Tells whether a pixel pointer is the start of a block still held.
  bool Holds(const void* Pixels) const {
    return std::any_of(Blocks.begin(), Blocks.end(), [&](const auto& b) { return b.get() == Pixels; });
  }
  std::vector<std::unique_ptr<TColor32[]>> Blocks;
  int Freed = 0;

 private:
  int FLimit;
};

TEST(Bitmap32Size, PixelsInAStoreKeepThePictureAndFollowEverySize) {
  auto store = std::make_shared<TCountingStore>(1);
  TVemBitmap32 b;
  int changes = 0;
  b.SetSize(3, 2);
  b.SetPixelS(2, 1, 0xFF123456);
  b.OnChange = [&](TObject*) { ++changes; };
  // Moving the pixels into the store reports no change.
  b.SetPixelStore(store);
  EXPECT_TRUE(store->Holds(b.GetBits()));
  EXPECT_EQ(b.GetPixelS(2, 1), 0xFF123456u) << "the picture moves into the store";
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(b.GetPixelStore(), store);

  // The store has one block only: while it is in use, a new size falls back to the bitmap's own memory,
  // and that block is not given to the store; the store's block goes back to it.
  b.SetSize(4, 4);
  EXPECT_FALSE(store->Holds(b.GetBits()));
  EXPECT_EQ(store->Freed, 1);
  EXPECT_EQ(b.GetPixelS(3, 3), 0u);
  b.SetSize(5, 1);
  EXPECT_TRUE(store->Holds(b.GetBits())) << "the store has its block again";
  b.SetPixelS(4, 0, 0xFF00FF00);
  // Assigning a picture keeps the bitmap's store.
  TVemBitmap32 other;
  other.SetSize(2, 2);
  other.SetPixelS(1, 1, 0xFFABCDEF);
  b.Assign(other);
  EXPECT_EQ(b.GetPixelStore(), store);
  EXPECT_EQ(b.GetPixelS(1, 1), 0xFFABCDEFu);

  // Leaving the store copies the picture out and gives the store's block back.
  b.SetPixelStore(nullptr);
  EXPECT_TRUE(store->Blocks.empty());
  EXPECT_EQ(b.GetPixelS(1, 1), 0xFFABCDEFu);
  EXPECT_EQ(b.GetPixelStore(), nullptr);
}

TEST(Bitmap32Size, NegativeOrHugeSizesAreRefusedAndTheBitmapKeepsItsSize) {
  TVemBitmap32 b;
  b.SetSize(4, 4);
  EXPECT_THROW(b.SetSize(-1, 5), EInvalidGraphicOperation);
  // 70000 x 70000 is 4.9 billion pixels, beyond INT_MAX, so the size is refused with EOutOfMemory
  // and the bitmap stays 4 x 4.
  EXPECT_THROW(b.SetSize(70000, 70000), EOutOfMemory);
  EXPECT_EQ(b.GetWidth(), 4);
  EXPECT_EQ(b.GetHeight(), 4);
}

TEST(Bitmap32Pixels, ScanLinesAreRowsOfTheBitsTopFirst) {
  TVemBitmap32 b;
  b.SetSize(5, 3);
  EXPECT_EQ(b.GetScanLine(0), b.GetBits());
  // Row 2 of a 5-wide bitmap starts 2 x 5 = 10 pixels in.
  EXPECT_EQ(b.GetScanLine(2), b.GetBits() + 10);
  b.GetScanLine(2)[4] = 0xFFABCDEF;
  EXPECT_EQ(b.GetPixelS(4, 2), 0xFFABCDEFu);
  try {
    // Row 3 is one past the last row.
    b.GetScanLine(3);
    FAIL();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message, "Scan line index out of range");
  }
  EXPECT_THROW(b.GetScanLine(-1), EInvalidGraphicOperation);
}

TEST(Bitmap32Pixels, PixelAccessOutsideTheBitmapReadsZeroAndWritesNothing) {
  TVemBitmap32 b;
  b.SetSize(2, 2);
  b.FillRectS(0, 0, 2, 2, 0xFFFFFFFF);
  // Every point lies outside the 2 x 2 bitmap, the INT_MIN, INT_MAX corner included: reads give
  // zero and writes leave all four pixels white.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {INT_MIN, INT_MAX}}) {
    b.SetPixelS(x, y, 0xFF000000);
    EXPECT_EQ(b.GetPixelS(x, y), 0u);
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.GetBits()[i], 0xFFFFFFFFu);
}

TEST(Bitmap32Update, ChangesOutsideABracketFireAtOnce) {
  TVemBitmap32 b;
  int fired = 0;
  TObject* sender = nullptr;
  b.OnChange = [&](TObject* s) {
    ++fired;
    sender = s;
  };
  b.SetSize(4, 4);
  b.FillRectS(0, 0, 2, 2, 0xFF000000);
  b.LineS(0, 0, 3, 3, 0xFF000000);
  // SetSize, FillRectS and LineS each report one change, with the bitmap as sender.
  EXPECT_EQ(fired, 3);
  EXPECT_EQ(sender, &b);
  // Plain pixel writes leave the report to the caller.
  b.SetPixelS(1, 1, 0xFFFFFFFF);
  b.GetBits()[0] = 0xFFFFFFFF;
  EXPECT_EQ(fired, 3);
  b.Changed();
  EXPECT_EQ(fired, 4);
}

TEST(Bitmap32Update, ChangesInsideNestedBracketsFireOnceAtTheOutermostEnd) {
  TVemBitmap32 b;
  int fired = 0;
  b.OnChange = [&](TObject*) { ++fired; };
  b.BeginUpdate();
  b.BeginUpdate();
  b.SetSize(4, 4);
  b.FillRectS(0, 0, 2, 2, 0xFF000000);
  b.EndUpdate();
  EXPECT_EQ(fired, 0);
  // The inner EndUpdate only lowers the count to 1; the change fires once, at the outer end.
  EXPECT_EQ(b.GetUpdateCount(), 1);
  b.EndUpdate();
  EXPECT_EQ(fired, 1);
  // A bracket without changes fires nothing.
  b.BeginUpdate();
  b.EndUpdate();
  EXPECT_EQ(fired, 1);
}

TEST(Bitmap32Update, UnpairedEndUpdateRaises) {
  TVemBitmap32 b;
  try {
    b.EndUpdate();
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message, "Unpaired EndUpdate call");
  }
  // The failed call leaves the count at zero rather than below it.
  EXPECT_EQ(b.GetUpdateCount(), 0);
}

// A fill rectangle from (x1, y1) to (x2, y2), with a name that labels the test.
struct FillCase {
  std::string name;
  int x1, y1, x2, y2;
};

class FillRectTest : public testing::TestWithParam<FillCase> {};

// Right and bottom edges are outside; corners are never reordered; everything clips to the 10 x 8 bitmap.
TEST_P(FillRectTest, FillsExactlyTheHalfOpenRectangleInsideTheBitmap) {
  const FillCase& c = GetParam();
  TVemBitmap32 b;
  b.SetSize(10, 8);
  b.FillRectS(0, 0, 10, 8, 0xFF0000FF);
  // A half-transparent colour over opaque blue reads back exactly, so the fill replaces pixels
  // rather than blending them.
  b.FillRectS(c.x1, c.y1, c.x2, c.y2, 0x80123456);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      // x2 and y2 are excluded, so the EmptyWidth and Reversed cases have no inside pixel at all.
      const bool inside = x >= c.x1 && x < c.x2 && y >= c.y1 && y < c.y2;
      EXPECT_EQ(b.GetPixelS(x, y), inside ? 0x80123456u : 0xFF0000FFu) << x << "," << y;
    }
}

// MarkerAroundCentre spans -15..25 by -16..24 and so covers the whole 10 x 8 bitmap.
INSTANTIATE_TEST_SUITE_P(Cases, FillRectTest,
                         testing::Values(FillCase{"Inside", 2, 3, 5, 6}, FillCase{"SinglePixel", 9, 7, 10, 8},
                                         FillCase{"OverTopLeft", -5, -5, 2, 2},
                                         FillCase{"OverBottomRight", 8, 6, 50, 50},
                                         FillCase{"WholeIntRange", INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                                         FillCase{"EmptyWidth", 3, 3, 3, 6}, FillCase{"Reversed", 6, 6, 2, 2},
                                         FillCase{"Outside", 20, 20, 30, 30},
                                         FillCase{"MarkerAroundCentre", 5 - 20, 4 - 20, 5 + 20, 4 + 20}),
                         [](const testing::TestParamInfo<FillCase>& i) { return i.param.name; });

TEST(Bitmap32Fill, TwentyByTwentySquareFromTheOrigin) {
  TVemBitmap32 b;
  b.SetSize(30, 30);
  b.FillRectS(0, 0, 20, 20, 0xFFFFFF00);
  int count = 0;
  // The 30 x 30 bitmap has 900 pixels, of which the 20 x 20 square is 400.
  for (int i = 0; i < 900; ++i) count += b.GetBits()[i] == 0xFFFFFF00;
  EXPECT_EQ(count, 400);
  EXPECT_EQ(b.GetPixelS(19, 19), 0xFFFFFF00u);
  // Column 20 is the excluded right edge.
  EXPECT_EQ(b.GetPixelS(20, 19), 0u);
}

struct BlendCase {
  std::string name;
  TColor32 color, dest;
  // Scales the source alpha from 0 to 255, so cover 128 of opaque red acts like half-transparent
  // red.
  unsigned cover;
  TColor32 expected;
};

class BlendTest : public testing::TestWithParam<BlendCase> {};

TEST_P(BlendTest, ComposesStraightAlphaOver) {
  const BlendCase& c = GetParam();
  EXPECT_EQ(BlendOver(c.color, c.dest, c.cover), c.expected);
}

// The top byte is alpha. For half red over opaque blue, alpha 0x80 = 128 gives red 255 x 128/255 =
// 0x80 and blue 255 x 127/255 = 0x7F. For half white over half black, the result's alpha is 128 +
// 128 x 127/255 ≈ 192 = 0xC0. Each channel is then 255 x 128 / 192 ≈ 170 = 0xAA, divided by that
// alpha.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlendTest,
    testing::Values(BlendCase{"OpaqueWrites", 0xFFFF0000, 0x8000FF00, 255, 0xFFFF0000},
                    BlendCase{"TransparentKeeps", 0x00FF0000, 0x8000FF00, 255, 0x8000FF00},
                    BlendCase{"NoCoverageKeeps", 0xFFFF0000, 0xFF0000FF, 0, 0xFF0000FF},
                    BlendCase{"HalfRedOverOpaqueBlue", 0x80FF0000, 0xFF0000FF, 255, 0xFF80007F},
                    BlendCase{"HalfCoverageOfOpaqueRed", 0xFFFF0000, 0xFF0000FF, 128, 0xFF80007F},
                    BlendCase{"HalfRedOverTransparent", 0x80FF0000, 0x00000000, 255, 0x80FF0000},
                    BlendCase{"HalfWhiteOverHalfBlack", 0x80FFFFFF, 0x80000000, 255, 0xC0AAAAAA}),
    [](const testing::TestParamInfo<BlendCase>& i) { return i.param.name; });

}  // namespace
