// Small video clips made by the tests with the `ffmpeg` program: three 64 x 48 frames with known pixels,
// stored as uncompressed BGR24 AVI, Motion-JPEG AVI, MPEG-4 AVI or H.264 AVI (other codecs for clips of the
// test pattern in other containers). Without the program the clip
// is empty and the test skips (fails under CI=true). A clip with a dropped frame stores four frames at the
// times of frames 0, 1, 3 and 4, with an empty chunk where frame 2 was, as capture programs write it.
// Clips of FFmpeg's test pattern at any size come with the frames as FFmpeg itself decodes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempFolder.h"

namespace videoclips {

inline constexpr int kWidth = 64;
inline constexpr int kHeight = 48;
inline constexpr int kFrames = 3;

// B, G, R of pixel (X, Y) of frame Index: smooth ramps (kind to lossy codecs) that differ from frame to
// frame, so that each frame is told from the others.
inline void Pixel(int Index, int X, int Y, uint8_t& B, uint8_t& G, uint8_t& R) {
  B = static_cast<uint8_t>(X * 3 + Index * 70);
  G = static_cast<uint8_t>(Y * 4 + 20);
  R = static_cast<uint8_t>(Index == 0 ? 230 : Index == 1 ? 120 : Index == 2 ? 10 : 175);
}

// Frame Index as packed B, G, R rows, top first.
inline std::vector<uint8_t> Expected(int Index) {
  std::vector<uint8_t> bgr(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &bgr[(static_cast<size_t>(y) * kWidth + x) * 3];
      Pixel(Index, x, y, p[0], p[1], p[2]);
    }
  return bgr;
}

enum class TCodec { Raw, MotionJpeg, Mpeg4, H264, Mpeg2, Vp8, Theora };

inline bool RequiredByCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

inline std::vector<uint8_t> ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The ffmpeg arguments that code a clip with Codec: lossy codecs at a high quality, a key frame every
// second frame (so that reading backward seeks).
inline std::vector<std::string> CodecArguments(TCodec Codec) {
  switch (Codec) {
    case TCodec::Raw:
      return {"-c:v", "rawvideo", "-pix_fmt", "bgr24"};
    case TCodec::MotionJpeg:
      return {"-c:v", "mjpeg", "-q:v", "2"};
    case TCodec::Mpeg4:
      return {"-c:v", "mpeg4", "-q:v", "2", "-g", "2"};
    case TCodec::H264:
      return {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "10", "-g", "2", "-pix_fmt", "yuv420p"};
    case TCodec::Mpeg2:
      return {"-c:v", "mpeg2video", "-q:v", "2", "-g", "2"};
    case TCodec::Vp8:
      return {"-c:v", "libvpx", "-crf", "4", "-b:v", "1M", "-g", "2"};
    case TCodec::Theora:
      return {"-c:v", "libtheora", "-q:v", "10", "-g", "2"};
  }
  return {};
}

// Frames stored in a clip with a dropped frame, and the frame time each is stamped with.
inline constexpr int kStoredFrames = 4;
inline constexpr int kDroppedClipLength = 5;

// The clip as the bytes of an AVI file; empty when ffmpeg is missing or failed.
inline std::vector<uint8_t> Make(TCodec Codec, bool DropFrame = false) {
  TempFolder folder;
  std::string raw;
  for (int i = 0; i < (DropFrame ? kStoredFrames : kFrames); ++i) {
    const std::vector<uint8_t> frame = Expected(i);
    raw.append(frame.begin(), frame.end());
  }
  const std::string input = folder.Write("frames.bgr", raw);
  const std::string output = folder / "clip.avi";
  std::vector<std::string> args = {
      "ffmpeg",   "-nostdin", "-loglevel", "error", "-f",
      "rawvideo", "-pix_fmt", "bgr24",     "-s",    std::to_string(kWidth) + "x" + std::to_string(kHeight),
      "-r",       "5",        "-i",        input};
  // Frames from the third on one frame time later, kept as stamped: the muxer writes an empty chunk.
  if (DropFrame) args.insert(args.end(), {"-vf", "setpts=N+gte(N\\,2)", "-fps_mode", "passthrough"});
  const std::vector<std::string> codec = CodecArguments(Codec);
  args.insert(args.end(), codec.begin(), codec.end());
  args.insert(args.end(), {"-y", output});
  std::string log;
  if (testprocess::RunProgram(args, &log) != 0) return {};
  return ReadFile(output);
}

// A clip of FFmpeg's test pattern, Width x Height, written to File, and its frames as FFmpeg decodes them
// (B, G, R rows, top first, packed).
struct TPatternClip {
  std::string File;
  std::vector<std::vector<uint8_t>> Frames;
};

// The pictures the `ffmpeg` program decodes from File, each as it comes (none repeated for a gap in the
// timestamps, as a frame rate kept constant would), as B, G, R rows of Width x Height; empty when ffmpeg is
// missing or failed.
inline std::vector<std::vector<uint8_t>> DecodeFrames(const std::string& File, int Width, int Height) {
  const std::string decoded = File + ".bgr";
  if (testprocess::RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", File, "-fps_mode",
                               "passthrough", "-f", "rawvideo", "-pix_fmt", "bgr24", "-y", decoded}) != 0)
    return {};
  const std::vector<uint8_t> bytes = ReadFile(decoded);
  const size_t frameBytes = size_t(Width) * size_t(Height) * 3;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
    frames.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + frameBytes));
  return frames;
}

// Frames frames of the pattern coded with Codec into File; File empty when ffmpeg is missing or failed.
// Options go to the encoder after the codec's own (a longer key frame distance, say, or another container).
inline TPatternClip MakePattern(TCodec Codec, int Width, int Height, int Frames, const std::string& File,
                                const std::vector<std::string>& Options = {}) {
  std::vector<std::string> args = {
      "ffmpeg",    "-nostdin",
      "-loglevel", "error",
      "-f",        "lavfi",
      "-i",        "testsrc=size=" + std::to_string(Width) + "x" + std::to_string(Height) + ":rate=5",
      "-frames:v", std::to_string(Frames)};
  const std::vector<std::string> codec = CodecArguments(Codec);
  args.insert(args.end(), codec.begin(), codec.end());
  args.insert(args.end(), Options.begin(), Options.end());
  args.insert(args.end(), {"-y", File});
  if (testprocess::RunProgram(args) != 0) return {};
  TPatternClip clip{File, DecodeFrames(File, Width, Height)};
  if (clip.Frames.size() != size_t(Frames)) return {};
  return clip;
}

}  // namespace videoclips

// Makes Clip or skips the test (fails it under CI=true) when ffmpeg cannot make it; the optional third
// argument asks for the clip with a dropped frame.
#define MAKE_VIDEO_CLIP_OR_SKIP(Clip, Codec, ...)                                       \
  const std::vector<uint8_t> Clip = videoclips::Make(Codec __VA_OPT__(, ) __VA_ARGS__); \
  if (Clip.empty()) {                                                                   \
    if (videoclips::RequiredByCi()) FAIL() << "ffmpeg could not make the clip";         \
    GTEST_SKIP() << "ffmpeg is not installed";                                          \
  }
