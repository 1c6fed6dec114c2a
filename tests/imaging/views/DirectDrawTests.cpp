// Frames on a canvas: the layout of a frame bitmap with its black bands, and the cine over the DICOM frames
// and, past them, the frames of the image's video, with its stamps and its event.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "DCM_Attributes.h"
#include "DCM_DirectDraw.h"
#include "DCM_Image.h"
#include "DCM_UID.h"
#include "PixelTestSupport.h"
#include "VideoClips.h"

namespace {

using pixeltest::Bytes;

constexpr TColor32 kWhite = 0xFFFFFFFF;
constexpr TColor32 kBlack = 0xFF000000;

// A frame whose left half is red and right half green, with a blue first row and first column.
void FillFrame(TBitmap& Bitmap, int Width, int Height) {
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(Width, Height);
  for (int y = 0; y < Height; ++y) {
    uint8_t* row = Bitmap.GetScanLine(y);
    for (int x = 0; x < Width; ++x) {
      const bool blue = x == 0 || y == 0;
      row[3 * x] = blue ? 255 : 0;
      row[3 * x + 1] = !blue && x >= Width / 2 ? 255 : 0;
      row[3 * x + 2] = !blue && x < Width / 2 ? 255 : 0;
    }
  }
}

TColor32 At(const TBitmap& Canvas, int X, int Y) {
  return Canvas.GetPixelColor32(X, Y) | 0xFF000000;
}

struct LayoutCase {
  const char* Name;
  int BitmapWidth, BitmapHeight;
  bool KeepAspect, Centered;
  TRect Picture;  // left, top, right, bottom on the 400 x 400 canvas
};

const LayoutCase kLayouts[] = {
    {"WideFrameFillsTheWidth", 100, 50, true, true, {0, 100, 400, 300}},
    {"TallFrameFillsTheHeight", 50, 100, true, true, {100, 0, 300, 400}},
    {"SquareFrameFillsTheCanvas", 100, 100, true, true, {0, 0, 400, 400}},
    {"OwnSizeCentred", 100, 50, false, true, {150, 175, 250, 225}},
    {"OwnSizeAtTheCorner", 100, 50, false, false, {0, 0, 100, 50}},
    {"FittedAtTheCorner", 100, 50, true, false, {0, 0, 400, 200}},
};

class DirectDrawLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(DirectDrawLayout, PlacesThePictureAndPaintsTheBandsBlack) {
  const LayoutCase& c = GetParam();
  TDicomDirectDraw draw;
  draw.KeepAspect = c.KeepAspect;
  draw.Centered = c.Centered;
  FillFrame(draw.FrameBitmap, c.BitmapWidth, c.BitmapHeight);
  TBitmap canvas;
  canvas.SetSize(400, 400);  // white
  draw.Draw(canvas.GetCanvas(), 400, 400);

  const TRect p = draw.GetPictureRect();
  EXPECT_EQ(p.Left, c.Picture.Left);
  EXPECT_EQ(p.Top, c.Picture.Top);
  EXPECT_EQ(p.Right, c.Picture.Right);
  EXPECT_EQ(p.Bottom, c.Picture.Bottom);
  const TCoodZoom& m = *draw.Mapper;
  EXPECT_EQ(m.ViewRect.Right, p.Right - p.Left);  // (left, top, width, height)
  EXPECT_EQ(m.ViewRect.Bottom, p.Bottom - p.Top);
  EXPECT_EQ(m.SourceRect.Right, c.BitmapWidth);
  EXPECT_EQ(m.SourceRect.Bottom, c.BitmapHeight);
  EXPECT_DOUBLE_EQ(m.Scale, double(p.Right - p.Left) / c.BitmapWidth);
  EXPECT_DOUBLE_EQ(m.InvScale, double(c.BitmapWidth) / (p.Right - p.Left));

  // Every pixel outside the picture: black in a band of a centred picture, untouched otherwise.
  const bool bands = c.Centered && (p.Left > 0 || p.Top > 0);
  int wrong = 0;
  for (int y = 0; y < 400; y += 5)
    for (int x = 0; x < 400; x += 5) {
      if (x >= p.Left && x < p.Right && y >= p.Top && y < p.Bottom) continue;
      const bool inBand =
          (p.Left > 0 && (x < p.Left || x >= p.Right)) || (p.Top > 0 && (y < p.Top || y >= p.Bottom));
      wrong += At(canvas, x, y) != (bands && inBand ? kBlack : kWhite);
    }
  EXPECT_EQ(wrong, 0);
  // The picture's corners and middle: its first row and column too (blue), then red and green halves.
  EXPECT_EQ(At(canvas, p.Left, p.Top), 0xFF0000FFu);
  EXPECT_EQ(At(canvas, p.Right - 1, p.Top), 0xFF0000FFu);
  EXPECT_EQ(At(canvas, p.Left, p.Bottom - 1), 0xFF0000FFu);
  EXPECT_EQ(At(canvas, p.Left + (p.Right - p.Left) / 4, (p.Top + p.Bottom) / 2), 0xFFFF0000u);
  EXPECT_EQ(At(canvas, p.Right - 1, p.Bottom - 1), 0xFF00FF00u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectDrawLayout, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& Info) { return Info.param.Name; });

TEST(DirectDraw, AnEmptyBitmapDrawsNothingNotEvenTheBands) {
  TDicomDirectDraw draw;
  TBitmap canvas;
  canvas.SetSize(40, 40);
  draw.Draw(canvas.GetCanvas(), 40, 40);
  draw.FrameBitmap.SetSize(10, 0);
  draw.Draw(canvas.GetCanvas(), 40, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(At(canvas, x, y), kWhite) << x << "," << y;
  EXPECT_EQ(draw.LastCanvasWidth, 0);
}

TEST(DirectDraw, ANewCanvasOrFrameSizeLaysThePictureOutAgain) {
  TDicomDirectDraw draw;
  FillFrame(draw.FrameBitmap, 100, 50);
  TBitmap canvas;
  canvas.SetSize(400, 400);
  draw.Draw(canvas.GetCanvas(), 400, 400);
  EXPECT_EQ(draw.GetPictureRect().Top, 100);
  draw.Draw(canvas.GetCanvas(), 200, 400);
  EXPECT_EQ(draw.GetPictureRect().Top, 150);
  EXPECT_EQ(draw.GetPictureRect().Right, 200);
  FillFrame(draw.FrameBitmap, 50, 100);
  draw.Draw(canvas.GetCanvas(), 200, 400);
  EXPECT_EQ(draw.GetPictureRect().Top, 0);
  EXPECT_EQ(draw.GetPictureRect().Bottom, 400);
  EXPECT_EQ(draw.LastBitmapWidth, 50);
  EXPECT_EQ(draw.LastCanvasWidth, 200);
}

// ---- The cine ----

// One 8-bit DICOM frame of the clip's size, mid gray, with Instance Number 7 and the raw clip as video.
std::unique_ptr<TDicomAttributes> ImageWithVideo(const std::vector<uint8_t>& Clip) {
  pixeltest::ImageSpec spec;
  spec.Rows = videoclips::kHeight;
  spec.Columns = videoclips::kWidth;
  auto a = pixeltest::MakeImageList(spec, tsExplicitVRLittleEndian,
                                    Bytes(size_t(videoclips::kWidth) * videoclips::kHeight, 128));
  a->SetString(0x0028, 0x1050, "128");
  a->SetString(0x0028, 0x1051, "256");
  a->SetString(0x0008, 0x0018, "1.2.826.0.1.3680043.2.1125.1");
  a->SetString(0x0020, 0x0013, "7");
  pixeltest::AddBinary(*a, 0x2809, 0x0024, Clip);
  return a;
}

// Picture with the cine's stamps drawn the way a person reads them: instance at (0, 0), frame at (0, 20).
void Stamp(TBitmap& Bitmap, const std::string& Instance, const std::string& Frame) {
  TCanvas& c = Bitmap.GetCanvas();
  c.GetBrush().SetStyle(bsClear);
  c.GetFont().SetColor(clBlue);
  c.GetFont().SetSize(16);
  c.TextOut(0, 0, Instance);
  c.GetFont().SetSize(24);
  c.TextOut(0, 20, Frame);
}

bool SamePixels(const TBitmap& A, const TBitmap& B) {
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight()) return false;
  for (int y = 0; y < A.GetHeight(); ++y)
    if (std::memcmp(A.GetScanLine(y), B.GetScanLine(y), size_t(A.GetWidth()) * 3) != 0) return false;
  return true;
}

class DirectDrawCine : public testing::Test {
 protected:
  void SetUp() override { RegisterDicomImaging(); }
};

TEST_F(DirectDrawCine, ShowsTheDicomFramesThenTheVideoFramesWithStampsAndReportsThem) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, videoclips::TCodec::Raw);
  auto a = ImageWithVideo(clip);
  TDicomImage* image = a->GetImageData();
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->AVIReader, nullptr);
  ASSERT_EQ(image->GetFrameListCount(), 1);
  ASSERT_EQ(image->GetFrameCount(), videoclips::kFrames);

  TDicomDirectDrawCine cine;
  std::vector<int> shown;
  cine.OnFrame = [&](TObject* Sender, int Index) {
    EXPECT_EQ(Sender, &cine);
    shown.push_back(Index);
  };
  cine.SetAttributes(a.get());

  // Index 0: the DICOM frame, rendered gray.
  cine.ShowFrame(0);
  EXPECT_EQ(image->GetCurrentFrame(), 0);
  TBitmap expected;
  ASSERT_TRUE(image->RenderToBitmap(expected));
  Stamp(expected, "7", "1");
  EXPECT_TRUE(SamePixels(cine.FrameBitmap, expected));

  // Past the DICOM frames, index i is frame i of the video.
  for (int index : {2, 1}) {
    cine.ShowFrame(index);
    TBitmap video;
    ASSERT_TRUE(image->ReadVideoFrame(index, video));
    Stamp(video, "7", std::to_string(index + 1));
    EXPECT_TRUE(SamePixels(cine.FrameBitmap, video)) << index;
    // The stamps are there: the top-left corner differs from the bare frame.
    TBitmap bare;
    image->ReadVideoFrame(index, bare);
    EXPECT_FALSE(SamePixels(cine.FrameBitmap, bare));
  }

  // A frame the video does not have leaves the last picture, stamped again.
  cine.ShowFrame(5);
  TBitmap last;
  ASSERT_TRUE(image->ReadVideoFrame(1, last));
  Stamp(last, "7", "2");
  Stamp(last, "7", "6");
  EXPECT_TRUE(SamePixels(cine.FrameBitmap, last));
  EXPECT_EQ(shown, (std::vector<int>{0, 2, 1, 5}));
}

// A clip with a dropped frame plays every stored frame: past the DICOM frame, index i shows the i-th stored
// picture, the last one included, and no index shows the previous picture again.
TEST_F(DirectDrawCine, AClipWithADroppedFramePlaysEveryStoredFrame) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, videoclips::TCodec::Raw, /*DropFrame=*/true);
  auto a = ImageWithVideo(clip);
  TDicomImage* image = a->GetImageData();
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->GetFrameCount(), videoclips::kStoredFrames);
  TDicomDirectDrawCine cine;
  cine.SetAttributes(a.get());
  for (int index = 1; index < image->GetFrameCount(); ++index) {
    cine.ShowFrame(index);
    TBitmap expected;
    expected.SetPixelFormat(pf24bit);
    expected.SetSize(videoclips::kWidth, videoclips::kHeight);
    const std::vector<uint8_t> picture = videoclips::Expected(index);
    const size_t row = size_t(videoclips::kWidth) * 3;
    for (int y = 0; y < videoclips::kHeight; ++y)
      std::memcpy(expected.GetScanLine(y), &picture[row * size_t(y)], row);
    Stamp(expected, "7", std::to_string(index + 1));
    EXPECT_TRUE(SamePixels(cine.FrameBitmap, expected)) << index;
  }
}

TEST_F(DirectDrawCine, DoesNothingWithoutAnImageOrForANegativeIndex) {
  TDicomDirectDrawCine cine;
  int events = 0;
  cine.OnFrame = [&](TObject*, int) { ++events; };
  cine.ShowFrame(0);
  auto noImage = std::make_unique<TDicomAttributes>();
  cine.SetAttributes(noImage.get());
  cine.ShowFrame(0);
  auto a = pixeltest::MakeImageList({}, tsExplicitVRLittleEndian, Bytes(4, 9));
  cine.SetAttributes(a.get());
  cine.ShowFrame(-1);
  EXPECT_EQ(events, 0);
  EXPECT_TRUE(cine.FrameBitmap.Empty());
  cine.ShowFrame(0);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(cine.FrameBitmap.GetWidth(), 2);
}

}  // namespace
