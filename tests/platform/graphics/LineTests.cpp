/*
 * Checks integer line drawing on 32-bit bitmaps: which pixels LineS sets for given end points, and
 * that clipping to the bitmap keeps exactly the pixels of the unclipped line. It also checks that
 * LineTS blends where LineS writes, and that segments drawn without their end pixels join without
 * overlap. Results are read back through GetPixelS or GetBits, and every non-zero pixel counts as
 * ink.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DCM32.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

constexpr TColor32 kInk = 0xFFFF0000;

// Collects every non-zero pixel; the tests rely on a freshly sized bitmap reading as zero, so only
// drawn pixels appear.
Pixels Inked(const TVemBitmap32& b) {
  Pixels p;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x)
      if (b.GetPixelS(x, y) != 0) p.insert({x, y});
  return p;
}

struct LineCase {
  std::string name;
  int x1, y1, x2, y2;
  // When last is false the end pixel is left out.
  bool last;
  Pixels expected;
};

class LineTest : public testing::TestWithParam<LineCase> {};

TEST_P(LineTest, DrawsTheBresenhamPixelsFromTheStart) {
  const LineCase& c = GetParam();
  TVemBitmap32 b;
  b.SetSize(10, 10);
  b.LineS(c.x1, c.y1, c.x2, c.y2, kInk, c.last);
  EXPECT_EQ(Inked(b), c.expected);
}

// The start pixel is drawn unless start and end coincide without last. Steep, from 0,0 to 1,3, has
// exact x 0, 1/3, 2/3, 1 and so takes columns 0, 0, 1, 1. In the two whole-int-range cases the
// deltas do not fit in int, yet they must still yield the row or diagonal inside the 10 x 10
// bitmap.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineTest,
    testing::Values(
        LineCase{"HorizontalWithoutEnd", 0, 0, 3, 0, false, {{0, 0}, {1, 0}, {2, 0}}},
        LineCase{"HorizontalWithEnd", 0, 0, 3, 0, true, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        LineCase{"VerticalUpwards", 4, 5, 4, 2, false, {{4, 5}, {4, 4}, {4, 3}}},
        LineCase{"Diagonal", 1, 1, 4, 4, true, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        LineCase{"AntiDiagonal", 4, 1, 1, 4, false, {{4, 1}, {3, 2}, {2, 3}}},
        // Exact positions 0, 0.5, 1, 1.5, 2: halves round towards the end point.
        LineCase{"GentleSlope", 0, 0, 4, 2, true, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        LineCase{"GentleSlopeBackwards", 4, 2, 0, 0, true, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        LineCase{"Steep", 0, 0, 1, 3, true, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        LineCase{"PointWithoutEnd", 5, 5, 5, 5, false, {}},
        LineCase{"PointWithEnd", 5, 5, 5, 5, true, {{5, 5}}},
        LineCase{"AcrossTheLeftEdge", -2, 3, 2, 3, true, {{0, 3}, {1, 3}, {2, 3}}},
        LineCase{"EndOnTheRightEdge", 7, 9, 10, 9, true, {{7, 9}, {8, 9}, {9, 9}}},
        LineCase{"Outside", -5, -5, -1, 20, true, {}},
        LineCase{"WholeIntRangeRow",
                 INT_MIN,
                 6,
                 INT_MAX,
                 6,
                 true,
                 {{0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}, {7, 6}, {8, 6}, {9, 6}}},
        LineCase{"WholeIntRangeDiagonal",
                 INT_MIN,
                 INT_MIN,
                 INT_MAX,
                 INT_MAX,
                 true,
                 {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}}),
    [](const testing::TestParamInfo<LineCase>& i) { return i.param.name; });

// Clipping must keep exactly the pixels of the unclipped line: a line drawn on a small bitmap equals the
// same line drawn on a large one (where it fits) seen through the small one's window.
TEST(LineClipping, ClippedLinesKeepThePixelsOfTheWholeLine) {
  // The fixed seed makes all 2000 runs the same every time the test runs. Coordinates in -40..50
  // plus kOffset lie in 20..110, so the large bitmap never clips and serves as the reference.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> coord(-40, 50);
  constexpr int kOffset = 60;
  for (int run = 0; run < 2000; ++run) {
    const int x1 = coord(random), y1 = coord(random), x2 = coord(random), y2 = coord(random);
    // Alternates between leaving out and drawing the end pixel.
    const bool last = run % 2 == 0;
    TVemBitmap32 small, large;
    small.SetSize(10, 7);
    large.SetSize(200, 200);
    small.LineS(x1, y1, x2, y2, kInk, last);
    large.LineS(x1 + kOffset, y1 + kOffset, x2 + kOffset, y2 + kOffset, kInk, last);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 10; ++x)
        ASSERT_EQ(small.GetPixelS(x, y), large.GetPixelS(x + kOffset, y + kOffset))
            << "line " << x1 << "," << y1 << " - " << x2 << "," << y2 << " at " << x << "," << y;
  }
}

TEST(LineBlending, LineTSBlendsAndLineSWrites) {
  TVemBitmap32 b;
  b.SetSize(4, 2);
  b.FillRectS(0, 0, 4, 2, 0xFF0000FF);
  b.LineTS(0, 0, 4, 0, 0x80FF0000);
  b.LineS(0, 1, 4, 1, 0x80FF0000);
  // Blending 0x80 red over opaque blue gives red 0x80 and blue 0xFF * 127 / 255 = 0x7F, with alpha
  // staying 0xFF. LineS stores the colour as given, alpha 0x80 included. The end x 4 lies outside
  // the 4-wide bitmap anyway.
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(b.GetPixelS(x, 0), 0xFF80007Fu);
    EXPECT_EQ(b.GetPixelS(x, 1), 0x80FF0000u);
  }
}

TEST(LineJoins, JoinedSegmentsWithoutEndsDrawEveryPixelOnce) {
  // A closed square drawn as four segments without their end pixels: LineTS at half alpha would show a
  // darker joint if any pixel were drawn twice.
  TVemBitmap32 b;
  b.SetSize(10, 10);
  b.FillRectS(0, 0, 10, 10, 0xFF000000);
  const int pts[5][2] = {{1, 1}, {8, 1}, {8, 8}, {1, 8}, {1, 1}};
  for (int i = 0; i < 4; ++i) b.LineTS(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1], 0x80FFFFFF);
  std::set<TColor32> colours;
  int drawn = 0;
  for (int i = 0; i < 100; ++i)
    if (b.GetBits()[i] != 0xFF000000) {
      colours.insert(b.GetBits()[i]);
      ++drawn;
    }
  // The outline from 1 to 8 has 8 pixels per side, 4 * 8 - 4 = 28 in all, and all of them carry
  // the single once-blended colour.
  EXPECT_EQ(drawn, 28);
  EXPECT_EQ(colours.size(), 1u);
}

}  // namespace
