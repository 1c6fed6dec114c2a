// Reader of the frames of a video file as 24-bit pictures: an AVI from a dental camera (uncompressed DIB,
// Motion-JPEG, MPEG-4, H.264, ...) or any other container and codec that FFmpeg reads. An image whose data
// set carries a video in its private element (2809,0024) writes the video to a temporary file and reads its
// frames through one of these readers.
//
// Frames are counted from FirstFrame (always 0 here) to EndFrame - 1; their number is the number of video
// frames the file stores, so every index below EndFrame names a stored frame. Open counts them from the
// container's index where it has one that lists every frame and agrees with the file (AVI's idx1, each entry
// checked against the header of the chunk it points to), so that the first frame of a long clip shows at
// once. Where there is none, or an entry disagrees, it reads the stream through, with the file's index set
// aside so that no seek ever follows it. A frame missing from the stream (a capture program that drops one
// writes an empty chunk in its place) is skipped, not repeated.
//
// Frame i is the picture that reading the stream through gives as frame i, whatever was read before it: the
// frames are in the order they are shown (by their presentation times, or where the file stores none and
// the stream shows its frames in another order than it stores them, as the decoder gives them), and every
// picture the decoder gives is told by the packet it was decoded from. Reading forward decodes on from the
// last frame; reading backward, or past a key frame, starts decoding at the last key frame before the wanted
// one, whose frame is known from counting packets, so that a far frame costs a decode from the key frame
// before it in any frame order. A key frame flag of the file is trusted until the decoder contradicts one,
// and a start at a frame the decoder does not decode as a key frame gives no picture. A frame whose data the
// decoder refuses fails to read (where the file stores no presentation time and the frames are stored in
// another order than they are shown, the last frame of its group of pictures fails in its place); the
// frames after it read as reading through gives them. Frame 0 is the first picture reading through gives:
// a stream cut in the middle of a group of pictures opens, and the frames of its first packets, which need
// frames it does not hold, are its last ones and fail to read.
//
// What a file can demand is bounded: the probe reads at most kVideoProbeBytes, a frame larger than
// MaxPixels (or wider or higher than kMaxVideoSide) is refused before anything is decoded. What FFmpeg
// logs for a reader goes to the handler installed with SetVideoLogHandler, never to the standard error
// stream; what it logs for other users of FFmpeg in the process goes on to FFmpeg's default callback. A
// reader is not safe to share between threads; every image has its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"

class TBitmap;

inline constexpr int kMaxVideoSide = 16384;
inline constexpr int64_t kDefaultVideoPixelLimit = int64_t{1} << 26;
inline constexpr int64_t kVideoProbeBytes = 5'000'000;

// One decoded frame as B, G, R bytes per pixel, rows top first and packed (Width x 3 bytes each).
struct TVideoFrame {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Bgr;
};

class TVemAVIReader : public TObject {
 public:
  TVemAVIReader();
  ~TVemAVIReader() override;
  TVemAVIReader(const TVemAVIReader&) = delete;
  TVemAVIReader& operator=(const TVemAVIReader&) = delete;

  // Opens FileName and decodes its first frame. 0 on success; -1 when the file cannot be opened, has no
  // video stream, no decoder for it, no frame, a frame beyond the limits, or a first frame that does not
  // decode. GetLastError then names the file and FFmpeg's reason, and the reader is closed.
  int Open(const std::string& FileName);
  // Releases every FFmpeg resource and the file; the counts become 0. Open and the destructor call it.
  void Close();
  bool IsOpen() const;

  // Frame Index into Bitmap (24 bits per pixel, the frame's own size). False, leaving Bitmap as it was and
  // setting GetLastError, for an index outside FirstFrame .. EndFrame - 1 or a frame that does not decode.
  bool ReadFrame(int Index, TBitmap& Bitmap);
  // The same into a byte picture.
  bool ReadFrame(int Index, TVideoFrame& Frame);

  int GetFirstFrame() const { return FFirstFrame; }
  // One past the last frame: FirstFrame + the number of frames.
  int GetEndFrame() const { return FEndFrame; }
  int GetFrameCount() const { return FEndFrame - FFirstFrame; }
  const std::string& GetFileName() const { return FFileName; }
  const std::string& GetLastError() const { return FLastError; }
  // Packets handed to the decoder since Open: the decoding the reads have cost.
  int64_t GetPacketsDecoded() const;

  // Largest frame, in pixels, that Open accepts; set before Open.
  int64_t MaxPixels = kDefaultVideoPixelLimit;

 private:
  struct TState;
  int Fail(const std::string& Reason);
  bool FailRead(int Index, const std::string& Reason);
  // Decodes until frame Index is in the state's frame; an FFmpeg error code or a negative code of ours.
  int DecodeFrame(int Index);
  bool Convert(TVideoFrame& Frame);

  std::unique_ptr<TState> F;
  std::string FFileName;
  std::string FLastError;
  int FFirstFrame = 0;
  int FEndFrame = 0;
};

// Receives FFmpeg's messages (warnings and errors, at FFmpeg's levels: 16 error, 24 warning) and the
// failures of the readers. Installing an empty handler drops them; answers the previous handler.
using TVideoLogHandler = std::function<void(int Level, const std::string& Message)>;
TVideoLogHandler SetVideoLogHandler(TVideoLogHandler Handler);
