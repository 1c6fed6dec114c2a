// Time to the first frame of a long clip: a 300-frame 640 x 480 AVI (Motion-JPEG, MPEG-4), made once with
// the `ffmpeg` program, opened and its first frame read as 24-bit colour by the toolkit's video reader,
// next to the same done with FFmpeg's libraries called directly (open, stream information, decode one
// frame, convert it: the floor of any reader) and to the `ffmpeg` program decoding one frame in a process
// of its own. Both in-process rows write the picture into a buffer that outlives the iteration, and count
// the page faults of an iteration: fresh memory the system must map and clear on its first write.
//
// Random access: frames of a 320 x 240 MPEG-4 AVI (a key frame every 25, P frames between) read in a fixed
// random order, one read an iteration, by one reader: on the clip as made, and on the same clip whose idx1
// flags every frame as a key frame; next to FFmpeg's libraries seeking by the right index (a seek to the
// key frame before the frame, decoding on to it, converting it).
//
// A far frame: a 640 x 480 H.264 AVI of 750 to 6,000 frames (libx264 at its defaults, a key frame every 25),
// with B-frames (-bf 2) and without, opened by a new reader and its last frame read, one open an iteration;
// next to FFmpeg's libraries opening the file, seeking by its index to the key frame before the frame and
// decoding on to it, converting it.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "VemAVIReader.h"

extern char** environ;

namespace {

constexpr int kFrames = 300;

int Run(const std::vector<std::string>& Args) {
  std::vector<char*> argv;
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder of this run for the clips, removed at exit. The exit handler is registered once the path is made,
// so that it runs before the path is destroyed.
const std::string& Folder() {
  static const std::string folder = [] {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("video-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  static const bool removedAtExit = std::atexit([] { std::filesystem::remove_all(Folder()); }) == 0;
  (void)removedAtExit;
  return folder;
}

// The clip of codec index Codec (0 Motion-JPEG, 1 MPEG-4), made on first use.
const std::string& Clip(int Codec) {
  static std::string clips[2];
  std::string& file = clips[Codec];
  if (!file.empty()) return file;
  file = Folder() + (Codec == 0 ? "/mjpeg.avi" : "/mpeg4.avi");
  std::vector<std::string> args = {"ffmpeg",    "-nostdin",
                                   "-v",        "error",
                                   "-f",        "lavfi",
                                   "-i",        "testsrc=size=640x480:rate=25",
                                   "-frames:v", std::to_string(kFrames)};
  if (Codec == 0)
    args.insert(args.end(), {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"});
  else
    args.insert(args.end(), {"-c:v", "mpeg4", "-q:v", "3", "-g", "25"});
  args.insert(args.end(), {"-y", file});
  if (Run(args) != 0) {
    std::fprintf(stderr, "video_bench: ffmpeg could not make %s\n", file.c_str());
    std::exit(1);
  }
  return file;
}

void Report(benchmark::State& State, const std::string& File) {
  State.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(File)) / 1e6;
}

// Page faults of this process so far (minor and major): fresh memory costs one each time a page of it is
// first written.
long PageFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

void ReportFaults(benchmark::State& State, long Before) {
  State.counters["faults"] =
      benchmark::Counter(static_cast<double>(PageFaults() - Before), benchmark::Counter::kAvgIterations);
}

void BM_FirstFrame_Reader(benchmark::State& State) {
  const std::string& file = Clip(static_cast<int>(State.range(0)));
  TVideoFrame frame;
  const long faults = PageFaults();
  for (auto _ : State) {
    TVemAVIReader reader;
    if (reader.Open(file) != 0 || !reader.ReadFrame(0, frame) || reader.GetFrameCount() != kFrames) {
      State.SkipWithError(reader.GetLastError().c_str());
      break;
    }
    benchmark::DoNotOptimize(frame.Bgr.data());
  }
  ReportFaults(State, faults);
  Report(State, file);
}

// FFmpeg's demuxer and decoder of a file's video stream, opened as the reader opens them (one thread).
struct TBareDecoder {
  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  int Stream = -1;

  explicit TBareDecoder(const std::string& File) {
    if (avformat_open_input(&Format, File.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(Format, nullptr) < 0)
      std::abort();
    const AVCodec* decoder = nullptr;
    Stream = av_find_best_stream(Format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    Codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(Codec, Format->streams[Stream]->codecpar);
    Codec->thread_count = 1;
    if (avcodec_open2(Codec, decoder, nullptr) < 0) std::abort();
  }
  ~TBareDecoder() {
    avcodec_free_context(&Codec);
    avformat_close_input(&Format);
  }
  TBareDecoder(const TBareDecoder&) = delete;
  TBareDecoder& operator=(const TBareDecoder&) = delete;
};

// Frame as packed B, G, R rows into Bgr, by Scaler (made for the frame's size and format where it is not).
void ToBgr(SwsContext*& Scaler, const AVFrame* Frame, std::vector<uint8_t>& Bgr) {
  Scaler = sws_getCachedContext(Scaler, Frame->width, Frame->height,
                                static_cast<AVPixelFormat>(Frame->format), Frame->width, Frame->height,
                                AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
  uint8_t* dest[4] = {Bgr.data(), nullptr, nullptr, nullptr};
  const int stride[4] = {Frame->width * 3, 0, 0, 0};
  sws_scale(Scaler, Frame->data, Frame->linesize, 0, Frame->height, dest, stride);
  benchmark::DoNotOptimize(Bgr.data());
}

// FFmpeg's libraries called directly, the same steps as the reader's without counting the frames.
void BM_FirstFrame_BareLibav(benchmark::State& State) {
  const std::string& file = Clip(static_cast<int>(State.range(0)));
  std::vector<uint8_t> bgr(640 * 480 * 3);
  const long faults = PageFaults();
  for (auto _ : State) {
    TBareDecoder bare(file);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    while (avcodec_receive_frame(bare.Codec, frame) != 0) {
      if (av_read_frame(bare.Format, packet) < 0) std::abort();
      if (packet->stream_index == bare.Stream) avcodec_send_packet(bare.Codec, packet);
      av_packet_unref(packet);
    }
    SwsContext* scaler = nullptr;
    ToBgr(scaler, frame, bgr);
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  ReportFaults(State, faults);
  Report(State, file);
}

// The `ffmpeg` program decoding the first frame, process start included.
void BM_FirstFrame_FfmpegProgram(benchmark::State& State) {
  const std::string& file = Clip(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    if (Run({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-frames:v", "1", "-f", "null", "-"}) != 0) {
      State.SkipWithError("ffmpeg failed");
      break;
    }
  }
  Report(State, file);
}

// A 320 x 240 MPEG-4 clip of Frames frames (a key frame every 25), made on first use; with KeyFlags, a copy
// whose idx1 flags every entry as a key frame.
const std::string& RandomAccessClip(int Frames, bool KeyFlags) {
  static std::map<std::pair<int, bool>, std::string> clips;
  std::string& file = clips[{Frames, KeyFlags}];
  if (!file.empty()) return file;
  const std::string plain = Folder() + "/mpeg4-" + std::to_string(Frames) + ".avi";
  if (!std::filesystem::exists(plain) &&
      Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
           "-frames:v", std::to_string(Frames), "-c:v", "mpeg4", "-q:v", "3", "-g", "25", "-y", plain}) !=
          0) {
    std::fprintf(stderr, "video_bench: ffmpeg could not make %s\n", plain.c_str());
    std::exit(1);
  }
  if (!KeyFlags) return file = plain;
  std::ifstream in(plain, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string tag = "idx1";
  const auto idx1 = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
  if (idx1 == bytes.end()) std::exit(1);
  uint32_t size = 0;
  std::memcpy(&size, &*(idx1 + 4), 4);
  for (uint32_t entry = 0; entry + 16 <= size; entry += 16) *(idx1 + 8 + entry + 4) |= 0x10;
  file = Folder() + "/mpeg4-" + std::to_string(Frames) + "-every-frame-key.avi";
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

// The frames to read, in a fixed random order.
std::vector<int> RandomFrames(int Frames) {
  std::vector<int> order(static_cast<size_t>(Frames));
  for (int i = 0; i < Frames; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(20261218));
  return order;
}

void BM_RandomAccess_Reader(benchmark::State& State) {
  const int frames = static_cast<int>(State.range(0));
  const std::string& file = RandomAccessClip(frames, State.range(1) != 0);
  const std::vector<int> order = RandomFrames(frames);
  TVemAVIReader reader;
  if (reader.Open(file) != 0) {
    State.SkipWithError(reader.GetLastError().c_str());
    return;
  }
  TVideoFrame frame;
  size_t next = 0;
  for (auto _ : State) {
    if (!reader.ReadFrame(order[next], frame)) {
      State.SkipWithError(reader.GetLastError().c_str());
      break;
    }
    next = (next + 1) % order.size();
    benchmark::DoNotOptimize(frame.Bgr.data());
  }
}

// FFmpeg's libraries on the clip as made: a seek by its index to the key frame before the frame, decoding on
// to the frame (its timestamp is its index in an AVI clip without B-frames), converting it.
void BM_RandomAccess_BareLibav(benchmark::State& State) {
  const int frames = static_cast<int>(State.range(0));
  const std::string& file = RandomAccessClip(frames, false);
  const std::vector<int> order = RandomFrames(frames);
  TBareDecoder bare(file);
  AVFormatContext* format = bare.Format;
  AVCodecContext* codec = bare.Codec;
  const int stream = bare.Stream;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<uint8_t> bgr(320 * 240 * 3);
  SwsContext* scaler = nullptr;
  size_t next = 0;
  for (auto _ : State) {
    const int target = order[next];
    next = (next + 1) % order.size();
    if (av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD) < 0) std::abort();
    avcodec_flush_buffers(codec);
    for (bool found = false; !found;) {
      const int received = avcodec_receive_frame(codec, frame);
      if (received == 0) {
        found = frame->best_effort_timestamp == target;
        continue;
      }
      if (received == AVERROR_EOF) std::abort();
      if (av_read_frame(format, packet) < 0) {
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
    }
    ToBgr(scaler, frame, bgr);
  }
  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
}

// A 640 x 480 H.264 clip of Frames frames (libx264 at its defaults, a key frame every 25), with two B-frames
// between reference frames or none, made on first use.
const std::string& FarFrameClip(int Frames, bool BFrames) {
  static std::map<std::pair<int, bool>, std::string> clips;
  std::string& file = clips[{Frames, BFrames}];
  if (!file.empty()) return file;
  file = Folder() + "/h264-" + std::to_string(Frames) + (BFrames ? "-b.avi" : ".avi");
  if (Run({"ffmpeg",    "-nostdin",
           "-v",        "error",
           "-f",        "lavfi",
           "-i",        "testsrc=size=640x480:rate=25",
           "-frames:v", std::to_string(Frames),
           "-c:v",      "libx264",
           "-bf",       BFrames ? "2" : "0",
           "-g",        "25",
           "-pix_fmt",  "yuv420p",
           "-y",        file}) != 0) {
    std::fprintf(stderr, "video_bench: ffmpeg could not make %s\n", file.c_str());
    std::exit(1);
  }
  return file;
}

void BM_FarFrame_Reader(benchmark::State& State) {
  const int frames = static_cast<int>(State.range(0));
  const std::string& file = FarFrameClip(frames, State.range(1) != 0);
  TVideoFrame frame;
  for (auto _ : State) {
    TVemAVIReader reader;
    if (reader.Open(file) != 0 || reader.GetFrameCount() != frames || !reader.ReadFrame(frames - 1, frame)) {
      State.SkipWithError(reader.GetLastError().c_str());
      break;
    }
    benchmark::DoNotOptimize(frame.Bgr.data());
  }
  Report(State, file);
}

// FFmpeg's libraries: the file opened, a seek by its index to the key frame before the last frame (the first
// packet after it tells which), decoding on to the picture that comes as many pictures after the key frame's
// as the frame lies after the key frame, converting it.
void BM_FarFrame_BareLibav(benchmark::State& State) {
  const int frames = static_cast<int>(State.range(0));
  const std::string& file = FarFrameClip(frames, State.range(1) != 0);
  std::vector<uint8_t> bgr(640 * 480 * 3);
  const int target = frames - 1;
  for (auto _ : State) {
    TBareDecoder bare(file);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (av_seek_frame(bare.Format, bare.Stream, target, AVSEEK_FLAG_BACKWARD) < 0) std::abort();
    int64_t key = -1;
    int pictures = 0;
    for (bool found = false; !found;) {
      const int received = avcodec_receive_frame(bare.Codec, frame);
      if (received == 0) {
        found = key + pictures++ == target;
        continue;
      }
      if (received == AVERROR_EOF) std::abort();
      if (av_read_frame(bare.Format, packet) < 0) {
        avcodec_send_packet(bare.Codec, nullptr);
        continue;
      }
      if (packet->stream_index == bare.Stream) {
        if (key < 0) key = packet->dts;
        avcodec_send_packet(bare.Codec, packet);
      }
      av_packet_unref(packet);
    }
    SwsContext* scaler = nullptr;
    ToBgr(scaler, frame, bgr);
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  Report(State, file);
}

BENCHMARK(BM_FirstFrame_Reader)->ArgName("mpeg4")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrame_BareLibav)->ArgName("mpeg4")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrame_FfmpegProgram)
    ->ArgName("mpeg4")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RandomAccess_Reader)
    ->ArgNames({"frames", "every_frame_key"})
    ->ArgsProduct({{750, 1500, 3000, 6000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomAccess_BareLibav)->ArgName("frames")->Arg(750)->Arg(6000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FarFrame_Reader)
    ->ArgNames({"frames", "b_frames"})
    ->ArgsProduct({{750, 1500, 3000, 6000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FarFrame_BareLibav)
    ->ArgNames({"frames", "b_frames"})
    ->ArgsProduct({{750, 1500, 3000, 6000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
