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
#include <cmath>
#include <cstring>
#include <mutex>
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
  decltype(&::av_rescale_q) av_rescale_q = nullptr;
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
  resolve(f.av_rescale_q, "av_rescale_q");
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

// Decoding forward past this many frames is slower than a seek to the key frame before the target.
constexpr int kForwardDecodeLimit = 32;
// Our own failure codes beside FFmpeg's (which are negative errno values and tags).
constexpr int kUnknownPosition = -0x7000001;
constexpr int kFrameMissing = -0x7000002;
constexpr int kBeforeFirst = -2;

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
  if (Code == kUnknownPosition) return "the decoder gives no position for the frame";
  if (Code == kFrameMissing) return "the stream holds no such frame";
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

// What the chunks of an AVI file say of the demuxer's index of one stream.
struct TAviIndexCheck {
  // Each entry of the index is a chunk of the stream, at its position, of its size, stamped with its place
  // among the stream's chunks in the movie lists, and every chunk of the stream with data has its entry.
  bool Agrees = false;
  int64_t Idx1At = -1;  // where the file's own index chunk (idx1) starts; -1 when it has none
};

// One entry of the demuxer's index, as the check compares it.
struct TIndexEntry {
  int64_t Pos;
  int64_t Timestamp;
  int64_t Size;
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
// frame) and seeks by the index. An entry that is not where its chunk is, of another size, stamped otherwise,
// or missing for a chunk with data (the demuxer leaves out entries it finds impossible, and entries of size
// 0) makes the index disagree; so does a chunk that runs past its list or the file.
TAviIndexCheck CheckAviIndex(const std::string& FileName, int Stream,
                             const std::vector<TIndexEntry>& Entries) {
  TAviIndexCheck check;
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyNone);
  } catch (const Exception&) {
    return check;
  }
  const int64_t fileSize = file->GetSize();
  if (fileSize <= 0 || Stream < 0 || Stream > 99) return check;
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
  // The top-level segments, RIFF 'AVI ' and then RIFF 'AVIX' ones, for their movie lists and the index.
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
      else if (at == 0 && std::memcmp(header, "idx1", 4) == 0)
        check.Idx1At = static_cast<int64_t>(child);
      child += 8 + size + (size & 1);
    }
    at = riffEnd + (riffSize & 1);
  }
  if (!whole || movies.empty() || Entries.empty()) return check;
  for (const auto& [from, to] : movies)
    if (!walkMovie(from, to)) return check;
  check.Agrees = next == Entries.size();
  return check;
}

// The file a demuxer reads when the index is not to be used: the id of the file's idx1 chunk reads as
// "JUNK", so that the demuxer finds no index, reads the movie lists in file order and indexes their chunks
// itself as it reads them.
struct TMaskedFile {
  std::unique_ptr<TFileStream> File;
  int64_t Size = 0;
  int64_t Position = 0;
  int64_t MaskAt = -1;  // where the 4 bytes to hide start; -1 none

  static int Read(void* Opaque, uint8_t* Buffer, int Size) {
    TMaskedFile& f = *static_cast<TMaskedFile*>(Opaque);
    if (Size <= 0) return 0;
    const int64_t n = ReadFileAt(f.File->GetHandle(), f.Position, Buffer, Size);
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR_EOF;
    static const uint8_t kJunk[4] = {'J', 'U', 'N', 'K'};
    if (f.MaskAt >= 0) {
      for (int64_t i = std::max(f.MaskAt, f.Position); i < f.MaskAt + 4 && i < f.Position + n; ++i)
        Buffer[i - f.Position] = kJunk[i - f.MaskAt];
    }
    f.Position += n;
    return static_cast<int>(n);
  }

  static int64_t Seek(void* Opaque, int64_t Offset, int Whence) {
    TMaskedFile& f = *static_cast<TMaskedFile*>(Opaque);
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

constexpr int kMaskedBufferSize = 32768;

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

// FFmpeg's objects of one open file, freed in the reverse order of their making.
struct TVemAVIReader::TState {
  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  AVFrame* Scaled = nullptr;  // the scaler's output, in a buffer laid out by FFmpeg
  SwsContext* Scaler = nullptr;
  // Where the demuxer reads from when the file's index is not trusted (null while it reads the file itself).
  AVIOContext* Input = nullptr;
  std::unique_ptr<TMaskedFile> Masked;
  int Stream = -1;
  int64_t StartTs = 0;               // where a seek to the start goes, in the stream's time base
  int64_t FirstTs = AV_NOPTS_VALUE;  // timestamp of the first decoded frame
  int64_t Duration = 1;              // of one frame, in the stream's time base
  // The stored frames' timestamps, ascending and as the packets carry them: frame i is the one stamped
  // Times[i], whatever gaps lie between. Empty when a packet carries none; frames are then Duration apart.
  std::vector<int64_t> Times;
  int NextIndex = -1;     // index of the next frame the decoder gives; -1 unknown
  int Current = -1;       // index of the decoded frame in Frame; -1 none
  bool Draining = false;  // the demuxer is at its end and the decoder is being emptied

  ~TState() {
    Ff().sws_freeContext(Scaler);
    if (Scaled != nullptr && Scaled->buf[0] != nullptr) {
      TSpareScaled& spare = SpareScaled();
      std::lock_guard<std::mutex> lock(spare.Lock);
      std::swap(spare.Frame, Scaled);
    }
    Ff().av_frame_free(&Scaled);
    Ff().av_frame_free(&Frame);
    Ff().av_packet_free(&Packet);
    Ff().avcodec_free_context(&Codec);
    CloseFormat();
  }

  void CloseFormat() {
    Ff().avformat_close_input(&Format);
    if (Input != nullptr) {
      Ff().av_freep(&Input->buffer);
      Ff().avio_context_free(&Input);
    }
  }

  // Opens the demuxer on FileName; with Masked set, on the file with its index hidden, and with the OpenDML
  // index ignored too.
  int OpenFormat(const std::string& FileName) {
    Format = Ff().avformat_alloc_context();
    if (Format == nullptr) return AVERROR(ENOMEM);
    Format->probesize = kVideoProbeBytes;
    Format->max_analyze_duration = 5 * AV_TIME_BASE;
    AVDictionary* options = nullptr;
    if (Masked != nullptr) {
      Masked->Position = 0;
      auto* buffer = static_cast<uint8_t*>(Ff().av_malloc(kMaskedBufferSize));
      if (buffer != nullptr)
        Input = Ff().avio_alloc_context(buffer, kMaskedBufferSize, 0, Masked.get(), TMaskedFile::Read,
                                        nullptr, TMaskedFile::Seek);
      if (Input == nullptr) {
        Ff().av_free(buffer);
        Ff().avformat_close_input(&Format);
        return AVERROR(ENOMEM);
      }
      Format->pb = Input;
      Format->flags |= AVFMT_FLAG_CUSTOM_IO;
      Ff().av_dict_set(&options, "use_odml", "0", 0);
    }
    // On failure avformat_open_input frees the context and clears the pointer.
    const int r = Ff().avformat_open_input(&Format, FileName.c_str(), nullptr, &options);
    Ff().av_dict_free(&options);
    return r;
  }

  // The demuxer closed and opened again (with the stream information read again): after a failed seek, or
  // with the index hidden.
  int Reopen(const std::string& FileName) {
    CloseFormat();
    int r = OpenFormat(FileName);
    if (r >= 0) r = Ff().avformat_find_stream_info(Format, nullptr);
    if (r >= 0 && (Stream >= static_cast<int>(Format->nb_streams))) r = AVERROR_STREAM_NOT_FOUND;
    return r;
  }

  // The next frame from the decoder into Frame: 0, AVERROR_EOF at the end, or an error.
  int DecodeNext() {
    for (;;) {
      int r = Ff().avcodec_receive_frame(Codec, Frame);
      if (r != AVERROR(EAGAIN)) return r;
      if (Draining) return AVERROR_EOF;
      r = Ff().av_read_frame(Format, Packet);
      if (r < 0) {
        Draining = true;
        r = Ff().avcodec_send_packet(Codec, nullptr);
        if (r < 0 && r != AVERROR_EOF) return r;
        continue;
      }
      if (Packet->stream_index != Stream) {
        Ff().av_packet_unref(Packet);
        continue;
      }
      r = Ff().avcodec_send_packet(Codec, Packet);
      Ff().av_packet_unref(Packet);
      if (r < 0) return r;
    }
  }

  // Index of the frame just decoded: from its timestamp when it has one, else counted on from the last
  // known index; -1 when neither is known, kBeforeFirst for a frame stamped before the first one.
  int IndexOfFrame() const {
    const int64_t ts = Frame->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE && FirstTs != AV_NOPTS_VALUE) {
      // The decoder's timestamps may be shifted from the packets' (a start offset, a reorder delay): the
      // first frame's tells by how much.
      const double stored = static_cast<double>(ts) - static_cast<double>(FirstTs) +
                            (Times.empty() ? 0.0 : static_cast<double>(Times.front()));
      if (Times.empty()) {
        const double steps = stored / static_cast<double>(Duration);
        if (std::isfinite(steps) && steps > -1e9 && steps < 1e9) {
          const double index = std::nearbyint(steps);
          return index < 0 ? kBeforeFirst : static_cast<int>(index);
        }
      } else if (std::isfinite(stored)) {
        const double half = static_cast<double>(Duration) / 2;
        if (stored < static_cast<double>(Times.front()) - half) return kBeforeFirst;
        if (stored > static_cast<double>(Times.back()) + half) return static_cast<int>(Times.size());
        // The stored frame nearest to the timestamp.
        const auto next =
            std::lower_bound(Times.begin(), Times.end(), stored,
                             [](int64_t Time, double Value) { return static_cast<double>(Time) < Value; });
        auto nearest = next;
        if (next == Times.end() || (next != Times.begin() && stored - static_cast<double>(*(next - 1)) <
                                                                 static_cast<double>(*next) - stored))
          nearest = next - 1;
        return static_cast<int>(nearest - Times.begin());
      }
    }
    return NextIndex;
  }

  // The decoder's timestamp of frame Index, as a double (the file decides how far it lies).
  double TimeOfFrame(int Index) const {
    if (Times.empty())
      return static_cast<double>(FirstTs) + static_cast<double>(Index) * static_cast<double>(Duration);
    return static_cast<double>(FirstTs) + static_cast<double>(Times[static_cast<size_t>(Index)]) -
           static_cast<double>(Times.front());
  }

  // The stored frames' timestamps from the container's index, where the file shows it right: AVI's idx1 (or
  // its OpenDML index) whose every entry agrees with the chunk it points to and that has an entry for every
  // chunk of the stream with data (the demuxer also indexes the chunks it has read so far when the file has
  // no index, which then lacks the others). Where the index is not right, the demuxer is opened again on the
  // file with its index hidden, so that it never seeks by it: it then reads the chunks in file order and
  // indexes them itself. Taken tells whether Times holds the index's timestamps; answers 0, or the error of
  // opening the file again.
  int TimesFromIndex(const std::string& FileName, bool& Taken) {
    Taken = false;
    if (std::strcmp(Format->iformat->name, "avi") != 0) return 0;
    AVStream* stream = Format->streams[Stream];
    const int count = Ff().avformat_index_get_entries_count(stream);
    std::vector<TIndexEntry> entries;
    entries.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
      const AVIndexEntry* entry = Ff().avformat_index_get_entry(stream, i);
      if (entry == nullptr) break;
      entries.push_back({entry->pos, entry->timestamp, entry->size});
    }
    const TAviIndexCheck check = CheckAviIndex(FileName, Stream, entries);
    if (check.Agrees) {
      Times.clear();
      for (const TIndexEntry& entry : entries) Times.push_back(entry.Timestamp);
      Taken = true;
      return 0;
    }
    try {
      Masked = std::make_unique<TMaskedFile>();
      Masked->File = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyNone);
      Masked->Size = Masked->File->GetSize();
      Masked->MaskAt = check.Idx1At;
    } catch (const Exception&) {
      return AVERROR(EIO);
    }
    return Reopen(FileName);
  }

  void Flush() {
    Ff().avcodec_flush_buffers(Codec);
    Draining = false;
    NextIndex = -1;
  }

  // Back to the first packet: a seek, or when the demuxer cannot seek, the file opened again.
  int Rewind(const std::string& FileName) {
    Flush();
    int r = Ff().av_seek_frame(Format, Stream, StartTs, AVSEEK_FLAG_BACKWARD);
    if (r < 0 && (r = Reopen(FileName)) < 0) return r;
    NextIndex = 0;
    return 0;
  }

  // To the key frame at or before frame Index (by its timestamp); false when the demuxer cannot.
  bool SeekNear(int Index) {
    if (FirstTs == AV_NOPTS_VALUE) return false;
    const double target = TimeOfFrame(Index);
    if (!(target > -9e18 && target < 9e18)) return false;
    Flush();
    return Ff().av_seek_frame(Format, Stream, static_cast<int64_t>(target), AVSEEK_FLAG_BACKWARD) >= 0;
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

  s.Codec = Ff().avcodec_alloc_context3(decoder);
  if (s.Codec == nullptr) return Fail(AvError(AVERROR(ENOMEM)));
  r = Ff().avcodec_parameters_to_context(s.Codec, par);
  if (r < 0) return Fail(AvError(r));
  s.Codec->max_pixels = MaxPixels;
  s.Codec->thread_count = 1;
  r = Ff().avcodec_open2(s.Codec, decoder, nullptr);
  if (r < 0) return Fail(AvError(r));
  s.Packet = Ff().av_packet_alloc();
  s.Frame = Ff().av_frame_alloc();
  s.Scaled = Ff().av_frame_alloc();
  if (s.Packet == nullptr || s.Frame == nullptr || s.Scaled == nullptr) return Fail(AvError(AVERROR(ENOMEM)));

  AVRational rate = stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0 && stream->time_base.num > 0 && stream->time_base.den > 0)
    s.Duration = Ff().av_rescale_q(1, av_inv_q(rate), stream->time_base);
  if (s.Duration < 1) s.Duration = 1;
  s.StartTs = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;

  // The frames are the packets the stream holds, whatever length a header declares: counted from the
  // container's index, or where it has none, by reading the stream through.
  int64_t packets = 0;
  bool indexed = false;
  if ((r = s.TimesFromIndex(FileName, indexed)) < 0) return Fail(AvError(r));
  if (indexed) {
    packets = static_cast<int64_t>(s.Times.size());
  } else {
    // The presentation timestamps where every packet has one, else the decoding timestamps (AVI's).
    std::vector<int64_t> pts, dts;
    bool allPts = true, allDts = true;
    while ((r = Ff().av_read_frame(s.Format, s.Packet)) >= 0) {
      if (s.Packet->stream_index == s.Stream && packets < INT_MAX - 1) {
        ++packets;
        allPts = allPts && s.Packet->pts != AV_NOPTS_VALUE;
        allDts = allDts && s.Packet->dts != AV_NOPTS_VALUE;
        if (allPts) pts.push_back(s.Packet->pts);
        if (allDts) dts.push_back(s.Packet->dts);
      }
      Ff().av_packet_unref(s.Packet);
    }
    if (r != AVERROR_EOF && packets == 0) return Fail(AvError(r));
    if (packets == 0) return Fail("the video stream holds no frame");
    if (allPts || allDts) {
      // Packets come in decoding order; frames are counted in the order they are shown.
      s.Times = std::move(allPts ? pts : dts);
      std::sort(s.Times.begin(), s.Times.end());
      s.Times.erase(std::unique(s.Times.begin(), s.Times.end()), s.Times.end());
      packets = static_cast<int64_t>(s.Times.size());
    }
  }

  // The demuxer hands out the packets the stream information was read from before it reads on, so after
  // counting from the index it is still at the first packet.
  if (!indexed && (r = s.Rewind(FileName)) < 0) return Fail(AvError(r));
  r = s.DecodeNext();
  if (r < 0) return Fail("the first frame does not decode (" + AvError(r) + ")");
  if (!SizeAllowed(s.Frame->width, s.Frame->height, MaxPixels))
    return Fail("decoded frame outside the limits");
  s.FirstTs = s.Frame->best_effort_timestamp;
  s.NextIndex = 1;
  s.Current = 0;
  FFirstFrame = 0;
  FEndFrame = static_cast<int>(packets);
  return 0;
}

int TVemAVIReader::DecodeFrame(int Index) {
  TState& s = *F;
  // The frame asked for again (the first one after Open, a picture painted twice) is still decoded.
  if (Index == s.Current) return 0;
  s.Current = -1;
  bool fromStart = false;
  bool landing = false;  // the next frame decoded is the first one after a seek
  int back = 0;          // how many frames before the one asked for the last seek went back
  auto rewind = [&]() {
    fromStart = true;
    landing = false;
    return s.Rewind(FFileName);
  };
  // To the key frame the index names at or before frame Target; to the start for none after it.
  auto seek = [&](int Target) {
    if (Target > 0 && s.SeekNear(Target)) {
      landing = true;
      return 0;
    }
    return rewind();
  };
  int r = 0;
  if (s.NextIndex < 0 || Index < s.NextIndex || Index - s.NextIndex > kForwardDecodeLimit) {
    if ((r = seek(Index)) < 0) return r;
  }
  for (;;) {
    r = s.DecodeNext();
    if (r < 0) {
      s.NextIndex = -1;
      if (fromStart) return r;
      if ((r = rewind()) < 0) return r;
      continue;
    }
    const int index = s.IndexOfFrame();
    if (landing) {
      landing = false;
      // An index may flag any frame as a key frame (the demuxer's own index of a file without one flags every
      // frame): a seek that lands on a frame the decoder does not take as one, or past the frame asked for,
      // goes further back, twice as far each time, until the start.
      if (index < 0 || index > Index || s.Frame->key_frame == 0) {
        back = back == 0 ? 1 : std::min(back, INT_MAX / 4) * 2;
        if ((r = seek((index >= 0 ? std::min(index, Index) : 0) - back)) < 0) return r;
        continue;
      }
    }
    s.NextIndex = index >= 0 ? index + 1 : -1;
    if (index == Index) {
      s.Current = Index;
      return 0;
    }
    if (index == kBeforeFirst || (index >= 0 && index < Index)) continue;
    // Past the frame, or lost: once more from the start, where counting is sure.
    if (fromStart) return index < 0 ? kUnknownPosition : kFrameMissing;
    if ((r = rewind()) < 0) return r;
  }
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
