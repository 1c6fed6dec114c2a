// The real files of the corpus: every decodable image renders with its default window into both bitmap
// forms, survives turns, flips and region operations, and a known image renders exactly as computed here.
#include <gtest/gtest.h>

#include <cmath>

#include "Corpus.h"
#include "DCM_Dataset.h"
#include "DCM_ImageRender.h"
#include "PixelTestSupport.h"

using namespace pixeltest;

namespace {

// Image is fetched from Dataset's attributes, so Loaded keeps Dataset alongside it; Image stays
// null when the file has no pixel data or loading threw.
struct Loaded {
  std::unique_ptr<TDicomDataset> Dataset;
  TDicomImage* Image = nullptr;
};

// The data set and its image; no image when the file is no DICOM image this toolkit reads.
Loaded Load(const std::filesystem::path& Path) {
  RegisterDicomImaging();
  Loaded l;
  l.Dataset = std::make_unique<TDicomDataset>();
  try {
    l.Dataset->LoadFromFile(Path.string());
    // Without a Pixel Data element (7FE0,0010) the function returns before asking for image data,
    // so non-image files come back with a null Image and are skipped.
    if (l.Dataset->GetAttributes()->Find(0x7FE0, 0x0010) == nullptr) return l;
    l.Image = l.Dataset->GetAttributes()->GetImageData();
  } catch (const Exception&) {
    // Any Exception while loading or fetching the image counts the file as having no image, not as
    // a test failure.
    l.Image = nullptr;
  }
  return l;
}

// Tells an expected render failure from an unexpected one: true only when the frame exists and its
// transfer syntax is one the decoder accepts.
bool Decodable(TDicomImage& Image, int Frame) {
  const TDicomImageData* f = Image.GetFrame(Frame);
  return f != nullptr && CanDecodeTransferSyntax(f->TransferSyntax);
}

}  // namespace

TEST(RenderCorpus, EveryDecodableImageRendersWithItsDefaultWindow) {
  REQUIRE_CORPUS();
  CapturedMessages messages;
  int rendered = 0;
  std::vector<std::string> failed;
  for (const auto& path : corpus::AllFiles()) {
    Loaded l = Load(path);
    if (l.Image == nullptr) continue;
    TDicomImage& image = *l.Image;
    // At most the first three frames are rendered, which bounds the run time on multi-frame files.
    const int frames = std::min(image.GetFrameCount(), 3);
    for (int i = 0; i < frames; ++i) {
      image.SetCurrentFrame(i);
      TVemBitmap32 b;
      TBitmap b24;
      bool ok32 = false, ok24 = false;
      try {
        // Both bitmap forms are rendered from the same current frame, and their results and sizes
        // must agree.
        ok32 = image.RenderToBitmap32(b);
        ok24 = image.RenderToBitmap(b24);
      } catch (const Exception& e) {
        failed.push_back(path.filename().string() + ": " + e.Message);
        continue;
      }
      EXPECT_EQ(ok32, ok24) << path;
      // A failed render is reported only when the frame was decodable and no decode error was
      // recorded for it; otherwise the failure is expected and only the bitmap width is checked.
      if (!ok32) {
        if (Decodable(image, i) && image.GetDecodeError(i).empty())
          failed.push_back(path.filename().string());
        EXPECT_EQ(b.GetWidth(), 512);
        continue;
      }
      ++rendered;
      EXPECT_NE(image.WindowWidth, 0) << path;
      EXPECT_GE(b.GetWidth(), 1) << path;
      // Width and height must equal Columns and Rows only for square pixels, since other aspects
      // may be scaled.
      if (image.PixelAspect == 1.0) {
        EXPECT_EQ(b.GetWidth(), image.Columns) << path;
        EXPECT_EQ(b.GetHeight(), image.Rows) << path;
      }
      EXPECT_EQ(b24.GetWidth(), b.GetWidth()) << path;
      EXPECT_EQ(b24.GetHeight(), b.GetHeight()) << path;
      // Every 97th pixel is sampled, and its top byte (alpha) must be opaque 0xFF.
      for (int k = 0; k < b.GetWidth() * b.GetHeight(); k += 97)
        ASSERT_EQ(b.GetBits()[k] >> 24, 0xFFu) << path;
    }
  }
  EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);
  EXPECT_GE(rendered, 50);
}

TEST(RenderCorpus, TurnsFlipsAndRegionsOfEveryImageAreUndoneByTheReset) {
  REQUIRE_CORPUS();
  CapturedMessages messages;
  int checked = 0;
  for (const auto& path : corpus::AllFiles()) {
    Loaded l = Load(path);
    if (l.Image == nullptr) continue;
    TDicomImage& image = *l.Image;
    try {
      // Only files whose first frame decompresses are checked, and an exception here skips the
      // file.
      if (!image.DecompressFrame(0)) continue;
    } catch (const Exception&) {
      continue;
    }
    // The decoded bytes and the dimensions are saved before any display operation so the reset can
    // be checked against them.
    const Bytes original = FrameBytes(image.GetFrame(0));
    const int columns = image.Columns;
    const int rows = image.Rows;
    // The turns sum to a net quarter turn plus both flips, so the rendered area is compared rather
    // than the width and height.
    image.Rotate(1);
    image.SetFlipHorizontal(true);
    image.Rotate(-2);
    image.SetFlipVertical(true);
    TVemBitmap32 b;
    ASSERT_TRUE(image.RenderToBitmap32(b)) << path;
    EXPECT_EQ(b.GetWidth() * b.GetHeight(), columns * rows) << path;
    double mean = 0, sd = 0, area = 0;
    // The region reaches 5 pixels past every edge, which exercises clipping; the results are not
    // checked.
    image.GetRegionStatistics(-5, -5, image.Columns + 5, image.Rows + 5, mean, sd, area);
    std::string text;
    image.GetPixelValueText(image.Columns - 1, image.Rows - 1, text);
    EXPECT_FALSE(text.empty()) << path;
    image.AutoWindow(image.Columns / 8, image.Rows / 8, image.Columns * 7 / 8, image.Rows * 7 / 8);
    image.DrawOrientationLetters(b);
    // After the reset, the dimensions and every frame byte must match the snapshot exactly.
    image.ResetDisplay();
    EXPECT_EQ(image.Columns, columns) << path;
    EXPECT_EQ(image.Rows, rows) << path;
    EXPECT_TRUE(FrameBytes(image.GetFrame(0)) == original) << path;
    ++checked;
  }
  EXPECT_GE(checked, 40);
}

// CT_small: signed 16-bit samples with rescale and window from the file, compared with values computed here.
TEST(RenderCorpus, ASmallCtImageRendersPixelExact) {
  REQUIRE_CORPUS();
  Loaded l = Load(corpus::File("CT_small.dcm"));
  ASSERT_NE(l.Image, nullptr);
  TDicomImage& image = *l.Image;
  TDicomAttributes& a = *l.Dataset->GetAttributes();
  ASSERT_EQ(image.BitsAllocated, 16);
  ASSERT_FALSE(image.IsUnsigned);
  TVemBitmap32 b;
  ASSERT_TRUE(image.RenderToBitmap32(b));

  const double slope = a.Find(0x0028, 0x1053) != nullptr ? a.Find(0x0028, 0x1053)->GetAsFloat(0) : 1.0;
  // The intercept is truncated toward zero, so -1024.5 becomes -1024.
  const double intercept =
      a.Find(0x0028, 0x1052) != nullptr ? std::trunc(a.Find(0x0028, 0x1052)->GetAsFloat(0)) : 0.0;
  int center = a.Find(0x0028, 0x1050) != nullptr ? a.Find(0x0028, 0x1050)->GetAsInteger(0) : 0;
  int width = a.Find(0x0028, 0x1051) != nullptr ? a.Find(0x0028, 0x1051)->GetAsInteger(0) : 0;
  const TDicomImageData* f = image.GetFrame(0);
  const std::vector<int> samples =
      ReadWords(f->Data.get(), static_cast<size_t>(image.Columns * image.Rows), true);
  // With no width in the file, the window spans the full rescaled range: min -1000 and max 3000
  // give width 4000 and center 1000.
  if (width == 0) {
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    const int mn = static_cast<int>(std::trunc(*lo * slope + intercept));
    const int mx = static_cast<int>(std::trunc(*hi * slope + intercept));
    width = mx - mn;
    center = mn + width / 2;
  }
  // The window is mapped back to stored units: center 40, width 400, slope 1 and intercept -1024
  // give c 1064, h 200, low 864, high 1264 and factor 255/400.
  const int c = static_cast<int>(std::trunc((center - intercept) / slope));
  const int h = std::abs(static_cast<int>(std::trunc(width / slope / 2)));
  const int low = c - h;
  const int high = c + h;
  const float factor = 255.0f / static_cast<float>(high - low);
  size_t mismatches = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const int v = samples[i];
    // With that window, v 964 gives 0.6375*100 = 63.75, which rounds to 64, while values outside
    // low..high clamp to 0 or 255.
    const unsigned w = v < low ? 0
                       : v > high
                           ? 255
                           : static_cast<unsigned>(std::nearbyint(static_cast<double>(factor) * (v - low)));
    // The expected pixel is opaque gray, with w in each of the red, green and blue bytes.
    const TColor32 expected = 0xFF000000u | (w << 16) | (w << 8) | w;
    if (b.GetBits()[i] != expected) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
}
