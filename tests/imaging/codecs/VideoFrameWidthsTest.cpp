// Frames of widths that are no multiple of 8, as FFmpeg's own encoders and cameras write them: every frame
// reads back as FFmpeg decodes it, row for row, into a picture and into a bitmap. The conversion to 24-bit
// colour runs inside FFmpeg, where the sanitizers see nothing; this file runs in video_frame_guard_tests,
// whose every block of operator new ends at an inaccessible page, so that a write past one of the reader's
// buffers stops it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics.h"
#include "TempFolder.h"
#include "VemAVIReader.h"
#include "VideoClips.h"

namespace {

using videoclips::TCodec;

struct SizeCase {
  const char* Name;
  TCodec Codec;
  int Width;
  int Height;
};

const SizeCase kSizes[] = {
    {"mpeg4-24x16", TCodec::Mpeg4, 24, 16},   {"mpeg4-40x30", TCodec::Mpeg4, 40, 30},
    {"mpeg4-174x98", TCodec::Mpeg4, 174, 98}, {"mpeg4-636x480", TCodec::Mpeg4, 636, 480},
    {"h264-24x16", TCodec::H264, 24, 16},     {"h264-40x30", TCodec::H264, 40, 30},
    {"h264-174x98", TCodec::H264, 174, 98},   {"h264-636x480", TCodec::H264, 636, 480},
};

// The largest difference of one byte between A and B (of equal size).
int MaxDifference(const uint8_t* A, const uint8_t* B, size_t Size) {
  int worst = 0;
  for (size_t i = 0; i < Size; ++i) worst = std::max(worst, std::abs(int(A[i]) - int(B[i])));
  return worst;
}

// The reader and the ffmpeg program may take other conversion paths (flags, processor): a few levels apart
// at most, where a row shifted or taken from the wrong frame differs by far more.
constexpr int kTolerance = 3;

TEST(VideoFrameWidths, EveryFrameReadsBackAsFFmpegDecodesIt) {
  if (std::getenv("KESTRA_VALGRIND_MISSING") != nullptr && videoclips::RequiredByCi())
    FAIL() << "valgrind is not installed (scripts/install-deps.sh)";
  constexpr int kClipFrames = 3;
  TempFolder folder;
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.Name);
    const videoclips::TPatternClip clip = videoclips::MakePattern(c.Codec, c.Width, c.Height, kClipFrames,
                                                                  folder / (std::string(c.Name) + ".avi"));
    if (clip.File.empty()) {
      if (videoclips::RequiredByCi()) FAIL() << "ffmpeg could not make the clip";
      GTEST_SKIP() << "ffmpeg (with libx264) is not installed";
    }
    TVemAVIReader reader;
    ASSERT_EQ(reader.Open(clip.File), 0) << reader.GetLastError();
    ASSERT_EQ(reader.GetFrameCount(), kClipFrames);
    const size_t rowBytes = size_t(c.Width) * 3;
    for (int index : {0, 1, 2, 0}) {
      const std::vector<uint8_t>& expected = clip.Frames[size_t(index)];
      TVideoFrame frame;
      ASSERT_TRUE(reader.ReadFrame(index, frame)) << index << ": " << reader.GetLastError();
      ASSERT_EQ(frame.Width, c.Width);
      ASSERT_EQ(frame.Height, c.Height);
      ASSERT_EQ(frame.Bgr.size(), expected.size());
      TBitmap bitmap;
      ASSERT_TRUE(reader.ReadFrame(index, bitmap)) << index << ": " << reader.GetLastError();
      ASSERT_EQ(bitmap.GetWidth(), c.Width);
      ASSERT_EQ(bitmap.GetHeight(), c.Height);
      for (int y = 0; y < c.Height; ++y) {
        const uint8_t* want = expected.data() + rowBytes * size_t(y);
        ASSERT_LE(MaxDifference(frame.Bgr.data() + rowBytes * size_t(y), want, rowBytes), kTolerance)
            << "frame " << index << ", row " << y;
        ASSERT_EQ(std::memcmp(bitmap.GetScanLine(y), frame.Bgr.data() + rowBytes * size_t(y), rowBytes), 0)
            << "bitmap of frame " << index << ", row " << y;
      }
    }
  }
}

}  // namespace
