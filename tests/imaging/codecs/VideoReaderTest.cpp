// The video reader on clips made by the test: frame i reads back as frame i in every codec, in any order;
// the count is what the stream holds; broken, hostile and foreign files fail cleanly with the file's name
// and FFmpeg's reason; the file is released on Close; FFmpeg's log reaches the installed handler.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/version.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Graphics.h"
#include "LittleEndian.h"
#include "OpenDescriptors.h"
#include "RunProgram.h"
#include "TempFolder.h"
#include "VemAVIReader.h"
#include "VideoClips.h"

namespace {

using videoclips::TCodec;

struct CodecCase {
  const char* Name;
  TCodec Codec;
  double MeanTolerance;  // mean absolute difference per byte allowed against the frame written
};

const CodecCase kCodecs[] = {
    {"RawBgr24", TCodec::Raw, 0.0},
    {"MotionJpeg", TCodec::MotionJpeg, 6.0},
    {"Mpeg4", TCodec::Mpeg4, 6.0},
};

double MeanDifference(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
  if (A.size() != B.size() || A.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < A.size(); ++i) sum += std::abs(int(A[i]) - int(B[i]));
  return sum / static_cast<double>(A.size());
}

std::string WriteClip(const TempFolder& Folder, const std::vector<uint8_t>& Clip,
                      const char* Name = "clip.avi") {
  return Folder.Write(Name, std::string(Clip.begin(), Clip.end()));
}

// Offset of the first four-character code Tag in Data, or npos.
size_t FindTag(const std::vector<uint8_t>& Data, const char* Tag) {
  for (size_t i = 0; i + 4 <= Data.size(); ++i)
    if (std::memcmp(&Data[i], Tag, 4) == 0) return i;
  return std::string::npos;
}

void PutLe32(std::vector<uint8_t>& Data, size_t At, uint32_t Value) {
  for (int i = 0; i < 4; ++i) Data[At + i] = static_cast<uint8_t>(Value >> (8 * i));
}

// Clip with its picture declared as 100000 x 100000, which FFmpeg refuses with a message of its own; "" when
// the clip has no format chunk.
std::string WriteHugeFrameClip(const TempFolder& Folder, const std::vector<uint8_t>& Clip) {
  std::vector<uint8_t> huge = Clip;
  const size_t strf = FindTag(huge, "strf");
  if (strf == std::string::npos) return "";
  PutLe32(huge, strf + 8 + 4, 100000);
  PutLe32(huge, strf + 8 + 8, 100000);
  return WriteClip(Folder, huge);
}

// What Work writes to the standard error stream (descriptor 2), through a file of Folder.
std::string WrittenToStderr(const TempFolder& Folder, const std::function<void()>& Work) {
  const std::string captured = Folder / "stderr.txt";
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int sink = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (sink < 0) return "cannot capture the standard error stream";
  ::dup2(sink, 2);
  ::close(sink);
  Work();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  const std::vector<uint8_t> bytes = videoclips::ReadFile(captured);
  return std::string(bytes.begin(), bytes.end());
}

class VideoReaderCodecs : public testing::TestWithParam<CodecCase> {};

TEST_P(VideoReaderCodecs, FrameIReadsBackAsFrameIInAnyOrder) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, GetParam().Codec);
  TempFolder folder;
  TVemAVIReader reader;
  ASSERT_EQ(reader.Open(WriteClip(folder, clip)), 0) << reader.GetLastError();
  EXPECT_EQ(reader.GetFirstFrame(), 0);
  EXPECT_EQ(reader.GetFrameCount(), videoclips::kFrames);
  EXPECT_EQ(reader.GetEndFrame(), videoclips::kFrames);

  // Forward, then backward and skipping: each read must find its own frame, not the decoder's next one.
  for (int index : {0, 1, 2, 2, 0, 2, 1, 0}) {
    TVideoFrame frame;
    ASSERT_TRUE(reader.ReadFrame(index, frame)) << index << ": " << reader.GetLastError();
    ASSERT_EQ(frame.Width, videoclips::kWidth);
    ASSERT_EQ(frame.Height, videoclips::kHeight);
    const double own = MeanDifference(frame.Bgr, videoclips::Expected(index));
    EXPECT_LE(own, GetParam().MeanTolerance) << "frame " << index;
    for (int other = 0; other < videoclips::kFrames; ++other) {
      if (other != index) {
        EXPECT_GT(MeanDifference(frame.Bgr, videoclips::Expected(other)), 10 * own + 5);
      }
    }
  }
}

TEST_P(VideoReaderCodecs, ABitmapTakesTheFrameTopRowFirst) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, GetParam().Codec);
  TempFolder folder;
  TVemAVIReader reader;
  ASSERT_EQ(reader.Open(WriteClip(folder, clip)), 0) << reader.GetLastError();
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf8bit);
  ASSERT_TRUE(reader.ReadFrame(2, bitmap)) << reader.GetLastError();
  EXPECT_EQ(bitmap.GetPixelFormat(), pf24bit);
  ASSERT_EQ(bitmap.GetWidth(), videoclips::kWidth);
  ASSERT_EQ(bitmap.GetHeight(), videoclips::kHeight);
  const int tolerance = GetParam().MeanTolerance == 0.0 ? 0 : 16;
  for (int y : {2, videoclips::kHeight - 3}) {
    uint8_t b, g, r;
    videoclips::Pixel(2, 30, y, b, g, r);
    const uint8_t* p = bitmap.GetScanLine(y) + 30 * 3;
    EXPECT_NEAR(p[0], b, tolerance) << "row " << y;
    EXPECT_NEAR(p[1], g, tolerance) << "row " << y;
    EXPECT_NEAR(p[2], r, tolerance) << "row " << y;
  }
}

// A capture program that drops a frame leaves an empty chunk in its place: the stored frames are counted
// and read in order, the gap skipped, so every index reads a frame and the last one stays reachable.
TEST_P(VideoReaderCodecs, ADroppedFrameIsSkippedAndEveryStoredFrameIsReached) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, GetParam().Codec, /*DropFrame=*/true);
  const size_t avih = FindTag(clip, "avih");
  ASSERT_NE(avih, std::string::npos);
  ASSERT_EQ(clip[avih + 8 + 16], videoclips::kDroppedClipLength) << "the clip has no dropped frame";
  TempFolder folder;
  TVemAVIReader reader;
  ASSERT_EQ(reader.Open(WriteClip(folder, clip)), 0) << reader.GetLastError();
  ASSERT_EQ(reader.GetFrameCount(), videoclips::kStoredFrames);
  for (int index : {0, 1, 2, 3, 3, 1, 2, 0, 3}) {
    TVideoFrame frame;
    ASSERT_TRUE(reader.ReadFrame(index, frame)) << index << ": " << reader.GetLastError();
    const double own = MeanDifference(frame.Bgr, videoclips::Expected(index));
    EXPECT_LE(own, GetParam().MeanTolerance) << "frame " << index;
    for (int other = 0; other < videoclips::kStoredFrames; ++other) {
      if (other != index) {
        EXPECT_GT(MeanDifference(frame.Bgr, videoclips::Expected(other)), 10 * own + 5) << index;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoReaderCodecs, testing::ValuesIn(kCodecs),
                         [](const testing::TestParamInfo<CodecCase>& Info) { return Info.param.Name; });

TEST(VideoReader, AFrameOutsideTheStreamLeavesTheBitmapAlone) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, TCodec::Raw);
  TempFolder folder;
  TVemAVIReader reader;
  ASSERT_EQ(reader.Open(WriteClip(folder, clip)), 0) << reader.GetLastError();
  TBitmap bitmap;
  bitmap.SetSize(5, 7);
  // The first index past the end is refused by the bound itself, not by a decoder that finds nothing.
  for (int index : {-1, 3, 1000}) {
    EXPECT_FALSE(reader.ReadFrame(index, bitmap)) << index;
    EXPECT_NE(reader.GetLastError().find("frame " + std::to_string(index)), std::string::npos);
    EXPECT_NE(reader.GetLastError().find("outside the frames of the video"), std::string::npos)
        << reader.GetLastError();
    EXPECT_EQ(bitmap.GetWidth(), 5);
    EXPECT_EQ(bitmap.GetHeight(), 7);
  }
  // The reader goes on after a refusal.
  EXPECT_TRUE(reader.ReadFrame(2, bitmap)) << reader.GetLastError();
}

// A header may declare any length: the count is what the stream holds.
TEST(VideoReader, TheCountIsTheFramesStoredNotTheDeclaredLength) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, TCodec::Raw);
  std::vector<uint8_t> declared = clip;
  const size_t strh = FindTag(declared, "strh");
  const size_t avih = FindTag(declared, "avih");
  ASSERT_NE(strh, std::string::npos);
  ASSERT_NE(avih, std::string::npos);
  PutLe32(declared, strh + 8 + 32, 0x7FFFFFFF);  // the stream's length
  PutLe32(declared, avih + 8 + 16, 0x7FFFFFFF);  // the file's total frames
  TempFolder folder;
  TVemAVIReader reader;
  ASSERT_EQ(reader.Open(WriteClip(folder, declared)), 0) << reader.GetLastError();
  EXPECT_EQ(reader.GetFrameCount(), videoclips::kFrames);
  TVideoFrame frame;
  ASSERT_TRUE(reader.ReadFrame(2, frame)) << reader.GetLastError();
  EXPECT_EQ(frame.Bgr, videoclips::Expected(2));
}

// Bytes this process has read through system calls so far.
int64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string name;
  int64_t value = 0;
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return -1;
}

// A long clip is counted from its index: opening it reads little more than the header and the first
// frames. Without the index (cut off) the clip is read through and counted all the same.
TEST(VideoReader, ALongClipIsCountedFromItsIndexAndReadThroughOnlyWithoutOne) {
  constexpr int kLongClip = 60;
  TempFolder folder;
  const std::string file = folder / "long.avi";
  std::string log;
  if (testprocess::RunProgram(
          {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
           "-frames:v", std::to_string(kLongClip), "-c:v", "rawvideo", "-pix_fmt", "bgr24", "-y", file},
          &log) != 0) {
    if (videoclips::RequiredByCi()) FAIL() << "ffmpeg could not make the clip: " << log;
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  const std::vector<uint8_t> clip = videoclips::ReadFile(file);
  const size_t index = FindTag(clip, "idx1");
  ASSERT_NE(index, std::string::npos);
  const std::string noIndex =
      WriteClip(folder, std::vector<uint8_t>(clip.begin(), clip.begin() + long(index)), "no-index.avi");

  for (const std::string& name : {file, noIndex}) {
    SCOPED_TRACE(name);
    TVemAVIReader reader;
    const int64_t before = BytesRead();
    ASSERT_EQ(reader.Open(name), 0) << reader.GetLastError();
    const int64_t read = BytesRead() - before;
    EXPECT_EQ(reader.GetFrameCount(), kLongClip);
    if (name == file) {
      EXPECT_LT(read, static_cast<int64_t>(clip.size() / 2)) << "of " << clip.size();
    } else {
      EXPECT_GT(read, static_cast<int64_t>(index));
    }
    TVideoFrame last, first;
    ASSERT_TRUE(reader.ReadFrame(kLongClip - 1, last)) << reader.GetLastError();
    ASSERT_TRUE(reader.ReadFrame(0, first)) << reader.GetLastError();
    EXPECT_NE(last.Bgr, first.Bgr);
  }
}

// The largest difference of one byte between two pictures of equal size; 256 for pictures of other sizes.
int MaxDifference(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
  if (A.size() != B.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < A.size(); ++i) worst = std::max(worst, std::abs(int(A[i]) - int(B[i])));
  return worst;
}

// Every frame of File read forward, backward and shuffled, each order by a reader of its own into one
// picture, against Frames (FFmpeg's decode of the whole stream; an empty picture for a frame that must fail
// to read): "" when each read gives its own frame within Tolerance, else a line for each read that failed
// (unless its frame is one of MayFail), did not, or gave another picture (naming the frame it is closest to).
std::string WrongReads(const std::string& File, const std::vector<std::vector<uint8_t>>& Frames,
                       int Tolerance, const std::vector<int>& MayFail = {}) {
  const int count = static_cast<int>(Frames.size());
  std::vector<int> forward(Frames.size());
  for (int i = 0; i < count; ++i) forward[size_t(i)] = i;
  std::vector<int> backward(forward.rbegin(), forward.rend());
  std::vector<int> shuffled = forward;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20261217));
  const struct {
    const char* Name;
    const std::vector<int>& Order;
  } orders[] = {{"forward", forward}, {"backward", backward}, {"shuffled", shuffled}};
  std::string wrong;
  for (const auto& order : orders) {
    TVemAVIReader reader;
    if (reader.Open(File) != 0) return wrong + order.Name + ": " + reader.GetLastError() + "\n";
    if (reader.GetFrameCount() != count)
      wrong += std::string(order.Name) + ": " + std::to_string(reader.GetFrameCount()) + " frames\n";
    TVideoFrame frame;
    for (int index : order.Order) {
      const std::string name = std::string(order.Name) + " frame " + std::to_string(index);
      const bool read = reader.ReadFrame(index, frame);
      if (Frames[size_t(index)].empty()) {
        if (read) wrong += name + " was read\n";
      } else if (!read) {
        if (std::find(MayFail.begin(), MayFail.end(), index) == MayFail.end())
          wrong += name + " failed: " + reader.GetLastError() + "\n";
      } else if (MaxDifference(frame.Bgr, Frames[size_t(index)]) > Tolerance) {
        int closest = 0;
        for (int other = 1; other < count; ++other)
          if (MeanDifference(frame.Bgr, Frames[size_t(other)]) <
              MeanDifference(frame.Bgr, Frames[size_t(closest)]))
            closest = other;
        wrong += name + " gave the picture closest to frame " + std::to_string(closest) + "\n";
      }
    }
  }
  return wrong;
}

// The idx1 chunk of a one-stream clip at Index holds an entry of 16 bytes (id, flags, offset, size) for each
// frame, in order: where entry I starts.
size_t IndexEntry(size_t Index, int I) {
  return Index + 8 + 16 * size_t(I);
}

void SwapEntries(std::vector<uint8_t>& Clip, size_t Index, int A, int B) {
  std::swap_ranges(Clip.begin() + long(IndexEntry(Index, A)), Clip.begin() + long(IndexEntry(Index, A + 1)),
                   Clip.begin() + long(IndexEntry(Index, B)));
}

// The first and the last entry swapped: the demuxer then takes the file for one whose streams are not
// interleaved, and reads the chunks in the order of the index.
void SwapFirstAndLast(std::vector<uint8_t>& Clip, size_t Index) {
  SwapEntries(Clip, Index, 0, int(ReadLe32(&Clip[Index + 4]) / 16) - 1);
}

// The entry of the second key frame swapped with the one before it: a seek to the key frame lands a frame
// early, stamped as the key frame.
void SwapSecondKeyFrame(std::vector<uint8_t>& Clip, size_t Index) {
  const int entries = int(ReadLe32(&Clip[Index + 4]) / 16);
  int keys = 0;
  for (int i = 0; i < entries; ++i)
    if ((Clip[IndexEntry(Index, i) + 4] & 0x10) != 0 && ++keys == 2)
      return SwapEntries(Clip, Index, i - 1, i);
  ADD_FAILURE() << "the clip has one key frame";
}

// The RIFF list ends before the idx1 chunk, which follows it.
void IndexAfterRiffList(std::vector<uint8_t>& Clip, size_t Index) {
  PutLe32(Clip, 4, uint32_t(Index - 8));
}

// RIFF size 0, as a capture program that did not finish leaves it.
void RiffSizeZero(std::vector<uint8_t>& Clip, size_t) {
  PutLe32(Clip, 4, 0);
}

// The idx1 chunk edited by Edit, followed by a copy of it as it was.
void FollowedByGoodCopy(std::vector<uint8_t>& Clip, size_t Index,
                        void (*Edit)(std::vector<uint8_t>&, size_t)) {
  const size_t end = Index + 8 + ReadLe32(&Clip[Index + 4]);
  const std::vector<uint8_t> good(Clip.begin() + long(Index), Clip.begin() + long(end));
  Edit(Clip, Index);
  Clip.insert(Clip.begin() + long(end), good.begin(), good.end());
  PutLe32(Clip, 4, uint32_t(Clip.size() - 8));
}

// An index that disagrees with the chunks it points to is not trusted, and one that is never steers a read,
// wherever and however often the file holds it (an idx1 after the end of the RIFF list, in a file whose RIFF
// size is 0, or followed by a good copy, all of which the demuxer reads): a 30-frame clip whose idx1 was
// edited, every chunk of it intact, reads every frame as FFmpeg decodes the stream read through, in any
// order. An index that is not trusted makes Open read the stream through (the raw frames are larger than a
// block of chunk headers, so that trusting the index reads a fraction of the file). Key frames are the
// decoder's: a seek by an index that flags every frame as one starts from a frame that the decoder takes as a
// key frame. The H.264 clip has B-frames and open GOPs (pictures after a key frame that are shown before it).
TEST(VideoReader, EveryFrameIsTheStreamsOwnWhateverTheIndexSays) {
  constexpr int kClipFrames = 30;
  TempFolder folder;
  const videoclips::TPatternClip raw =
      videoclips::MakePattern(TCodec::Raw, 200, 120, kClipFrames, folder / "raw.avi");
  const videoclips::TPatternClip mpeg4 =
      videoclips::MakePattern(TCodec::Mpeg4, 64, 48, kClipFrames, folder / "mpeg4.avi", {"-g", "10"});
  const videoclips::TPatternClip h264 =
      videoclips::MakePattern(TCodec::H264, 64, 48, kClipFrames, folder / "h264.avi",
                              {"-bf", "3", "-g", "12", "-x264-params", "open-gop=1:b-adapt=0:scenecut=0"});
  if (raw.File.empty() || mpeg4.File.empty() || h264.File.empty()) {
    if (videoclips::RequiredByCi()) FAIL() << "ffmpeg could not make the clips";
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  using TEdit = void (*)(std::vector<uint8_t>&, size_t);
  enum TOpen { kFromIndex, kReadThrough, kEither };
  const struct {
    const char* Name;
    const videoclips::TPatternClip& Clip;
    int Tolerance;  // the reader and the ffmpeg program may convert lossy frames a few levels apart
    TOpen Open;
    TEdit Edit;
  } cases[] = {
      {"raw, intact", raw, 0, kFromIndex, [](std::vector<uint8_t>&, size_t) {}},
      {"raw, entry 16 of size 0", raw, 0, kReadThrough,
       [](std::vector<uint8_t>& C, size_t I) { PutLe32(C, IndexEntry(I, 16) + 12, 0); }},
      {"raw, entry 16 a byte short", raw, 0, kReadThrough,
       [](std::vector<uint8_t>& C, size_t I) { PutLe32(C, IndexEntry(I, 16) + 12, 200 * 120 * 3 - 1); }},
      {"raw, entry 16 larger than the movie list", raw, 0, kReadThrough,
       [](std::vector<uint8_t>& C, size_t I) { PutLe32(C, IndexEntry(I, 16) + 12, 0x7FFFFFFF); }},
      {"raw, entry 16 past the end of the file", raw, 0, kReadThrough,
       [](std::vector<uint8_t>& C, size_t I) { PutLe32(C, IndexEntry(I, 16) + 8, uint32_t(C.size())); }},
      {"raw, entry 16 before the movie list", raw, 0, kReadThrough,
       [](std::vector<uint8_t>& C, size_t I) { PutLe32(C, IndexEntry(I, 16) + 8, 0); }},
      {"raw, an entry of size 0 before entry 16 with no chunk of its own", raw, 0, kReadThrough,
       [](std::vector<uint8_t>& C, size_t I) {
         std::vector<uint8_t> dropped(C.begin() + long(IndexEntry(I, 16)),
                                      C.begin() + long(IndexEntry(I, 17)));
         PutLe32(dropped, 12, 0);
         C.insert(C.begin() + long(IndexEntry(I, 16)), dropped.begin(), dropped.end());
         PutLe32(C, I + 4, ReadLe32(&C[I + 4]) + 16);  // the index and the file grow by the entry
         PutLe32(C, 4, ReadLe32(&C[4]) + 16);
       }},
      {"raw, entries 10 and 11 swapped", raw, 0, kReadThrough,
       [](std::vector<uint8_t>& C, size_t I) { SwapEntries(C, I, 10, 11); }},
      {"raw, first and last entries swapped", raw, 0, kReadThrough, SwapFirstAndLast},
      {"raw, first and last entries swapped, idx1 after the end of the RIFF list", raw, 0, kReadThrough,
       [](std::vector<uint8_t>& C, size_t I) {
         SwapFirstAndLast(C, I);
         IndexAfterRiffList(C, I);
       }},
      {"raw, first and last entries swapped, RIFF size 0", raw, 0, kReadThrough,
       [](std::vector<uint8_t>& C, size_t I) {
         SwapFirstAndLast(C, I);
         RiffSizeZero(C, I);
       }},
      {"raw, first and last entries swapped, then a good copy of idx1", raw, 0, kReadThrough,
       [](std::vector<uint8_t>& C, size_t I) { FollowedByGoodCopy(C, I, SwapFirstAndLast); }},
      {"raw, idx1 cut short to 20 of its 30 entries", raw, 0, kReadThrough,
       [](std::vector<uint8_t>& C, size_t I) {
         C.resize(IndexEntry(I, 20));
         PutLe32(C, I + 4, 20 * 16);
         PutLe32(C, 4, uint32_t(C.size() - 8));
       }},
      {"mpeg4, intact", mpeg4, 3, kEither, [](std::vector<uint8_t>&, size_t) {}},
      {"mpeg4, every entry a key frame", mpeg4, 3, kEither,
       [](std::vector<uint8_t>& C, size_t I) {
         for (int i = 0; i < kClipFrames; ++i) C[IndexEntry(I, i) + 4] |= 0x10;
       }},
      {"mpeg4, no index", mpeg4, 3, kEither, [](std::vector<uint8_t>& C, size_t I) { C.resize(I); }},
      {"h264, intact", h264, 3, kEither, [](std::vector<uint8_t>&, size_t) {}},
      {"h264, a key frame's entry swapped, idx1 after the end of the RIFF list", h264, 3, kReadThrough,
       [](std::vector<uint8_t>& C, size_t I) {
         SwapSecondKeyFrame(C, I);
         IndexAfterRiffList(C, I);
       }},
      {"h264, a key frame's entry swapped, RIFF size 0", h264, 3, kReadThrough,
       [](std::vector<uint8_t>& C, size_t I) {
         SwapSecondKeyFrame(C, I);
         RiffSizeZero(C, I);
       }},
      {"h264, a key frame's entry swapped, then a good copy of idx1", h264, 3, kReadThrough,
       [](std::vector<uint8_t>& C, size_t I) { FollowedByGoodCopy(C, I, SwapSecondKeyFrame); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> clip = videoclips::ReadFile(c.Clip.File);
    const size_t index = FindTag(clip, "idx1");
    ASSERT_NE(index, std::string::npos);
    ASSERT_EQ(std::memcmp(&clip[IndexEntry(index, kClipFrames - 1)], "00d", 3), 0);
    c.Edit(clip, index);
    const std::string file = WriteClip(folder, clip, "edited.avi");
    if (c.Open != kEither) {
      TVemAVIReader reader;
      const int64_t before = BytesRead();
      ASSERT_EQ(reader.Open(file), 0) << reader.GetLastError();
      const int64_t read = BytesRead() - before;
      if (c.Open == kFromIndex) {
        EXPECT_LT(read, static_cast<int64_t>(clip.size() / 2)) << "of " << clip.size();
      } else {
        EXPECT_GT(read, static_cast<int64_t>(index)) << "of " << clip.size();
      }
    }
    const std::string wrong = WrongReads(file, c.Clip.Frames, c.Tolerance);
    EXPECT_TRUE(wrong.empty()) << wrong;
  }
}

// Frame i is the picture that FFmpeg gives as frame i when it decodes the stream through, in every order of
// reads and in every container: AVI with B-frames (which AVI stores without the time each frame is shown),
// among them a clip from which frames were dropped as a capture program drops them (an empty chunk in place
// of each), MPEG transport and program streams in files named .avi (FFmpeg goes by the content), and the
// other containers FFmpeg reads.
TEST(VideoReader, EveryFrameIsFFmpegsOwnInEveryContainer) {
  constexpr int kClipFrames = 30;
  TempFolder folder;
  const struct {
    const char* Name;
    TCodec Codec;
    int Width;
    int Height;
    const char* File;
    std::vector<std::string> Options;
  } cases[] = {
      {"H.264 with B-frames in AVI, frames 10 and 20 dropped",
       TCodec::H264,
       64,
       48,
       "dropped.avi",
       {"-bf", "2", "-g", "12", "-vf", "setpts=N+gte(N\\,10)+gte(N\\,20)", "-fps_mode", "passthrough"}},
      {"MPEG-4 with B-frames in AVI", TCodec::Mpeg4, 64, 48, "mpeg4-b.avi", {"-bf", "2", "-g", "10"}},
      {"MPEG-2 in an MPEG transport stream named .avi",
       TCodec::Mpeg2,
       96,
       64,
       "ts.avi",
       {"-g", "12", "-f", "mpegts"}},
      {"MPEG-2 in an MPEG program stream named .avi",
       TCodec::Mpeg2,
       96,
       64,
       "ps.avi",
       {"-g", "12", "-f", "mpeg"}},
      {"H.264 with B-frames in MP4", TCodec::H264, 64, 48, "h264.mp4", {"-bf", "3", "-g", "12"}},
      {"MPEG-4 in Matroska", TCodec::Mpeg4, 64, 48, "mpeg4.mkv", {"-g", "12"}},
      {"MPEG-4 in QuickTime", TCodec::Mpeg4, 64, 48, "mpeg4.mov", {"-g", "12"}},
      {"VP8 in WebM", TCodec::Vp8, 64, 48, "vp8.webm", {"-g", "12"}},
      {"Theora in Ogg", TCodec::Theora, 64, 48, "theora.ogg", {"-g", "12"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const videoclips::TPatternClip clip =
        videoclips::MakePattern(c.Codec, c.Width, c.Height, kClipFrames, folder / c.File, c.Options);
    if (clip.File.empty()) {
      if (videoclips::RequiredByCi()) FAIL() << "ffmpeg could not make the clip";
      GTEST_SKIP() << "ffmpeg is not installed";
    }
    if (std::string(c.File) == "dropped.avi") {
      const std::vector<uint8_t> bytes = videoclips::ReadFile(clip.File);
      const size_t avih = FindTag(bytes, "avih");
      ASSERT_NE(avih, std::string::npos);
      ASSERT_EQ(ReadLe32(&bytes[avih + 8 + 16]), uint32_t(kClipFrames + 2))
          << "the clip has no dropped frame";
    }
    const std::string wrong = WrongReads(clip.File, clip.Frames, 3);
    EXPECT_TRUE(wrong.empty()) << wrong;
  }
}

// A frame whose data the decoder refuses fails to read; the frames decoded from it (up to the next key frame)
// may fail too; every other frame reads as reading the stream through gives it, whatever was read before
// (frame 45, after the next key frame, read just after frame 20).
TEST(VideoReader, AFrameTheDecoderRefusesFailsAloneWhateverWasReadBefore) {
  constexpr int kClipFrames = 60;
  constexpr int kRefused = 30;
  TempFolder folder;
  const videoclips::TPatternClip intact =
      videoclips::MakePattern(TCodec::Mpeg4, 64, 48, kClipFrames, folder / "intact.avi", {"-g", "12"});
  if (intact.File.empty()) {
    if (videoclips::RequiredByCi()) FAIL() << "ffmpeg could not make the clip";
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  std::vector<uint8_t> clip = videoclips::ReadFile(intact.File);
  const size_t index = FindTag(clip, "idx1");
  const size_t movi = FindTag(clip, "movi");
  ASSERT_NE(index, std::string::npos);
  ASSERT_NE(movi, std::string::npos);
  // The chunk of the frame (an idx1 offset counts from the list type 'movi'), its data zeroed.
  const size_t chunk = movi + ReadLe32(&clip[IndexEntry(index, kRefused) + 8]);
  ASSERT_EQ(std::memcmp(&clip[chunk], "00dc", 4), 0);
  std::fill_n(clip.begin() + long(chunk + 8), ReadLe32(&clip[chunk + 4]), uint8_t{0});
  const std::string file = WriteClip(folder, clip, "refused.avi");
  std::vector<std::vector<uint8_t>> frames = videoclips::DecodeFrames(file, 64, 48);
  ASSERT_EQ(frames.size(), size_t(kClipFrames - 1)) << "FFmpeg takes the zeroed frame";
  frames.insert(frames.begin() + kRefused, std::vector<uint8_t>());

  const std::string wrong = WrongReads(file, frames, 3, {31, 32, 33, 34, 35});
  EXPECT_TRUE(wrong.empty()) << wrong;
  TVemAVIReader reader;
  ASSERT_EQ(reader.Open(file), 0) << reader.GetLastError();
  TVideoFrame frame;
  for (int index : {20, 45})
    ASSERT_TRUE(reader.ReadFrame(index, frame)) << index << ": " << reader.GetLastError();
  EXPECT_LE(MaxDifference(frame.Bgr, frames[45]), 3);
  EXPECT_FALSE(reader.ReadFrame(kRefused, frame));
  EXPECT_NE(reader.GetLastError().find("the frame does not decode"), std::string::npos)
      << reader.GetLastError();
}

// A far frame costs a decode from the key frame before it, whatever order the stream stores its frames in:
// each read by a reader of its own (as each image has one) hands the decoder the packets from that key frame
// to the frame (and a few the decoder holds back, and the first few of the stream where the reader learns
// how it starts), not the stream from its start. A group of pictures whose first pictures are shown before
// its key frame's (MPEG-4's open groups) needs the group before it, and the first read that meets one
// learns that from a run of its own: at most two groups more. The picture is FFmpeg's own.
TEST(VideoReader, AFarFrameCostsADecodeFromTheKeyFrameBeforeIt) {
  constexpr int kClipFrames = 300;
  constexpr int kGroup = 25;
  TempFolder folder;
  const struct {
    const char* Name;
    TCodec Codec;
    const char* File;
    std::vector<std::string> Options;
    int Groups;  // groups of pictures before the frame's own that a read may decode
  } cases[] = {
      {"H.264 with B-frames in AVI", TCodec::H264, "h264-b.avi", {"-bf", "2", "-g", "25"}, 0},
      {"H.264 without B-frames in AVI", TCodec::H264, "h264.avi", {"-bf", "0", "-g", "25"}, 0},
      {"H.264 with B-frames in MP4", TCodec::H264, "h264-b.mp4", {"-bf", "2", "-g", "25"}, 0},
      {"MPEG-4 with B-frames in AVI (open groups)",
       TCodec::Mpeg4,
       "mpeg4-b.avi",
       {"-bf", "2", "-g", "25"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const videoclips::TPatternClip clip =
        videoclips::MakePattern(c.Codec, 64, 48, kClipFrames, folder / c.File, c.Options);
    if (clip.File.empty()) {
      if (videoclips::RequiredByCi()) FAIL() << "ffmpeg could not make the clip";
      GTEST_SKIP() << "ffmpeg is not installed";
    }
    for (int index : {kClipFrames - 1, 210, 160}) {
      TVemAVIReader reader;
      ASSERT_EQ(reader.Open(clip.File), 0) << reader.GetLastError();
      const int64_t opened = reader.GetPacketsDecoded();
      TVideoFrame frame;
      ASSERT_TRUE(reader.ReadFrame(index, frame)) << index << ": " << reader.GetLastError();
      EXPECT_LE(MaxDifference(frame.Bgr, clip.Frames[size_t(index)]), 3) << "frame " << index;
      const int64_t decoded = reader.GetPacketsDecoded() - opened;
      EXPECT_LE(decoded, index % kGroup + c.Groups * kGroup + 16) << "frame " << index;
    }
  }
}

// A stream copied from the middle of a group of pictures with its first packets (which need frames it does
// not hold) opens: frame 0 is the first picture FFmpeg decodes, every picture FFmpeg decodes comes under
// FFmpeg's number in any order of reads, and the frames left at the end (the packets that give none) fail
// with a message. In every container: those that give each packet its presentation time, AVI which gives
// none, an MPEG transport stream picked up in the middle, a stream without B-frames. MPEG-4's decoder gives a
// grey picture of its own for the first P-frame it cannot decode: FFmpeg counts it, and so does the reader.
TEST(VideoReader, AStreamCutInTheMiddleOfAGroupGivesThePicturesFFmpegDecodes) {
  constexpr int kClipFrames = 50;
  TempFolder folder;
  const struct {
    const char* Name;
    TCodec Codec;
    int Width;
    int Height;
    const char* Source;
    std::vector<std::string> Options;
    const char* Cut;
  } cases[] = {
      {"H.264 with B-frames in Matroska",
       TCodec::H264,
       64,
       48,
       "h264.mp4",
       {"-bf", "2", "-g", "12"},
       "cut.mkv"},
      {"H.264 with B-frames in MP4", TCodec::H264, 64, 48, "h264.mp4", {"-bf", "2", "-g", "12"}, "cut.mp4"},
      {"H.264 with B-frames in AVI", TCodec::H264, 64, 48, "h264.mp4", {"-bf", "2", "-g", "12"}, "cut.avi"},
      {"H.264 without B-frames in AVI",
       TCodec::H264,
       64,
       48,
       "h264-p.mp4",
       {"-bf", "0", "-g", "12"},
       "cut-p.avi"},
      {"MPEG-2 in an MPEG transport stream",
       TCodec::Mpeg2,
       96,
       64,
       "mpeg2.ts",
       {"-bf", "2", "-g", "12", "-f", "mpegts"},
       "cut.ts"},
      {"MPEG-4 with B-frames in AVI",
       TCodec::Mpeg4,
       64,
       48,
       "mpeg4.avi",
       {"-bf", "2", "-g", "10"},
       "cut-4.avi"},
      {"MPEG-4 with B-frames in Matroska",
       TCodec::Mpeg4,
       64,
       48,
       "mpeg4.mkv",
       {"-bf", "2", "-g", "12"},
       "cut-4.mkv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string source = folder / c.Source;
    const std::string cut = folder / c.Cut;
    const bool made =
        std::filesystem::exists(source) ||
        !videoclips::MakePattern(c.Codec, c.Width, c.Height, kClipFrames, source, c.Options).File.empty();
    if (!made || testprocess::RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", source, "-ss",
                                          "1.2", "-copyinkf", "-c", "copy", "-y", cut}) != 0) {
      if (videoclips::RequiredByCi()) FAIL() << "ffmpeg could not make the clip";
      GTEST_SKIP() << "ffmpeg is not installed";
    }
    std::vector<std::vector<uint8_t>> frames = videoclips::DecodeFrames(cut, c.Width, c.Height);
    ASSERT_FALSE(frames.empty());
    TVemAVIReader reader;
    ASSERT_EQ(reader.Open(cut), 0) << reader.GetLastError();
    const int count = reader.GetFrameCount();
    // The frames past FFmpeg's pictures must fail (and there are such frames where no grey picture counts).
    if (c.Codec != TCodec::Mpeg4) {
      ASSERT_GT(count, static_cast<int>(frames.size())) << "no packet fails to decode";
    }
    frames.resize(size_t(count));
    const std::string wrong = WrongReads(cut, frames, 3);
    EXPECT_TRUE(wrong.empty()) << wrong;
    TVideoFrame frame;
    if (c.Codec != TCodec::Mpeg4) {
      EXPECT_FALSE(reader.ReadFrame(count - 1, frame));
      EXPECT_NE(reader.GetLastError().find("does not decode"), std::string::npos) << reader.GetLastError();
    }
  }
}

TEST(VideoReader, OpenFailsAtOnceNamingTheFileAndTheReason) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, TCodec::Raw);
  TempFolder folder;
  std::vector<uint8_t> huge = clip;
  const size_t strf = FindTag(huge, "strf");
  ASSERT_NE(strf, std::string::npos);
  PutLe32(huge, strf + 8 + 4, 100000);  // width of the stream's bitmap header
  PutLe32(huge, strf + 8 + 8, 100000);  // height
  const std::vector<uint8_t> headerOnly(clip.begin(),
                                        clip.begin() + static_cast<long>(FindTag(clip, "movi")));
  // An MPEG-4 clip whose every frame's data the decoder refuses: the reason is the decoder's.
  std::vector<uint8_t> refused = videoclips::Make(TCodec::Mpeg4);
  const size_t index = FindTag(refused, "idx1");
  const size_t movi = FindTag(refused, "movi");
  ASSERT_NE(index, std::string::npos);
  ASSERT_NE(movi, std::string::npos);
  for (int i = 0; i < videoclips::kFrames; ++i) {
    const size_t chunk = movi + ReadLe32(&refused[IndexEntry(index, i) + 8]);
    std::fill_n(refused.begin() + long(chunk + 8), ReadLe32(&refused[chunk + 4]), uint8_t{0xFF});
  }

  struct Case {
    const char* Name;
    std::string File;
    const char* Reason;
  };
  const Case cases[] = {
      {"missing", folder / "missing.avi", "No such file or directory"},
      {"text", folder.Write("notes.avi", "This is a letter, not a video.\n"), "Invalid data"},
      {"huge", WriteClip(folder, huge, "huge.avi"), "outside the limits"},
      {"header only", WriteClip(folder, headerOnly, "header.avi"), "Invalid data"},
      {"every frame refused", WriteClip(folder, refused, "refused.avi"),
       "no frame of the video stream decodes (Invalid data"},
  };
  for (const Case& c : cases) {
    TVemAVIReader reader;
    EXPECT_LT(reader.Open(c.File), 0) << c.Name;
    EXPECT_FALSE(reader.IsOpen()) << c.Name;
    EXPECT_EQ(reader.GetFrameCount(), 0) << c.Name;
    EXPECT_NE(reader.GetLastError().find(c.File), std::string::npos)
        << c.Name << ": " << reader.GetLastError();
    EXPECT_NE(reader.GetLastError().find(c.Reason), std::string::npos)
        << c.Name << ": " << reader.GetLastError();
    TBitmap bitmap;
    EXPECT_FALSE(reader.ReadFrame(0, bitmap)) << c.Name;
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(OpenDescriptors(c.File), 0) << c.Name;
  }
}

// A clip cut short keeps the frames that are whole; the cut one fails without touching the bitmap.
TEST(VideoReader, ATruncatedClipReadsItsWholeFramesAndRefusesTheCutOne) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, TCodec::Raw);
  const size_t frameBytes = size_t{videoclips::kWidth} * videoclips::kHeight * 3;
  const size_t movi = FindTag(clip, "movi");
  ASSERT_NE(movi, std::string::npos);
  // The header, two whole frames and half of the third.
  const size_t cut = movi + 4 + 2 * (8 + frameBytes) + 8 + frameBytes / 2;
  ASSERT_LT(cut, clip.size());
  const std::vector<uint8_t> truncated(clip.begin(), clip.begin() + static_cast<long>(cut));
  TempFolder folder;
  TVemAVIReader reader;
  ASSERT_EQ(reader.Open(WriteClip(folder, truncated)), 0) << reader.GetLastError();
  ASSERT_GE(reader.GetFrameCount(), 2);
  ASSERT_LE(reader.GetFrameCount(), 3);
  for (int index : {1, 0}) {
    TVideoFrame frame;
    ASSERT_TRUE(reader.ReadFrame(index, frame)) << reader.GetLastError();
    EXPECT_EQ(frame.Bgr, videoclips::Expected(index));
  }
  TBitmap bitmap;
  bitmap.SetSize(3, 3);
  EXPECT_FALSE(reader.ReadFrame(2, bitmap));
  EXPECT_EQ(bitmap.GetWidth(), 3);
}

TEST(VideoReader, CloseReleasesTheFileAndTheCounts) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, TCodec::MotionJpeg);
  TempFolder folder;
  const std::string file = WriteClip(folder, clip);
  auto reader = std::make_unique<TVemAVIReader>();
  ASSERT_EQ(reader->Open(file), 0) << reader->GetLastError();
  TVideoFrame frame;
  ASSERT_TRUE(reader->ReadFrame(1, frame));
  EXPECT_GT(OpenDescriptors(file), 0);
  reader->Close();
  EXPECT_EQ(OpenDescriptors(file), 0);
  EXPECT_EQ(reader->GetFrameCount(), 0);
  EXPECT_FALSE(reader->ReadFrame(0, frame));
  // Opened again, then freed: the destructor releases it too.
  ASSERT_EQ(reader->Open(file), 0);
  reader.reset();
  EXPECT_EQ(OpenDescriptors(file), 0);
}

TEST(VideoReader, FFmpegsMessagesGoToTheInstalledHandler) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, TCodec::Raw);
  TempFolder folder;
  const std::string file = WriteHugeFrameClip(folder, clip);
  ASSERT_FALSE(file.empty());
  std::vector<std::string> messages;
  TVideoLogHandler previous =
      SetVideoLogHandler([&](int, const std::string& Message) { messages.push_back(Message); });
  TVemAVIReader reader;
  EXPECT_LT(reader.Open(file), 0);
  SetVideoLogHandler(previous);
  ASSERT_GE(messages.size(), 2u);
  // FFmpeg's own complaint, then ours.
  EXPECT_NE(messages.front().find("100000x100000"), std::string::npos) << messages.front();
  EXPECT_EQ(messages.back(), reader.GetLastError());

  // Without a handler they are dropped: nothing reaches the standard error stream.
  SetVideoLogHandler({});
  int result = 0;
  const std::string written = WrittenToStderr(folder, [&] {
    TVemAVIReader quiet;
    result = quiet.Open(file);
  });
  SetVideoLogHandler(previous);
  EXPECT_LT(result, 0);
  EXPECT_EQ(written, "");
}

// FFmpeg's log callback serves the whole process: a program that uses FFmpeg itself keeps its messages.
// What is not logged by a reader's work goes on to FFmpeg's default callback (the standard error stream),
// never to the readers' handler; the readers' own messages still go to the handler alone.
TEST(VideoReader, OtherUsersOfFFmpegKeepTheirMessages) {
  MAKE_VIDEO_CLIP_OR_SKIP(clip, TCodec::Raw);
  TempFolder folder;
  const std::string file = WriteHugeFrameClip(folder, clip);
  ASSERT_FALSE(file.empty());
  TVemAVIReader reader;
  ASSERT_EQ(reader.Open(WriteClip(folder, clip, "loads-ffmpeg.avi")), 0) << reader.GetLastError();
  // The program's own calls, to the libraries the reader loaded.
  void* avutil =
      ::dlopen(("libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR)).c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(avutil, nullptr);
  const auto avLog = reinterpret_cast<void (*)(void*, int, const char*, ...)>(::dlsym(avutil, "av_log"));
  ASSERT_NE(avLog, nullptr);

  std::vector<std::string> handled;
  TVideoLogHandler previous =
      SetVideoLogHandler([&](int, const std::string& Message) { handled.push_back(Message); });
  const std::string written = WrittenToStderr(folder, [&] {
    avLog(nullptr, AV_LOG_ERROR, "the program's own message %d\n", 42);
    TVemAVIReader failing;
    EXPECT_LT(failing.Open(file), 0);
  });
  SetVideoLogHandler(previous);
  ::dlclose(avutil);
  EXPECT_NE(written.find("the program's own message 42"), std::string::npos) << written;
  EXPECT_EQ(written.find("100000x100000"), std::string::npos) << written;
  ASSERT_FALSE(handled.empty());
  EXPECT_NE(handled.front().find("100000x100000"), std::string::npos) << handled.front();
  for (const std::string& message : handled) EXPECT_EQ(message.find("own message"), std::string::npos);
}

}  // namespace
