#include "VemAVIReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "Classes.h"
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
  decltype(&::av_find_best_stream) av_find_best_stream = nullptr;
  decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
  decltype(&::av_frame_free) av_frame_free = nullptr;
  decltype(&::av_frame_get_buffer) av_frame_get_buffer = nullptr;
  decltype(&::av_frame_unref) av_frame_unref = nullptr;
  decltype(&::av_log_default_callback) av_log_default_callback = nullptr;
  decltype(&::av_log_format_line2) av_log_format_line2 = nullptr;
  decltype(&::av_log_set_callback) av_log_set_callback = nullptr;
  decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
  decltype(&::av_packet_free) av_packet_free = nullptr;
  decltype(&::av_packet_unref) av_packet_unref = nullptr;
  decltype(&::av_read_frame) av_read_frame = nullptr;
  decltype(&::av_rescale_q) av_rescale_q = nullptr;
  decltype(&::av_seek_frame) av_seek_frame = nullptr;
  decltype(&::av_strerror) av_strerror = nullptr;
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
  resolve(f.av_find_best_stream, "av_find_best_stream");
  resolve(f.av_frame_alloc, "av_frame_alloc");
  resolve(f.av_frame_free, "av_frame_free");
  resolve(f.av_frame_get_buffer, "av_frame_get_buffer");
  resolve(f.av_frame_unref, "av_frame_unref");
  resolve(f.av_log_default_callback, "av_log_default_callback");
  resolve(f.av_log_format_line2, "av_log_format_line2");
  resolve(f.av_log_set_callback, "av_log_set_callback");
  resolve(f.av_packet_alloc, "av_packet_alloc");
  resolve(f.av_packet_free, "av_packet_free");
  resolve(f.av_packet_unref, "av_packet_unref");
  resolve(f.av_read_frame, "av_read_frame");
  resolve(f.av_rescale_q, "av_rescale_q");
  resolve(f.av_seek_frame, "av_seek_frame");
  resolve(f.av_strerror, "av_strerror");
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

// Whether an entry of an AVI file's own index (idx1) points outside the movie list ('movi'), or at a chunk
// that would run past its end: the demuxer's index does not tell, since the demuxer leaves out an entry whose
// size it finds impossible, so that its frame looks dropped, and keeps one that points outside the movie.
// False when the file has no such index or its top-level chunks cannot be walked to it.
bool AviIndexHasEntryOutsideMovie(const std::string& FileName) {
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyNone);
  } catch (const Exception&) {
    return false;
  }
  // The bytes read at At, fewer than Size at the end of the file.
  const auto read = [&](uint64_t At, uint8_t* Into, size_t Size) -> size_t {
    if (At > static_cast<uint64_t>(INT64_MAX) - Size) return 0;
    file->SetPosition(static_cast<int64_t>(At));
    return static_cast<size_t>(file->Read(Into, static_cast<int64_t>(Size)));
  };
  uint8_t header[12];
  if (read(0, header, sizeof header) != sizeof header || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "AVI ", 4) != 0)
    return false;
  const uint64_t riffEnd = 8 + uint64_t{ReadLe32(header + 4)};
  uint64_t moviId = 0, moviEnd = 0, indexAt = 0, indexSize = 0;
  // Each top-level chunk: its id, its size, and for a list its type; the next one after its (even) end.
  for (uint64_t at = 12; at + 8 <= riffEnd && (moviEnd == 0 || indexAt == 0);) {
    uint8_t chunk[12];
    if (read(at, chunk, sizeof chunk) != sizeof chunk) return false;
    const uint64_t size = ReadLe32(chunk + 4);
    if (std::memcmp(chunk, "LIST", 4) == 0 && std::memcmp(chunk + 8, "movi", 4) == 0) {
      moviId = at + 8;
      moviEnd = at + 8 + size;
    } else if (std::memcmp(chunk, "idx1", 4) == 0) {
      indexAt = at + 8;
      indexSize = size;
    }
    at += 8 + size + (size & 1);
  }
  if (moviEnd == 0 || indexAt == 0) return false;
  // Entry offsets count from the list's 'movi' id, or (some writers) from the start of the file; the first
  // entry tells which. A cut index is checked as far as it goes.
  uint64_t base = moviId;
  std::vector<uint8_t> block(16 * 4096);
  for (uint64_t first = 0, entries = indexSize / 16; first < entries; first += 4096) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(4096, entries - first));
    const size_t got = read(indexAt + 16 * first, block.data(), 16 * count) / 16;
    for (size_t i = 0; i < got; ++i) {
      const uint8_t* entry = block.data() + 16 * i;
      const uint64_t offset = ReadLe32(entry + 8);
      const uint64_t size = ReadLe32(entry + 12);
      if (first + i == 0 && offset > moviId) base = 0;
      const uint64_t at = base + offset;
      if (at < moviId + 4 || at + 8 + size > moviEnd) return true;
    }
    if (got < count) break;
  }
  return false;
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
    Ff().av_frame_free(&Scaled);
    Ff().av_frame_free(&Frame);
    Ff().av_packet_free(&Packet);
    Ff().avcodec_free_context(&Codec);
    Ff().avformat_close_input(&Format);
  }

  int OpenFormat(const std::string& FileName) {
    Format = Ff().avformat_alloc_context();
    if (Format == nullptr) return AVERROR(ENOMEM);
    Format->probesize = kVideoProbeBytes;
    Format->max_analyze_duration = 5 * AV_TIME_BASE;
    // On failure avformat_open_input frees the context and clears the pointer.
    return Ff().avformat_open_input(&Format, FileName.c_str(), nullptr, nullptr);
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

  // The stored frames' timestamps from the container's index where it lists every stored frame: AVI's
  // idx1 (or its OpenDML index). The demuxer also indexes the chunks it has read so far when the file has
  // no index, so the index is taken only when its last entry is the stream's last packet. An index with an
  // entry that cannot be right is not taken either: the demuxer drops such an entry, and its frame would
  // look dropped. False, leaving Times empty, when there is no such index; Moved tells whether the demuxer
  // left its position.
  bool TimesFromIndex(const std::string& FileName, bool& Moved) {
    Moved = false;
    if (std::strcmp(Format->iformat->name, "avi") != 0) return false;
    if (AviIndexHasEntryOutsideMovie(FileName)) return false;
    AVStream* stream = Format->streams[Stream];
    const int entries = Ff().avformat_index_get_entries_count(stream);
    if (entries <= 0 || entries > INT_MAX - 1) return false;
    std::vector<int64_t> times;
    times.reserve(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
      const AVIndexEntry* entry = Ff().avformat_index_get_entry(stream, i);
      if (entry == nullptr) return false;
      // An empty chunk (a dropped frame) is no frame.
      if (entry->size > 0 && (entry->flags & AVINDEX_DISCARD_FRAME) == 0) times.push_back(entry->timestamp);
    }
    if (times.empty()) return false;
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    Moved = true;
    if (Ff().av_seek_frame(Format, Stream, times.back(), AVSEEK_FLAG_ANY) < 0) return false;
    int after = 0;  // packets of the stream read from the last entry on
    bool last = false;
    int r;
    while (after < 2 && (r = Ff().av_read_frame(Format, Packet)) >= 0) {
      if (Packet->stream_index == Stream && after++ == 0) last = Packet->dts == times.back();
      Ff().av_packet_unref(Packet);
    }
    if (after != 1 || !last) return false;
    Times = std::move(times);
    return true;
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
    if (r < 0) {
      Ff().avformat_close_input(&Format);
      r = OpenFormat(FileName);
      if (r >= 0) r = Ff().avformat_find_stream_info(Format, nullptr);
      if (r >= 0 && (Stream >= static_cast<int>(Format->nb_streams))) r = AVERROR_STREAM_NOT_FOUND;
      if (r < 0) return r;
    }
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
  bool moved = false;
  if (s.TimesFromIndex(FileName, moved)) {
    packets = static_cast<int64_t>(s.Times.size());
  } else {
    if (moved && (r = s.Rewind(FileName)) < 0) return Fail(AvError(r));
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

  r = s.Rewind(FileName);
  if (r < 0) return Fail(AvError(r));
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
  auto rewind = [&]() {
    fromStart = true;
    return s.Rewind(FFileName);
  };
  int r = 0;
  if (s.NextIndex < 0 || Index < s.NextIndex || Index - s.NextIndex > kForwardDecodeLimit) {
    if (!s.SeekNear(Index) && (r = rewind()) < 0) return r;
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
  AVFrame* scaled = s.Scaled;
  if (scaled->buf[0] == nullptr || scaled->width != frame->width || scaled->height != frame->height) {
    Ff().av_frame_unref(scaled);
    scaled->format = AV_PIX_FMT_BGR24;
    scaled->width = frame->width;
    scaled->height = frame->height;
    if (Ff().av_frame_get_buffer(scaled, 0) < 0) return false;
  }
  if (Ff().sws_scale(s.Scaler, frame->data, frame->linesize, 0, frame->height, scaled->data,
                     scaled->linesize) != frame->height)
    return false;
  TVideoFrame picture;
  picture.Width = frame->width;
  picture.Height = frame->height;
  const size_t rowBytes = static_cast<size_t>(picture.Width) * 3;
  picture.Bgr.resize(rowBytes * static_cast<size_t>(picture.Height));
  for (int y = 0; y < picture.Height; ++y)
    std::memcpy(picture.Bgr.data() + rowBytes * static_cast<size_t>(y),
                scaled->data[0] + static_cast<ptrdiff_t>(y) * scaled->linesize[0], rowBytes);
  Out = std::move(picture);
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
