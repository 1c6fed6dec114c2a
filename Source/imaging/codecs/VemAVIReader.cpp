#include "VemAVIReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <tuple>
#include <type_traits>

#include "Classes.h"
#include "FileAt.h"
#include "Graphics.h"
#include "Hooks.h"
#include "LittleEndian.h"

namespace {

// FFmpeg's libraries are loaded when the first video is opened, not with the program: with everything
// they depend on they are some 130 shared libraries, whose loading cost every program that links the image
// model (and never reads a video) tens of milliseconds at start. The calls go through this table.
struct TFfmpeg {
  bool Loaded = false;
  std::string Error;
  decltype(&::av_dict_free) av_dict_free = nullptr;
  decltype(&::av_dict_set) av_dict_set = nullptr;
  decltype(&::av_find_best_stream) av_find_best_stream = nullptr;
  decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
  decltype(&::av_frame_free) av_frame_free = nullptr;
  decltype(&::av_frame_get_buffer) av_frame_get_buffer = nullptr;
  decltype(&::av_frame_move_ref) av_frame_move_ref = nullptr;
  decltype(&::av_frame_unref) av_frame_unref = nullptr;
  decltype(&::av_free) av_free = nullptr;
  decltype(&::av_freep) av_freep = nullptr;
  decltype(&::av_log_default_callback) av_log_default_callback = nullptr;
  decltype(&::av_log_format_line2) av_log_format_line2 = nullptr;
  decltype(&::av_log_set_callback) av_log_set_callback = nullptr;
  decltype(&::av_malloc) av_malloc = nullptr;
  decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
  decltype(&::av_packet_free) av_packet_free = nullptr;
  decltype(&::av_packet_unref) av_packet_unref = nullptr;
  decltype(&::av_read_frame) av_read_frame = nullptr;
  decltype(&::av_seek_frame) av_seek_frame = nullptr;
  decltype(&::av_strerror) av_strerror = nullptr;
  decltype(&::avio_alloc_context) avio_alloc_context = nullptr;
  decltype(&::avio_context_free) avio_context_free = nullptr;
  decltype(&::avformat_index_get_entries_count) avformat_index_get_entries_count = nullptr;
  decltype(&::avformat_index_get_entry) avformat_index_get_entry = nullptr;
  decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
  decltype(&::avcodec_flush_buffers) avcodec_flush_buffers = nullptr;
  decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
  decltype(&::avcodec_open2) avcodec_open2 = nullptr;
  decltype(&::avcodec_parameters_alloc) avcodec_parameters_alloc = nullptr;
  decltype(&::avcodec_parameters_copy) avcodec_parameters_copy = nullptr;
  decltype(&::avcodec_parameters_free) avcodec_parameters_free = nullptr;
  decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context = nullptr;
  decltype(&::avcodec_receive_frame) avcodec_receive_frame = nullptr;
  decltype(&::avcodec_send_packet) avcodec_send_packet = nullptr;
  decltype(&::avformat_alloc_context) avformat_alloc_context = nullptr;
  decltype(&::avformat_close_input) avformat_close_input = nullptr;
  decltype(&::avformat_find_stream_info) avformat_find_stream_info = nullptr;
  decltype(&::avformat_open_input) avformat_open_input = nullptr;
  decltype(&::sws_freeContext) sws_freeContext = nullptr;
  decltype(&::sws_getCachedContext) sws_getCachedContext = nullptr;
  decltype(&::sws_getCoefficients) sws_getCoefficients = nullptr;
  decltype(&::sws_scale) sws_scale = nullptr;
  decltype(&::sws_setColorspaceDetails) sws_setColorspaceDetails = nullptr;
};

void FFmpegLog(void* Avcl, int Level, const char* Format, va_list Args);

using TAvLogCallback = void (*)(void*, int, const char*, va_list);
// The callback that takes the messages that are not ours, and FFmpeg's line formatter; set before our
// callback is installed, read by it from any thread.
std::atomic<TAvLogCallback>& ForeignLog() {
  static std::atomic<TAvLogCallback> f{nullptr};
  return f;
}
std::atomic<decltype(&::av_log_format_line2)>& FormatLine() {
  static std::atomic<decltype(&::av_log_format_line2)> f{nullptr};
  return f;
}

// How deep this thread is in a reader's work. FFmpeg logs on the thread that called it, and a reader's
// decoder runs on that thread alone, so what is logged meanwhile on this thread comes from the reader's own
// contexts, and nothing that other threads log does.
thread_local int tReaderDepth = 0;

class TReaderWork {
 public:
  TReaderWork() { ++tReaderDepth; }
  ~TReaderWork() { --tReaderDepth; }
  TReaderWork(const TReaderWork&) = delete;
  TReaderWork& operator=(const TReaderWork&) = delete;
};

TFfmpeg LoadFfmpeg() {
  TFfmpeg f;
  // The libraries of the major versions whose headers this file was built with.
  const std::string names[] = {"libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR),
                               "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR),
                               "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR),
                               "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR)};
  std::vector<void*> handles;
  for (const std::string& name : names) {
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      f.Error = "FFmpeg is not available (" + std::string(why ? why : name) + ")";
      return f;
    }
    handles.push_back(handle);
  }
  auto resolve = [&](auto& Function, const char* Name) {
    for (void* handle : handles) {
      if (void* address = dlsym(handle, Name)) {
        Function = reinterpret_cast<std::remove_reference_t<decltype(Function)>>(address);
        return;
      }
    }
    if (f.Error.empty()) f.Error = std::string("FFmpeg is not available (no ") + Name + ")";
  };
  resolve(f.av_dict_free, "av_dict_free");
  resolve(f.av_dict_set, "av_dict_set");
  resolve(f.av_find_best_stream, "av_find_best_stream");
  resolve(f.av_frame_alloc, "av_frame_alloc");
  resolve(f.av_frame_free, "av_frame_free");
  resolve(f.av_frame_get_buffer, "av_frame_get_buffer");
  resolve(f.av_frame_move_ref, "av_frame_move_ref");
  resolve(f.av_frame_unref, "av_frame_unref");
  resolve(f.av_free, "av_free");
  resolve(f.av_freep, "av_freep");
  resolve(f.av_log_default_callback, "av_log_default_callback");
  resolve(f.av_log_format_line2, "av_log_format_line2");
  resolve(f.av_log_set_callback, "av_log_set_callback");
  resolve(f.av_malloc, "av_malloc");
  resolve(f.av_packet_alloc, "av_packet_alloc");
  resolve(f.av_packet_free, "av_packet_free");
  resolve(f.av_packet_unref, "av_packet_unref");
  resolve(f.av_read_frame, "av_read_frame");
  resolve(f.av_seek_frame, "av_seek_frame");
  resolve(f.av_strerror, "av_strerror");
  resolve(f.avio_alloc_context, "avio_alloc_context");
  resolve(f.avio_context_free, "avio_context_free");
  resolve(f.avformat_index_get_entries_count, "avformat_index_get_entries_count");
  resolve(f.avformat_index_get_entry, "avformat_index_get_entry");
  resolve(f.avcodec_alloc_context3, "avcodec_alloc_context3");
  resolve(f.avcodec_flush_buffers, "avcodec_flush_buffers");
  resolve(f.avcodec_free_context, "avcodec_free_context");
  resolve(f.avcodec_open2, "avcodec_open2");
  resolve(f.avcodec_parameters_alloc, "avcodec_parameters_alloc");
  resolve(f.avcodec_parameters_copy, "avcodec_parameters_copy");
  resolve(f.avcodec_parameters_free, "avcodec_parameters_free");
  resolve(f.avcodec_parameters_to_context, "avcodec_parameters_to_context");
  resolve(f.avcodec_receive_frame, "avcodec_receive_frame");
  resolve(f.avcodec_send_packet, "avcodec_send_packet");
  resolve(f.avformat_alloc_context, "avformat_alloc_context");
  resolve(f.avformat_close_input, "avformat_close_input");
  resolve(f.avformat_find_stream_info, "avformat_find_stream_info");
  resolve(f.avformat_open_input, "avformat_open_input");
  resolve(f.sws_freeContext, "sws_freeContext");
  resolve(f.sws_getCachedContext, "sws_getCachedContext");
  resolve(f.sws_getCoefficients, "sws_getCoefficients");
  resolve(f.sws_scale, "sws_scale");
  resolve(f.sws_setColorspaceDetails, "sws_setColorspaceDetails");
  f.Loaded = f.Error.empty();
  // FFmpeg's log is one callback for the whole process. Ours takes the messages of the readers' work to
  // the handler, never to the standard error stream, and hands every other message on to the callback in
  // place before: FFmpeg's default, as FFmpeg has no call that answers the callback in place (a program
  // that sets its own after the first video was opened keeps it, and gets the readers' messages too).
  if (f.Loaded) {
    ForeignLog().store(f.av_log_default_callback);
    FormatLine().store(f.av_log_format_line2);
    f.av_log_set_callback(FFmpegLog);
  }
  return f;
}

// Loaded once, on first use, for the life of the process.
const TFfmpeg& Ff() {
  static const TFfmpeg f = LoadFfmpeg();
  return f;
}

// Our own failure codes beside FFmpeg's (which are negative errno values and tags).
constexpr int kUnknownPosition = -0x7000001;
constexpr int kFrameMissing = -0x7000002;
constexpr int kNoPicture = -0x7000003;
constexpr int kStreamChanged = -0x7000004;
constexpr int kIndexNotAside = -0x7000005;
// Not a failure: the decoder contradicted what the reader knew of the stream (which it now knows better), and
// the read is planned again.
constexpr int kPlanAgain = -0x7000006;
// A frame whose packet is shown before the first picture that reading the stream through gives: a stream cut
// in the middle of a group of pictures, whose first packets need frames it does not hold.
constexpr int kCutOff = -0x7000007;
// Plans of one read that may start at a key frame; as many again start at the beginning of the stream.
constexpr int kPlansFromKeyFrames = 4;

TVideoLogHandler& LogHandler() {
  static TVideoLogHandler h;
  return h;
}

void Log(int Level, const std::string& Message) {
  const TVideoLogHandler handler = CurrentHook(LogHandler());
  if (handler) handler(Level, Message);
}

void FFmpegLog(void* Avcl, int Level, const char* Format, va_list Args) {
  if (tReaderDepth == 0) {
    if (TAvLogCallback foreign = ForeignLog().load()) foreign(Avcl, Level, Format, Args);
    return;
  }
  if (Level > AV_LOG_WARNING) return;
  char line[1024];
  int prefix = 1;
  va_list copy;
  va_copy(copy, Args);
  FormatLine().load()(Avcl, Level, Format, copy, line, sizeof line, &prefix);
  va_end(copy);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) Log(Level, text);
}

std::string AvError(int Code) {
  switch (Code) {
    case kUnknownPosition:
    case kPlanAgain:
      return "the decoder gives no position for the frame";
    case kFrameMissing:
      return "the stream holds no such frame";
    case kNoPicture:
      return "the frame does not decode";
    case kCutOff:
      return "the frame does not decode (the stream begins after the frames it is decoded from)";
    case kStreamChanged:
      return "the demuxer hands out other packets than when the file was opened";
    case kIndexNotAside:
      return "the file's index cannot be set aside";
    default:
      break;
  }
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (Ff().av_strerror(Code, text, sizeof text) < 0) return "FFmpeg error " + std::to_string(Code);
  return text;
}

// The swscale input format of a decoded format: the deprecated full-range YUV formats as their plain
// counterparts (the full range is set on the scaler instead).
AVPixelFormat PlainFormat(AVPixelFormat Format, bool& FullRange) {
  switch (Format) {
    case AV_PIX_FMT_YUVJ420P:
      FullRange = true;
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      FullRange = true;
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      FullRange = true;
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      FullRange = true;
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      FullRange = true;
      return AV_PIX_FMT_YUV411P;
    default:
      return Format;
  }
}

bool SizeAllowed(int Width, int Height, int64_t MaxPixels) {
  return Width > 0 && Height > 0 && Width <= kMaxVideoSide && Height <= kMaxVideoSide &&
         int64_t{Width} * Height <= MaxPixels;
}

// One entry of the demuxer's index.
struct TIndexEntry {
  int64_t Pos;
  int64_t Timestamp;
  int64_t Size;
  bool Key;
};

// Reads the headers of an AVI file's chunks through a block, so that walking the movie lists costs one read
// for headers that lie close together, not one for each (a system call costs as much as copying tens of
// kilobytes), and no read of the data between headers far apart.
class TChunkHeaders {
 public:
  static constexpr size_t kBlockSize = 65536;

  TChunkHeaders(int Handle, uint64_t FileSize)
      : FHandle(Handle), FFileSize(FileSize), FBlock(std::make_unique_for_overwrite<uint8_t[]>(kBlockSize)) {}

  // Whether the Size bytes at At are in the block read last.
  bool Holds(uint64_t At, size_t Size) const {
    return At >= FBlockAt && At - FBlockAt <= FBlockLength && Size <= FBlockLength - (At - FBlockAt);
  }

  // The Size (at most 12) bytes at At; false when the file ends before them. A block read for them reaches
  // to Reach (at most kBlockSize bytes), where the caller expects the last header it will ask for next.
  bool Read(uint64_t At, uint8_t* Into, size_t Size, uint64_t Reach) {
    if (At > FFileSize || Size > FFileSize - At) return false;
    if (!Holds(At, Size)) {
      FBlockAt = At;
      FBlockLength = 0;
      const uint64_t length = std::clamp<uint64_t>(Reach > At ? Reach - At : 0, 512, kBlockSize);
      const auto want = static_cast<int64_t>(std::min<uint64_t>(length, FFileSize - At));
      FBlockLength = static_cast<size_t>(
          std::max<int64_t>(ReadFileAt(FHandle, static_cast<int64_t>(At), FBlock.get(), want), 0));
      if (Size > FBlockLength) return false;
    }
    std::memcpy(Into, FBlock.get() + (At - FBlockAt), Size);
    return true;
  }

 private:
  int FHandle;
  uint64_t FFileSize;
  std::unique_ptr<uint8_t[]> FBlock;
  uint64_t FBlockAt = 0;
  size_t FBlockLength = 0;
};

// Walks the movie lists of an AVI file ('movi' in the first RIFF and in each further 'AVIX' one) and matches
// the chunks of stream Stream, in file order, against Entries (the demuxer's index, by timestamp): the
// demuxer stamps the k-th chunk of a stream k when it reads the file through, skips an empty chunk (a dropped
// frame) and seeks by the index. True when each entry is a chunk of the stream, at its position, of its size,
// stamped with its place among the stream's chunks, and every chunk of the stream with data has its entry
// (the demuxer leaves out entries it finds impossible, and entries of size 0); false also where a chunk runs
// past its list or the file. Key frame flags are not checked here: the decoder checks each one a seek uses.
bool CheckAviIndex(const std::string& FileName, int Stream, const std::vector<TIndexEntry>& Entries) {
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyNone);
  } catch (const Exception&) {
    return false;
  }
  const int64_t fileSize = file->GetSize();
  if (fileSize <= 0 || Stream < 0 || Stream > 99) return false;
  TChunkHeaders headers(file->GetHandle(), static_cast<uint64_t>(fileSize));
  const uint8_t streamId[2] = {static_cast<uint8_t>('0' + Stream / 10),
                               static_cast<uint8_t>('0' + Stream % 10)};
  size_t next = 0;      // the entry the next chunk of the stream with data must match
  int64_t ordinal = 0;  // the place of the next chunk of the stream
  // How far a block read at At should reach: to the header of the farthest entry still to come that fits.
  const auto reach = [&](uint64_t At) {
    uint64_t end = At + 12;
    for (size_t j = next; j < Entries.size(); ++j) {
      const auto pos = static_cast<uint64_t>(Entries[j].Pos);
      if (Entries[j].Pos < 0 || pos < At || pos + 12 - At > TChunkHeaders::kBlockSize) break;
      end = pos + 12;
    }
    return end;
  };
  // The chunks of one movie list, from At to End; false when one of them cannot be right.
  const auto walkMovie = [&](uint64_t At, uint64_t End) {
    uint8_t chunk[8];
    while (At + 8 <= End) {
      if (!headers.Read(At, chunk, sizeof chunk, headers.Holds(At, sizeof chunk) ? At : reach(At)))
        return false;
      const uint64_t size = ReadLe32(chunk + 4);
      if (std::memcmp(chunk, "LIST", 4) == 0) {  // a 'rec ' list: its chunks follow its type
        At += 12;
        continue;
      }
      if (At + 8 + size > End) return false;
      if (std::memcmp(chunk, streamId, 2) == 0 && std::memcmp(chunk + 2, "pc", 2) != 0) {
        if (size == 0) {
          if (next < Entries.size() && Entries[next].Timestamp == ordinal) return false;
        } else {
          if (next == Entries.size()) return false;
          const TIndexEntry& entry = Entries[next++];
          if (entry.Pos != static_cast<int64_t>(At) || entry.Size != static_cast<int64_t>(size) ||
              entry.Timestamp != ordinal)
            return false;
        }
        ++ordinal;
      }
      At += 8 + size + (size & 1);
    }
    return true;
  };
  // The top-level segments, RIFF 'AVI ' and then RIFF 'AVIX' ones, for their movie lists.
  std::vector<std::pair<uint64_t, uint64_t>> movies;  // where each list's chunks start and end
  bool whole = true;                                  // every segment and chunk within the file
  uint8_t header[12];
  for (uint64_t at = 0; whole && at + 12 <= static_cast<uint64_t>(fileSize);) {
    if (!headers.Read(at, header, sizeof header, at + 4096) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, at == 0 ? "AVI " : "AVIX", 4) != 0)
      break;
    const uint64_t riffSize = ReadLe32(header + 4);
    const uint64_t riffEnd = std::min(at + 8 + riffSize, static_cast<uint64_t>(fileSize));
    whole = riffEnd == at + 8 + riffSize;
    for (uint64_t child = at + 12; child + 8 <= riffEnd;) {
      if (!headers.Read(child, header, sizeof header, child + 4096)) break;
      const uint64_t size = ReadLe32(header + 4);
      if (child + 8 + size > riffEnd) {
        whole = false;
        break;
      }
      if (std::memcmp(header, "LIST", 4) == 0 && size >= 4 && std::memcmp(header + 8, "movi", 4) == 0)
        movies.emplace_back(child + 12, child + 8 + size);
      child += 8 + size + (size & 1);
    }
    at = riffEnd + (riffSize & 1);
  }
  if (!whole || movies.empty() || Entries.empty()) return false;
  for (const auto& [from, to] : movies)
    if (!walkMovie(from, to)) return false;
  return next == Entries.size();
}

// The file as the demuxer's input while the file's index is set aside (see TState::OpenFormat).
struct TFileInput {
  explicit TFileInput(const std::string& FileName)
      : File(FileName, fmOpenRead | fmShareDenyNone), Size(File.GetSize()) {}

  TFileStream File;
  int64_t Size;
  int64_t Position = 0;

  static int Read(void* Opaque, uint8_t* Buffer, int Size) {
    TFileInput& f = *static_cast<TFileInput*>(Opaque);
    if (Size <= 0) return 0;
    const int64_t n = ReadFileAt(f.File.GetHandle(), f.Position, Buffer, Size);
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR_EOF;
    f.Position += n;
    return static_cast<int>(n);
  }

  static int64_t Seek(void* Opaque, int64_t Offset, int Whence) {
    TFileInput& f = *static_cast<TFileInput*>(Opaque);
    int64_t from;
    switch (Whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return f.Size;
      case SEEK_SET:
        from = 0;
        break;
      case SEEK_CUR:
        from = f.Position;
        break;
      case SEEK_END:
        from = f.Size;
        break;
      default:
        return AVERROR(EINVAL);
    }
    int64_t to;
    if (__builtin_add_overflow(from, Offset, &to) || to < 0) return AVERROR(EINVAL);
    f.Position = to;
    return to;
  }
};

constexpr int kInputBufferSize = 32768;

// One packet of the video stream (a stored frame) as the demuxer hands it out. Its place in the demuxer's
// order, its ordinal, goes to the decoder as the packet's timestamp, and the decoder gives it back with the
// picture: every picture names the packet it was decoded from, whatever order the decoder gives them in.
struct TPacket {
  // What the demuxer reports of the packet, by which it is told again after a seek.
  int64_t Pos = -1;
  int64_t Dts = AV_NOPTS_VALUE;
  int64_t Pts = AV_NOPTS_VALUE;
  int Frame = -1;          // the index of its picture; -1 not known (yet)
  bool KeyClaim = false;   // flagged as a key frame by the file (its index, or the demuxer)
  int8_t Key = 0;          // the decoder's word: 1 a key frame, -1 not one, 0 not decoded yet
  bool NoPicture = false;  // refused by the decoder, or marked by the container as not to be shown
  int Leading = -1;        // of a key frame: the pictures after it shown before its own; -1 not known
  bool OpenGroup = false;  // of a key frame: a run from it does not give its group as reading through does
  int Seen = -1;           // the decoding run that gave its picture last
};

TPacket Describe(const AVPacket& Packet) {
  TPacket p;
  p.Pos = Packet.pos;
  p.Dts = Packet.dts;
  p.Pts = Packet.pts;
  p.KeyClaim = (Packet.flags & AV_PKT_FLAG_KEY) != 0;
  p.NoPicture = (Packet.flags & AV_PKT_FLAG_DISCARD) != 0;
  return p;
}

// Whether the demuxer reports A as it reported B. The presentation time may be one that the demuxer guesses
// where the file stores none (AVI's B-frames), which an index does not give: it is compared where both have
// one.
bool SamePacket(const AVPacket& A, const TPacket& B) {
  return A.pos == B.Pos && A.dts == B.Dts &&
         (A.pts == B.Pts || A.pts == AV_NOPTS_VALUE || B.Pts == AV_NOPTS_VALUE);
}

// The scaler's output buffer that the last reader closed left behind (its frame with the buffer), taken by
// the next reader that converts a frame of the same size: opening one clip after another then writes into
// pages the process already has, instead of new ones that the system must map and clear on the first write.
struct TSpareScaled {
  std::mutex Lock;
  AVFrame* Frame = nullptr;
  ~TSpareScaled() {
    if (Frame != nullptr) Ff().av_frame_free(&Frame);
  }
};

TSpareScaled& SpareScaled() {
  static TSpareScaled spare;
  return spare;
}

}  // namespace

TVideoLogHandler SetVideoLogHandler(TVideoLogHandler Handler) {
  return ExchangeHook(LogHandler(), std::move(Handler));
}

// FFmpeg's objects of one open file, freed in the reverse order of their making, and what the reader knows
// of the file's video stream.
//
// Frame i is the picture that reading the stream through gives as frame i. The frames are numbered by the
// packets' presentation timestamps where every packet has one; else in the packets' order, where the decoder
// gives each picture as it decodes it; else (a stream with B-frames in AVI, which stores no presentation
// time) by groups of pictures, see below. Frame 0 is the first picture that reading through gives: packets
// shown before it (a stream cut in the middle of a group of pictures, whose first packets need frames it
// does not hold) give none, and their frames are the last ones, which fail to read.
//
// Reading frame i decodes on from the frames read before where nothing better lies between, else starts at
// the last key frame before it from which the stream read through gives the frame: a key frame is one the
// decoder has decoded as one, or one the file flags while no flag of the file was contradicted by the
// decoder. A key frame that the decoder does not take as one (its picture does not come first, or not as a
// key frame) is one no longer, and the read is planned again; so is a frame given out of the order the reader
// knew, which makes the numbering the decoder's own, learned from the start of the stream (the numbering of
// last resort). The start of the stream is where reading through begins, whatever it holds.
//
// Groups of pictures. A key frame's group is the packets from it to the next key frame. Every picture of the
// packets before a key frame is shown before every picture of the packets from it on, so the group's
// pictures are the frames from the number of shown packets before the key frame (less those of the stream's
// start that give no picture) on, in the order the decoder gives them, whatever order the stream stores them
// in: the group's first frame is known from counting packets, and no frame before the group is decoded to
// learn it. This numbering is also the decoder's own where the timestamps are contradicted. A group's first
// pictures may be shown before its key frame's own (an open group: they need the group before it). A run
// from a key frame whose group is not known yet takes it as a closed one, and gives no picture until every
// packet sent before the key frame's picture came has given its own; where one gave none, the group is an
// open one, and a run from its key frame may not give it as reading through does (the decoder drops or
// conceals what needs the group before): it is read by a run from the key frame before it, which passes into
// it at its first frame. The stream's first group is learned from the start: the packets before its first
// picture and the pictures that need them give no picture there, and their frames are the last ones. A
// packet of a group that gives no picture (one the decoder refuses) leaves the group's last frame without
// one, so that no frame of another group moves.
struct TVemAVIReader::TState {
  static constexpr int kNoFrame = -2;  // in Order: reading through gives no picture for the frame

  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  // The decoder and the stream's parameters it opens with, to open it anew.
  const AVCodec* Decoder = nullptr;
  AVCodecParameters* Params = nullptr;
  int64_t MaxPixels = 0;
  bool Fresh = false;  // the decoder has had no packet since it was opened
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  AVFrame* Scaled = nullptr;  // the scaler's output, in a buffer laid out by FFmpeg
  SwsContext* Scaler = nullptr;
  // The demuxer's input while the file's index is set aside (null while the demuxer reads the file itself).
  AVIOContext* Input = nullptr;
  std::unique_ptr<TFileInput> File;
  bool IndexAside = false;
  int Stream = -1;

  std::vector<TPacket> Packets;  // in the demuxer's order
  std::vector<int> Order;        // the packet of each frame; -1 not known yet, kNoFrame none
  std::vector<int> ByIdentity;   // the packets, sorted by what the demuxer reports of them
  int Known = 0;                 // frames 0 .. Known - 1 have their packet
  bool Learned = false;          // the frames are numbered as the decoder gives them
  int Pictures = 0;              // frames that may have a picture: none of the frames after them has one
  bool FirstSeen = false;        // the first picture of reading through has come (numbered by packets)
  // Numbering by groups of pictures (see above).
  bool ByGroups = false;
  std::vector<int> Before;       // the shown packets before each packet
  int FirstGroup = -1;           // the key frame of the stream's first group with a picture; -1 not known
  int FirstOfGroup = 0;          // the frame of that group's first picture
  bool StartKnown = false;       // the stream's first group is known, and:
  int Dropped = 0;               // the shown packets of its start that give no picture (less the pictures
                                 // it gives that no packet stands for: MPEG-4's grey frame before a P-frame
                                 // that has no frame to refer to)
  bool AnyLeading = false;       // some group's pictures come before its key frame's
  bool ClaimsTrusted = true;     // no key frame flag of the file was contradicted by the decoder yet
  bool ClaimsFromIndex = false;  // the flags are those of AVI's index, not the demuxer's

  // The decoding run: where the decoder last started and what it has given since.
  bool Running = false;    // the decoder holds a run that may go on
  int Anchor = 0;          // the packet the run started at; 0 is the start of the stream
  bool AnchorSeen = true;  // the anchor's picture has come (the start needs none)
  int LastFrame = -1;      // the frame the run gave last
  int Next = -1;           // the packet the demuxer hands out next; -1 not known
  bool Pending = false;    // Packet holds packet Next, read and not yet decoded
  bool Draining = false;   // the demuxer is at its end and the decoder is being emptied
  int Current = -1;        // the frame in Frame; -1 none
  int Lead = 0;            // how many packets before the one wanted a seek goes
  int64_t Decoded = 0;     // packets handed to the decoder
  int Refusal = 0;         // the decoder's last refusal of a packet
  bool Given = false;      // the decoder has given a picture
  // The run's group of pictures: the key frame of the group of its last picture (-1 before the first), the
  // pictures of that group it gave before the key frame's, and the key frame whose count of those pictures
  // it settles: the packets sent until its picture came (the last one), and the count when it came.
  int Run = 0;
  int Scanned = -1;      // the last packet looked at for a key frame
  bool Numbered = true;  // its pictures have their frame (a run that passes into a later group: not yet)
  int Group = -1;
  int Leading = 0;
  int Settling = -1;
  int SettleLast = -1;
  int SettleLeading = 0;
  // A picture held while the count of its run's key frame is settled: the frame it is, -1 none.
  AVFrame* Held = nullptr;
  int HeldFrame = -1;

  ~TState() {
    Ff().sws_freeContext(Scaler);
    if (Scaled != nullptr && Scaled->buf[0] != nullptr) {
      TSpareScaled& spare = SpareScaled();
      std::lock_guard<std::mutex> lock(spare.Lock);
      std::swap(spare.Frame, Scaled);
    }
    Ff().av_frame_free(&Scaled);
    Ff().av_frame_free(&Held);
    Ff().av_frame_free(&Frame);
    Ff().av_packet_free(&Packet);
    Ff().avcodec_free_context(&Codec);
    Ff().avcodec_parameters_free(&Params);
    CloseFormat();
  }

  void CloseFormat() {
    Ff().avformat_close_input(&Format);
    if (Input != nullptr) {
      Ff().av_freep(&Input->buffer);
      Ff().avio_context_free(&Input);
    }
  }

  // Opens the demuxer on FileName. With the index set aside, the demuxer reads the file through an input that
  // says it cannot seek while the header is read: a demuxer then loads no index (AVI's idx1, wherever and
  // however often the file has one; the OpenDML index is turned off too) and indexes the packets itself as
  // it reads them. Once open, the input seeks again, and seeks go by the demuxer's own index.
  int OpenFormat(const std::string& FileName) {
    Format = Ff().avformat_alloc_context();
    if (Format == nullptr) return AVERROR(ENOMEM);
    Format->probesize = kVideoProbeBytes;
    Format->max_analyze_duration = 5 * AV_TIME_BASE;
    AVDictionary* options = nullptr;
    if (IndexAside) {
      try {
        if (File == nullptr) File = std::make_unique<TFileInput>(FileName);
      } catch (const Exception&) {
        Ff().avformat_close_input(&Format);
        return AVERROR(EIO);
      }
      File->Position = 0;
      auto* buffer = static_cast<uint8_t*>(Ff().av_malloc(kInputBufferSize));
      if (buffer != nullptr)
        Input = Ff().avio_alloc_context(buffer, kInputBufferSize, 0, File.get(), TFileInput::Read, nullptr,
                                        TFileInput::Seek);
      if (Input == nullptr) {
        Ff().av_free(buffer);
        Ff().avformat_close_input(&Format);
        return AVERROR(ENOMEM);
      }
      Input->seekable = 0;
      Format->pb = Input;
      Format->flags |= AVFMT_FLAG_CUSTOM_IO;
      Ff().av_dict_set(&options, "use_odml", "0", 0);
    }
    // On failure avformat_open_input frees the context and clears the pointer.
    const int r = Ff().avformat_open_input(&Format, FileName.c_str(), nullptr, &options);
    Ff().av_dict_free(&options);
    if (r < 0 || Input == nullptr) return r;
    Input->seekable = AVIO_SEEKABLE_NORMAL;
    for (unsigned i = 0; i < Format->nb_streams; ++i)
      if (Ff().avformat_index_get_entries_count(Format->streams[i]) > 0) return kIndexNotAside;
    return 0;
  }

  // The demuxer closed and opened again (with the stream information read again), at the first packet.
  int Reopen(const std::string& FileName) {
    CloseFormat();
    Running = false;
    Pending = false;
    Next = -1;
    int r = OpenFormat(FileName);
    if (r >= 0) r = Ff().avformat_find_stream_info(Format, nullptr);
    if (r >= 0 && Stream >= static_cast<int>(Format->nb_streams)) r = AVERROR_STREAM_NOT_FOUND;
    if (r >= 0) Next = 0;
    return r;
  }

  // The next packet of the stream with data into Packet: 0, AVERROR_EOF at the end, or an error.
  int ReadStreamPacket() {
    for (;;) {
      const int r = Ff().av_read_frame(Format, Packet);
      if (r < 0) return r;
      if (Packet->stream_index == Stream && Packet->size > 0) return 0;
      Ff().av_packet_unref(Packet);
    }
  }

  void DropPending() {
    if (Pending) Ff().av_packet_unref(Packet);
    Pending = false;
  }

  // The packets from where the demuxer stands to its end (a read error ends them as the end does); answers 0,
  // or the error when there is none.
  int ReadThrough(std::vector<TPacket>& Into) {
    DropPending();
    Next = -1;
    int r;
    while ((r = ReadStreamPacket()) >= 0) {
      if (Into.size() < INT_MAX / 2) Into.push_back(Describe(*Packet));
      Ff().av_packet_unref(Packet);
    }
    return Into.empty() && r != AVERROR_EOF ? r : 0;
  }

  void SortByIdentity() {
    ByIdentity.resize(Packets.size());
    for (size_t i = 0; i < Packets.size(); ++i) ByIdentity[i] = static_cast<int>(i);
    std::sort(ByIdentity.begin(), ByIdentity.end(), [&](int A, int B) {
      const TPacket &a = Packets[size_t(A)], &b = Packets[size_t(B)];
      return std::tie(a.Pos, a.Dts) < std::tie(b.Pos, b.Dts);
    });
  }

  // The ordinal of the packet that the demuxer reports as it reports Packet; -1 for none, or more than one.
  int Lookup(const AVPacket& Packet) const {
    const auto before = [&](int I, const AVPacket& P) {
      const TPacket& p = Packets[size_t(I)];
      return std::tie(p.Pos, p.Dts) < std::tie(P.pos, P.dts);
    };
    int found = -1;
    for (auto i = std::lower_bound(ByIdentity.begin(), ByIdentity.end(), Packet, before);
         i != ByIdentity.end() && Packets[size_t(*i)].Pos == Packet.pos &&
         Packets[size_t(*i)].Dts == Packet.dts;
         ++i) {
      if (!SamePacket(Packet, Packets[size_t(*i)])) continue;
      if (found >= 0) return -1;
      found = *i;
    }
    return found;
  }

  // The packets from the demuxer's index, where the file shows it right: AVI's idx1 (or its OpenDML index)
  // whose every entry agrees with the chunk it points to and that has an entry for every chunk of the stream
  // with data (the demuxer also indexes the chunks it has read so far when the file has no index, which then
  // lacks the others). The demuxer reports a packet at the place of its data, which lies a header after the
  // place of its chunk: the first packet, which the demuxer hands out next, tells how far. Answers whether
  // the index was taken.
  bool PacketsFromIndex(const std::string& FileName) {
    AVStream* stream = Format->streams[Stream];
    const int count = Ff().avformat_index_get_entries_count(stream);
    std::vector<TIndexEntry> entries;
    entries.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
      const AVIndexEntry* entry = Ff().avformat_index_get_entry(stream, i);
      if (entry == nullptr) break;
      entries.push_back({entry->pos, entry->timestamp, entry->size, (entry->flags & AVINDEX_KEYFRAME) != 0});
    }
    if (!CheckAviIndex(FileName, Stream, entries) || ReadStreamPacket() < 0) return false;
    const int64_t offset = Packet->pos - entries.front().Pos;
    Packets.clear();
    for (const TIndexEntry& entry : entries) {
      TPacket p;
      p.Pos = entry.Pos + offset;
      p.Dts = entry.Timestamp;
      p.KeyClaim = entry.Key;
      Packets.push_back(p);
    }
    Pending = true;
    Next = 0;
    if (!SamePacket(*Packet, Packets.front())) {
      DropPending();
      return false;
    }
    ClaimsFromIndex = true;
    SortByIdentity();
    return true;
  }

  // The stream's packets: from the index where the file shows it right, else read through, with an AVI
  // file's index set aside so that no seek ever follows it.
  int ReadPackets(const std::string& FileName) {
    if (std::strcmp(Format->iformat->name, "avi") == 0) {
      if (PacketsFromIndex(FileName)) return 0;
      IndexAside = true;
      const int r = Reopen(FileName);
      if (r < 0) return r;
    }
    Packets.clear();
    const int r = ReadThrough(Packets);
    SortByIdentity();
    return r;
  }

  // The key frame flags of AVI's index were contradicted: the demuxer opened again with the index set aside,
  // and the packets read through for the demuxer's flags, keeping what the decoder has told of them.
  int SetIndexAside(const std::string& FileName) {
    IndexAside = true;
    ClaimsFromIndex = false;
    ClaimsTrusted = true;
    std::vector<TPacket> packets;
    int r = Reopen(FileName);
    if (r >= 0) r = ReadThrough(packets);
    if (r < 0) return r;
    if (packets.size() != Packets.size()) return kStreamChanged;
    for (size_t i = 0; i < packets.size(); ++i) {
      packets[i].Frame = Packets[i].Frame;
      packets[i].Key = Packets[i].Key;
      packets[i].NoPicture = packets[i].NoPicture || Packets[i].NoPicture;
    }
    Packets = std::move(packets);
    SortByIdentity();
    ForgetGroups();
    return 0;
  }

  // Numbers the frames (see above); Reorders tells whether the decoder may hold a picture back for a later
  // one.
  void Number(bool Reorders) {
    std::vector<int> shown;
    for (size_t i = 0; i < Packets.size(); ++i)
      if (!Packets[i].NoPicture) shown.push_back(static_cast<int>(i));
    const bool timed = std::all_of(shown.begin(), shown.end(),
                                   [&](int I) { return Packets[size_t(I)].Pts != AV_NOPTS_VALUE; });
    if (timed)
      std::stable_sort(shown.begin(), shown.end(),
                       [&](int A, int B) { return Packets[size_t(A)].Pts < Packets[size_t(B)].Pts; });
    Order.assign(shown.size(), -1);
    Pictures = static_cast<int>(Order.size());
    Before.assign(Packets.size() + 1, 0);
    for (size_t i = 0; i < Packets.size(); ++i) Before[i + 1] = Before[i] + (Packets[i].NoPicture ? 0 : 1);
    if (!timed && Reorders) {
      ByGroups = true;
      return;
    }
    for (size_t f = 0; f < shown.size(); ++f) {
      Order[f] = shown[f];
      Packets[size_t(shown[f])].Frame = static_cast<int>(f);
    }
    Known = static_cast<int>(Order.size());
  }

  // The numbering becomes the decoder's own: by groups of pictures, or where those were contradicted too,
  // learned from the start of the stream.
  void Learn() {
    for (TPacket& p : Packets) p.Frame = -1;
    std::fill(Order.begin(), Order.end(), -1);
    Known = 0;
    if (ByGroups) {
      ByGroups = false;
      Learned = true;
    } else if (!Learned) {
      ByGroups = true;
      ForgetGroups();
    }
    Current = -1;
  }

  // Frames 0 .. Count - 1, numbered by their packets, are shown before the first picture that reading the
  // stream through gives: their packets give no picture, and their frames become the last ones.
  void CutBefore(int Count) {
    std::rotate(Order.begin(), Order.begin() + Count, Order.end());
    for (size_t f = 0; f < Order.size(); ++f) Packets[size_t(Order[f])].Frame = static_cast<int>(f);
    Pictures = static_cast<int>(Order.size()) - Count;
  }

  // What the runs learned of the groups of pictures, once a key frame is found not to be one (the groups
  // are others then), or before the frames are numbered by groups.
  void ForgetGroups() {
    if (!ByGroups) return;
    for (TPacket& p : Packets) {
      p.Leading = -1;
      p.OpenGroup = false;
    }
    FirstGroup = -1;
    StartKnown = false;
    AnyLeading = false;
    Pictures = static_cast<int>(Order.size());
  }

  // The first key frame after Ordinal; -1 where there is none.
  int KeyAfter(int Ordinal) const {
    for (size_t k = size_t(Ordinal) + 1; k < Packets.size(); ++k)
      if (IsKey(Packets[k])) return static_cast<int>(k);
    return -1;
  }

  // The last key frame after Floor and not after Ordinal; Floor where there is none.
  int KeyAtOrBefore(int Ordinal, int Floor) const {
    for (int k = Ordinal; k > Floor; --k)
      if (IsKey(Packets[size_t(k)])) return k;
    return Floor;
  }

  // The frame of the first picture of key frame Key's group (the stream's first group known); it may lie
  // past the last frame.
  int FirstFrameOf(int Key) const { return Key == FirstGroup ? FirstOfGroup : Before[size_t(Key)] - Dropped; }

  // The packets sent before the picture of the key frame being settled that have given none in this run
  // (those the decoder refused aside).
  int Outstanding() const {
    int count = 0;
    for (int t = Settling + 1; t <= SettleLast; ++t) {
      const TPacket& p = Packets[size_t(t)];
      if (p.Seen != Run && !p.NoPicture) ++count;
    }
    return count;
  }

  bool IsKey(const TPacket& P) const { return P.Key > 0 || (P.Key == 0 && P.KeyClaim && ClaimsTrusted); }

  // Whether a run from key frame Anchor gives the frames after the known ones as reading through does: every
  // packet before it has its frame (or none to give), and every known frame from the anchor's on is decoded
  // from a packet at or after it.
  bool Extends(int Anchor_) const {
    for (int i = 0; i < Anchor_; ++i)
      if (Packets[size_t(i)].Frame < 0 && !Packets[size_t(i)].NoPicture) return false;
    for (int f = Packets[size_t(Anchor_)].Frame; f < Known; ++f)
      if (Order[size_t(f)] < Anchor_) return false;
    return true;
  }

  // The packet to start at for frame Index: the last key frame before Below whose frame is known, not after
  // Index, and before the packet of frame Index (for a frame not known yet, one from which the run extends
  // the known ones); 0, the start, when there is none.
  int AnchorFor(int Index, int Below) const {
    if (ByGroups) return GroupAnchorFor(Index, Below);
    const bool known = Index < Known;
    const int last = known ? Order[size_t(Index)] : static_cast<int>(Packets.size()) - 1;
    for (int k = std::min(last, Below - 1); k > 0; --k) {
      const TPacket& p = Packets[size_t(k)];
      if (p.Frame >= 0 && p.Frame <= Index && IsKey(p) && (known || Extends(k))) return k;
    }
    return 0;
  }

  // By groups of pictures: the last key frame before Below, of the stream's first group or after it, whose
  // group holds frame Index (its first picture is not after it), where a run from the key frame gives its
  // group: one known to have no picture shown before the key frame's, or one not known yet while no group was
  // found to have such pictures (the run learns it before it gives a picture). Where the group is an open
  // one, any key frame before it (a run from there gives the group as it passes into it). 0, the start, when
  // there is none, or while the stream's first group is not known.
  int GroupAnchorFor(int Index, int Below) const {
    if (!StartKnown) return 0;
    // The last packet whose group may hold the frame: a later one has more shown packets before it.
    const auto after = std::upper_bound(Before.begin(), Before.end() - 1, Index + Dropped);
    const int last = static_cast<int>(after - Before.begin()) - 1;
    bool through = false;
    for (int k = std::min(last, Below - 1); k > 0 && k >= FirstGroup; --k) {
      const TPacket& p = Packets[size_t(k)];
      if (!IsKey(p)) continue;
      if (through) return k;
      if (FirstFrameOf(k) > Index) continue;
      if (!p.OpenGroup && (p.Leading == 0 || (p.Leading < 0 && !AnyLeading))) return k;
      through = true;
    }
    return 0;
  }

  // Whether the run in the decoder, decoded on, gives frame Index as reading through does.
  bool Serves(int Index) const {
    if (ByGroups) return Running && AnchorSeen && Numbered && Index > LastFrame;
    if (!Running || Index <= LastFrame) return false;
    if (Anchor == 0) return true;
    return Index < Known ? Order[size_t(Index)] >= Anchor : Extends(Anchor);
  }

  // Packet Next into Packet, read unless it is already: 0, AVERROR_EOF after the last one, or an error;
  // kStreamChanged where the demuxer hands out another packet than it did there before.
  int ReadNext() {
    if (Pending) return 0;
    if (Next < 0) return kStreamChanged;
    const int r = ReadStreamPacket();
    if (r < 0) return r == AVERROR_EOF && Next != static_cast<int>(Packets.size()) ? kStreamChanged : r;
    Pending = true;
    if (Next >= static_cast<int>(Packets.size()) || !SamePacket(*Packet, Packets[size_t(Next)])) {
      DropPending();
      return kStreamChanged;
    }
    return 0;
  }

  int SkipTo(int Ordinal) {
    while (Next < Ordinal) {
      const int r = ReadNext();
      if (r < 0) return r == AVERROR_EOF ? kStreamChanged : r;
      DropPending();
      ++Next;
    }
    return 0;
  }

  // Makes the demuxer hand out packet Ordinal next: where it does not already, a seek by the timestamp of
  // the packet Lead before it, and reading on until the demuxer hands out packet Ordinal as it did when the
  // file was opened (the packets just after a seek may come cut otherwise, or without their place); where
  // that fails, the file opened again and read from its first packet.
  int Position(int Ordinal, const std::string& FileName) {
    if (Next == Ordinal) return 0;
    DropPending();
    Next = -1;
    const TPacket& from = Packets[size_t(std::max(0, Ordinal - Lead))];
    const int64_t ts = from.Dts != AV_NOPTS_VALUE ? from.Dts : from.Pts;
    if (ts != AV_NOPTS_VALUE && Ff().av_seek_frame(Format, Stream, ts, AVSEEK_FLAG_BACKWARD) >= 0) {
      while (ReadStreamPacket() >= 0) {
        const int ordinal = Lookup(*Packet);
        if (ordinal == Ordinal) {
          Pending = true;
          Next = Ordinal;
          return 0;
        }
        Ff().av_packet_unref(Packet);
        if (ordinal > Ordinal) break;
      }
    }
    const int r = Reopen(FileName);
    return r < 0 ? r : SkipTo(Ordinal);
  }

  // The decoder opened (anew), one thread, bounded to MaxPixels.
  int OpenDecoder() {
    Ff().avcodec_free_context(&Codec);
    Codec = Ff().avcodec_alloc_context3(Decoder);
    if (Codec == nullptr) return AVERROR(ENOMEM);
    int r = Ff().avcodec_parameters_to_context(Codec, Params);
    if (r < 0) return r;
    Codec->max_pixels = MaxPixels;
    Codec->thread_count = 1;
    r = Ff().avcodec_open2(Codec, Decoder, nullptr);
    Fresh = r >= 0;
    return r;
  }

  // A new run from packet Anchor_ (0: the start of the stream). A run from the start has the decoder as
  // reading through has it, opened anew: what some decoders keep when emptied (the times of MPEG-4's
  // reference frames) decides over the pictures at the start of a stream that need frames it lacks. A run
  // from a key frame has it emptied (opening it anew costs more than decoding a few frames), and gives no
  // such picture.
  int Start(int Anchor_, const std::string& FileName) {
    if (Anchor_ == 0 ? !Fresh : Codec == nullptr) {
      const int r = OpenDecoder();
      if (r < 0) return r;
    } else if (!Fresh) {
      Ff().avcodec_flush_buffers(Codec);
    }
    Draining = false;
    Running = false;
    DropHeld();
    Anchor = Anchor_;
    const int r = Position(Anchor_, FileName);
    if (r < 0) return r;
    AnchorSeen = Anchor_ == 0;
    LastFrame = -1;
    ++Run;
    Scanned = Anchor_ == 0 ? -1 : Anchor_;
    Numbered = true;
    Group = -1;
    Leading = 0;
    Settling = -1;
    Running = true;
    return 0;
  }

  void DropHeld() {
    if (HeldFrame >= 0) Ff().av_frame_unref(Held);
    HeldFrame = -1;
  }

  // The next picture of the run into Frame: 0, AVERROR_EOF once the decoder has given its last one, or an
  // error. A packet the decoder refuses gives no picture, and decoding goes on with the next one, as reading
  // the stream through goes on.
  int Receive() {
    for (;;) {
      int r = Ff().avcodec_receive_frame(Codec, Frame);
      Given = Given || r == 0;
      if (r == 0 || r == AVERROR_EOF || r == AVERROR(ENOMEM)) return r;
      if (Draining) return AVERROR_EOF;
      r = ReadNext();
      if (r == AVERROR_EOF) {
        Draining = true;
        r = Ff().avcodec_send_packet(Codec, nullptr);
        if (r < 0 && r != AVERROR_EOF) return r;
        continue;
      }
      if (r < 0) return r;
      const int ordinal = Next;
      Packet->pts = ordinal;
      Packet->dts = AV_NOPTS_VALUE;
      r = Ff().avcodec_send_packet(Codec, Packet);
      DropPending();
      ++Next;
      ++Decoded;
      Fresh = false;
      if (r == AVERROR(ENOMEM)) return r;
      if (r < 0) {
        Packets[size_t(ordinal)].NoPicture = true;
        Refusal = r;
      }
    }
  }

  int Missing(int Index) const {
    const int packet = Order[size_t(Index)];
    return packet >= 0 && Packets[size_t(packet)].NoPicture ? kNoPicture : kFrameMissing;
  }

  // The run's anchor is no key frame.
  int Refute() {
    Running = false;
    DropHeld();
    TPacket& anchor = Packets[size_t(Anchor)];
    anchor.Key = -1;
    if (anchor.KeyClaim) ClaimsTrusted = false;
    ForgetGroups();
    return kPlanAgain;
  }

  // The decoder gave a frame out of the order the reader knew (or a picture that the numbering has no room
  // for).
  int Contradicted() {
    Running = false;
    DropHeld();
    if (Learned && Anchor == 0) return kUnknownPosition;
    Learn();
    return kPlanAgain;
  }

  // Decodes on until the run gives frame Index: 0 with its picture in Frame; kFrameMissing or kNoPicture
  // where the run goes past it; kPlanAgain; or an error.
  int RunTo(int Index) {
    if (ByGroups) return RunByGroups(Index);
    for (;;) {
      Current = -1;
      const int r = Receive();
      if (r < 0) {
        Running = false;
        if (r != AVERROR_EOF) return r;
        return AnchorSeen ? Missing(Index) : Refute();
      }
      const int64_t tag = Frame->pts;
      if (tag < 0 || tag >= static_cast<int64_t>(Packets.size())) {
        Running = false;
        return kUnknownPosition;
      }
      TPacket& packet = Packets[size_t(tag)];
      const bool key = Frame->key_frame != 0;
      // The first picture of reading through is frame 0: a key frame's, whatever packets are shown before
      // it. A first picture of another frame makes the numbering the decoder's.
      if (Anchor == 0 && LastFrame < 0 && !Learned && !FirstSeen) {
        FirstSeen = true;
        if (packet.Frame > 0) {
          if (!key) return Contradicted();
          CutBefore(packet.Frame);
        }
      }
      if (!AnchorSeen) {
        // Pictures shown before the anchor's and decoded after it need what lies before it: not this run's.
        if (tag != Anchor && packet.Frame >= 0 && packet.Frame < Packets[size_t(Anchor)].Frame) continue;
        if (tag != Anchor || !key) return Refute();
        AnchorSeen = true;
        LastFrame = packet.Frame - 1;
      }
      packet.Key = key ? 1 : -1;
      if (!key && packet.KeyClaim) ClaimsTrusted = false;
      if (packet.Frame < 0 && Learned && LastFrame + 1 == Known && Known < static_cast<int>(Order.size())) {
        packet.Frame = Known++;
        Order[size_t(packet.Frame)] = static_cast<int>(tag);
      }
      const int frame = packet.Frame;
      if (frame <= LastFrame || (Learned && frame != LastFrame + 1)) return Contradicted();
      LastFrame = frame;
      Current = frame;
      if (frame == Index) return 0;
      if (frame > Index) return Missing(Index);
    }
  }

  // Settles the count of the pictures shown before that of key frame Settling: the packets sent before its
  // picture came that gave none (the decoder gives none of what needs the group before) are shown before it
  // too, or lost to a run that starts at the key frame. In the start run the key frame is that of the
  // stream's first group, and those packets, with the packets before the group's first picture that gave
  // none, are the stream's start that gives no picture. A run from the key frame that took the count as none
  // was wrong where a packet gave no picture: its group is an open one, and the read is planned again.
  int Settle() {
    const int key = Settling;
    const int dropped = Outstanding();
    Settling = -1;
    TPacket& p = Packets[size_t(key)];
    if (Anchor == 0) {
      StartKnown = true;
      Dropped = Before[size_t(key)] - FirstOfGroup + dropped;
      Pictures = std::min(static_cast<int>(Order.size()) - Dropped, static_cast<int>(Order.size()));
      p.Leading = SettleLeading;
      p.OpenGroup = SettleLeading + dropped > 0;
      AnyLeading = AnyLeading || p.OpenGroup;
      return 0;
    }
    if (dropped == 0) {
      p.Leading = SettleLeading;
      p.OpenGroup = SettleLeading > 0;
      AnyLeading = AnyLeading || p.OpenGroup;
      return 0;
    }
    p.OpenGroup = true;
    AnyLeading = true;
    Running = false;
    DropHeld();
    return kPlanAgain;
  }

  // The run's next picture is the first it gives of key frame NewGroup's group: a picture whose frame is
  // known from counting packets. The frames before it that the run did not give have no picture where the
  // run is the start run (reading through); another run may have lost them.
  int EnterGroup(int NewGroup) {
    if (Settling >= 0) {
      const int r = Settle();
      if (r < 0) return r;
    }
    Group = NewGroup;
    Leading = 0;
    if (!StartKnown) {
      if (Anchor != 0) return Contradicted();
      FirstGroup = NewGroup;
      FirstOfGroup = LastFrame + 1;
      return 0;
    }
    if (NewGroup < FirstGroup) return 0;
    const int first = FirstFrameOf(NewGroup);
    if (!Numbered) {
      Numbered = true;
      LastFrame = first - 1;
      return 0;
    }
    if (LastFrame + 1 > first) return Contradicted();
    if (Anchor == 0)
      for (int f = LastFrame + 1; f < std::min(first, static_cast<int>(Order.size())); ++f)
        Order[size_t(f)] = kNoFrame;
    LastFrame = first - 1;
    return 0;
  }

  // The held picture into Frame, as frame HeldFrame.
  int DeliverHeld() {
    Ff().av_frame_unref(Frame);
    Ff().av_frame_move_ref(Frame, Held);
    Current = HeldFrame;
    HeldFrame = -1;
    return 0;
  }

  // RunTo for frames numbered by groups of pictures (see above). A frame the start run does not give has no
  // picture: kNoPicture; one that another run does not give, kFrameMissing.
  int RunByGroups(int Index) {
    for (;;) {
      Current = -1;
      const bool startKnown = StartKnown;
      int r = Receive();
      if (r < 0) {
        Running = false;
        if (r != AVERROR_EOF) {
          DropHeld();
          return r;
        }
        if (!AnchorSeen) return Refute();
        if (Settling >= 0 && (r = Settle()) < 0) return r;
        if (HeldFrame >= 0) return DeliverHeld();
        if (Index >= Pictures) return kCutOff;
        if (Anchor != 0) return kFrameMissing;
        for (int f = LastFrame + 1; f < Pictures; ++f) Order[size_t(f)] = kNoFrame;
        return kNoPicture;
      }
      const int64_t tag = Frame->pts;
      if (tag < 0 || tag >= static_cast<int64_t>(Packets.size())) {
        Running = false;
        DropHeld();
        return kUnknownPosition;
      }
      TPacket& packet = Packets[size_t(tag)];
      const bool key = Frame->key_frame != 0;
      packet.Seen = Run;
      if (!AnchorSeen) {
        // A run from a key frame: the pictures of its group shown before its own need the group before it,
        // and are counted, not given; its own comes next, as a key frame.
        if (tag > Anchor && KeyAtOrBefore(static_cast<int>(tag), Anchor) == Anchor) {
          ++Leading;
          continue;
        }
        if (tag != Anchor || !key) return Refute();
        AnchorSeen = true;
        packet.Key = 1;
        Group = Anchor;
        if (!StartKnown || Anchor < FirstGroup) return Contradicted();
        // A run that passes into a later group gives no frame before it; one for a frame of the key
        // frame's group numbers its pictures from the key frame's, once the count before it is settled.
        const int next = KeyAfter(Anchor);
        Numbered = !packet.OpenGroup && (next < 0 || Index < FirstFrameOf(next));
        if (Numbered) {
          LastFrame = FirstFrameOf(Anchor) + (packet.Leading >= 0 ? packet.Leading : Leading) - 1;
          if (packet.Leading < 0) {
            Settling = Anchor;
            SettleLast = Next - 1;
            SettleLeading = Leading;
          }
        }
      } else {
        // The packets up to Scanned have no key frame after Group: each is looked at once in a run.
        const int floor = std::max(Group, Scanned);
        const int found = tag > floor ? KeyAtOrBefore(static_cast<int>(tag), floor) : floor;
        const int group = found > floor ? found : Group;
        Scanned = std::max(Scanned, static_cast<int>(tag));
        if (group > Group) {
          const bool numbered = Numbered;
          const int last = LastFrame;
          if ((r = EnterGroup(group)) < 0) return r;
          if (HeldFrame >= 0 || (numbered && Index > last && Index <= LastFrame)) {
            // The picture is not numbered: the run ends here.
            Running = false;
            return HeldFrame >= 0 ? DeliverHeld() : Anchor == 0 ? kNoPicture : kFrameMissing;
          }
        }
        if (tag == Group) {
          if (!key) {
            // A key frame the decoder does not take as one: the groups are others.
            packet.Key = -1;
            if (packet.KeyClaim) ClaimsTrusted = false;
            Running = false;
            DropHeld();
            ForgetGroups();
            return kPlanAgain;
          }
          packet.Key = 1;
          if (Anchor == 0 && !StartKnown) {
            Settling = Group;
            SettleLast = Next - 1;
            SettleLeading = Leading;
          } else if (packet.Leading < 0) {
            packet.Leading = Leading;
            packet.OpenGroup = packet.OpenGroup || Leading > 0;
            AnyLeading = AnyLeading || Leading > 0;
          }
        } else if (Group >= 0 && Packets[size_t(Group)].Seen != Run) {
          ++Leading;
        }
      }
      if (!Numbered) continue;
      const int frame = ++LastFrame;
      if (frame >= static_cast<int>(Order.size())) {
        // Past the last frame (where the stream's start gives more pictures than packets).
        Running = false;
        DropHeld();
        return kFrameMissing;
      }
      if (Settling < 0 || Anchor == 0) {  // not a frame taken before its run's count is settled
        packet.Frame = frame;
        Order[size_t(frame)] = static_cast<int>(tag);
      }
      if (Settling >= 0 && Outstanding() == 0 && (r = Settle()) < 0) return r;
      if (HeldFrame >= 0) {
        if (Settling < 0) return DeliverHeld();
        continue;
      }
      const bool tentative = Settling >= 0 && Anchor != 0;
      Current = tentative ? -1 : frame;
      if (frame == Index) {
        if (!tentative) return 0;
        // Given only once the count is settled.
        Ff().av_frame_move_ref(Held, Frame);
        HeldFrame = frame;
        continue;
      }
      if (frame > Index) {
        // The frame is shown before the key frame's picture, which the run does not give.
        Running = false;
        return kFrameMissing;
      }
      // The stream's first group just learned: the frame may lie far ahead, or have no picture at all.
      if (!startKnown && StartKnown) {
        if (Index >= Pictures) return kCutOff;
        if (GroupAnchorFor(Index, INT_MAX) >= Next) return kPlanAgain;
      }
    }
  }

  // Continues the run where it serves frame Index and no better start lies ahead of it, else starts one at a
  // key frame before packet Below (0: at the start of the stream). Key frame flags of AVI's index that the
  // decoder contradicted are replaced by the demuxer's before a start.
  int Plan(int Index, const std::string& FileName, int Below) {
    if (Serves(Index) && AnchorFor(Index, Below) < Next) return 0;
    if (!ClaimsTrusted && ClaimsFromIndex) {
      const int r = SetIndexAside(FileName);
      if (r < 0) return r;
    }
    return Start(AnchorFor(Index, Below), FileName);
  }
};

TVemAVIReader::TVemAVIReader() = default;

TVemAVIReader::~TVemAVIReader() {
  Close();
}

void TVemAVIReader::Close() {
  TReaderWork work;
  F.reset();
  FFirstFrame = 0;
  FEndFrame = 0;
}

bool TVemAVIReader::IsOpen() const {
  return F != nullptr;
}

int64_t TVemAVIReader::GetPacketsDecoded() const {
  return F == nullptr ? 0 : F->Decoded;
}

int TVemAVIReader::Fail(const std::string& Reason) {
  Close();
  FLastError = "open AVI stream error: \"" + FFileName + "\": " + Reason;
  Log(AV_LOG_ERROR, FLastError);
  return -1;
}

bool TVemAVIReader::FailRead(int Index, const std::string& Reason) {
  FLastError =
      "read AVI frame error: frame " + std::to_string(Index) + " of \"" + FFileName + "\": " + Reason;
  Log(AV_LOG_ERROR, FLastError);
  return false;
}

int TVemAVIReader::Open(const std::string& FileName) {
  TReaderWork work;
  Close();
  FFileName = FileName;
  FLastError.clear();
  if (!Ff().Loaded) return Fail(Ff().Error);
  F = std::make_unique<TState>();
  TState& s = *F;

  int r = s.OpenFormat(FileName);
  if (r < 0) return Fail(AvError(r));
  r = Ff().avformat_find_stream_info(s.Format, nullptr);
  if (r < 0) return Fail(AvError(r));
  const AVCodec* decoder = nullptr;
  s.Stream = Ff().av_find_best_stream(s.Format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (s.Stream == AVERROR_DECODER_NOT_FOUND) return Fail("no decoder for the video stream");
  if (s.Stream < 0) return Fail("no video stream (" + AvError(s.Stream) + ")");
  AVStream* stream = s.Format->streams[s.Stream];
  const AVCodecParameters* par = stream->codecpar;
  if (!SizeAllowed(par->width, par->height, MaxPixels))
    return Fail("frame size " + std::to_string(par->width) + " x " + std::to_string(par->height) +
                " is outside the limits");

  s.Decoder = decoder;
  s.MaxPixels = MaxPixels;
  s.Params = Ff().avcodec_parameters_alloc();
  if (s.Params == nullptr) return Fail(AvError(AVERROR(ENOMEM)));
  r = Ff().avcodec_parameters_copy(s.Params, par);
  if (r >= 0) r = s.OpenDecoder();
  if (r < 0) return Fail(AvError(r));
  s.Packet = Ff().av_packet_alloc();
  s.Frame = Ff().av_frame_alloc();
  s.Held = Ff().av_frame_alloc();
  s.Scaled = Ff().av_frame_alloc();
  if (s.Packet == nullptr || s.Frame == nullptr || s.Held == nullptr || s.Scaled == nullptr)
    return Fail(AvError(AVERROR(ENOMEM)));

  // The frames are the packets the stream holds, whatever length a header declares: from the container's
  // index, or where it has none, by reading the stream through (which may open the file again: stream and
  // par are of the demuxer opened first).
  const bool reorders = s.Codec->has_b_frames > 0 || par->video_delay > 0;
  if ((r = s.ReadPackets(FileName)) < 0) return Fail(AvError(r));
  s.Number(reorders);
  if (s.Order.empty()) return Fail("the video stream holds no frame");
  r = DecodeFrame(0);
  // Where no packet gives a picture, the decoder's reason for refusing them.
  if (r < 0 && !s.Given && s.Refusal < 0)
    return Fail("no frame of the video stream decodes (" + AvError(s.Refusal) + ")");
  if (r < 0) return Fail("the first frame does not decode (" + AvError(r) + ")");
  if (!SizeAllowed(s.Frame->width, s.Frame->height, MaxPixels))
    return Fail("decoded frame outside the limits");
  FFirstFrame = 0;
  FEndFrame = static_cast<int>(s.Order.size());
  return 0;
}

int TVemAVIReader::DecodeFrame(int Index) {
  TState& s = *F;
  // The frame asked for again (the first one after Open, a picture painted twice) is still decoded.
  if (Index == s.Current) return 0;
  if (Index >= s.Pictures) return kCutOff;
  if (s.Order[size_t(Index)] == TState::kNoFrame) return kNoPicture;
  // A run from a key frame that misses the frame (a decoder may drop pictures it takes as not fully
  // decoded, where reading through gives them) is followed by one from a key frame before it, and in the end
  // by one from the start of the stream. One that finds other packets after its seek than the reader knows
  // is followed by one whose seek goes further back (for this read and the later ones), down to the start.
  int below = INT_MAX;
  int r = kPlanAgain;
  for (int plan = 0; r == kPlanAgain && plan < 2 * kPlansFromKeyFrames; ++plan) {
    r = s.Plan(Index, FFileName, plan < kPlansFromKeyFrames ? below : 0);
    if (r >= 0) r = s.RunTo(Index);
    if (r == kStreamChanged && s.Anchor != 0 && s.Lead < s.Anchor) {
      s.Lead = std::max(1, 2 * s.Lead);
      --plan;
      r = kPlanAgain;
    } else if ((r == kFrameMissing || r == kStreamChanged) && s.Anchor != 0) {
      below = s.Anchor;
      r = kPlanAgain;
    }
  }
  return r;
}

bool TVemAVIReader::Convert(TVideoFrame& Out) {
  TState& s = *F;
  const AVFrame* frame = s.Frame;
  if (!SizeAllowed(frame->width, frame->height, MaxPixels)) return false;
  bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat format = PlainFormat(static_cast<AVPixelFormat>(frame->format), fullRange);
  s.Scaler = Ff().sws_getCachedContext(s.Scaler, frame->width, frame->height, format, frame->width,
                                       frame->height, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
  if (s.Scaler == nullptr) return false;
  const int colorspace = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame->colorspace;
  Ff().sws_setColorspaceDetails(s.Scaler, Ff().sws_getCoefficients(colorspace), fullRange ? 1 : 0,
                                Ff().sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  // The scaler writes whole blocks of pixels, past the end of a row and of the last row when the width is
  // not a multiple of its block: it writes into a frame buffer laid out and padded by FFmpeg's own rules,
  // and the rows are copied out of it.
  const auto fits = [&](const AVFrame* Scaled) {
    return Scaled != nullptr && Scaled->buf[0] != nullptr && Scaled->width == frame->width &&
           Scaled->height == frame->height;
  };
  if (!fits(s.Scaled)) {
    TSpareScaled& spare = SpareScaled();
    std::lock_guard<std::mutex> lock(spare.Lock);
    if (fits(spare.Frame)) std::swap(spare.Frame, s.Scaled);
  }
  AVFrame* scaled = s.Scaled;
  if (!fits(scaled)) {
    Ff().av_frame_unref(scaled);
    scaled->format = AV_PIX_FMT_BGR24;
    scaled->width = frame->width;
    scaled->height = frame->height;
    if (Ff().av_frame_get_buffer(scaled, 0) < 0) return false;
  }
  if (Ff().sws_scale(s.Scaler, frame->data, frame->linesize, 0, frame->height, scaled->data,
                     scaled->linesize) != frame->height)
    return false;
  // The rows are appended to the caller's picture where it holds room for them (a frame read again and
  // again), else to a new vector reserved for them: no pass that clears the picture before the copy, and no
  // new memory for a picture of the same size.
  const size_t rowBytes = static_cast<size_t>(frame->width) * 3;
  const size_t bytes = rowBytes * static_cast<size_t>(frame->height);
  std::vector<uint8_t> fresh;
  const bool reuse = Out.Bgr.capacity() >= bytes;
  if (!reuse) fresh.reserve(bytes);
  std::vector<uint8_t>& bgr = reuse ? Out.Bgr : fresh;
  bgr.clear();
  for (int y = 0; y < frame->height; ++y) {
    const uint8_t* row = scaled->data[0] + static_cast<ptrdiff_t>(y) * scaled->linesize[0];
    bgr.insert(bgr.end(), row, row + rowBytes);
  }
  if (!reuse) Out.Bgr = std::move(fresh);
  Out.Width = frame->width;
  Out.Height = frame->height;
  return true;
}

bool TVemAVIReader::ReadFrame(int Index, TVideoFrame& Frame) {
  TReaderWork work;
  if (F == nullptr) return FailRead(Index, "no video is open");
  if (Index < FFirstFrame || Index >= FEndFrame) return FailRead(Index, "outside the frames of the video");
  const int r = DecodeFrame(Index - FFirstFrame);
  if (r < 0) return FailRead(Index, AvError(r));
  if (!Convert(Frame)) return FailRead(Index, "the frame cannot be converted to 24-bit colour");
  return true;
}

bool TVemAVIReader::ReadFrame(int Index, TBitmap& Bitmap) {
  TVideoFrame frame;
  if (!ReadFrame(Index, frame)) return false;
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(frame.Width, frame.Height);
  const size_t stride = static_cast<size_t>(frame.Width) * 3;
  for (int y = 0; y < frame.Height; ++y)
    std::memcpy(Bitmap.GetScanLine(y), frame.Bgr.data() + stride * static_cast<size_t>(y), stride);
  return true;
}
