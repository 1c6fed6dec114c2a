// Fuzz target: the input as a video file (an AVI or anything FFmpeg recognises) for TVemAVIReader, written to
// a file of a private temporary folder as an image writes its video. An input that opens has its frames read
// out of order: the last, the first, the second and one past the end.
//
// Properties: nothing crashes, leaks or raises; Open answers 0 or -1, and -1 closes the reader with a message
// naming the file; an open video has at least one frame; a frame read has the size it reports, within the
// reader's limits and holds its bytes; a bitmap read is 24-bit within the limits; a frame outside the video
// is refused and leaves the bitmap alone.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "Graphics.h"
#include "VemAVIReader.h"

namespace {

using kestra::fuzz::Fail;

// Frames above this are refused by the reader, within the fuzzer's memory limit.
constexpr int64_t kFuzzPixelLimit = int64_t{1} << 22;

std::string& Folder() {
  static std::string folder;
  return folder;
}

bool WriteInput(const std::string& Path, const uint8_t* Data, size_t Size) {
  const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < Size) {
    const ssize_t n = ::write(fd, Data + done, Size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == Size;
}

void CheckSize(int Index, int Width, int Height, int64_t MaxPixels) {
  if (Width < 1 || Height < 1 || Width > kMaxVideoSide || Height > kMaxVideoSide ||
      int64_t{Width} * Height > MaxPixels)
    Fail("frame " + std::to_string(Index) + " has the size " + std::to_string(Width) + " x " +
         std::to_string(Height));
}

// Each read on its own: a corrupt Motion-JPEG frame may decode differently after other frames (the decoder
// keeps its tables from frame to frame), so two reads of one index need not agree.
void CheckFrame(const TVemAVIReader& Reader, int Index, const TVideoFrame& Frame) {
  CheckSize(Index, Frame.Width, Frame.Height, Reader.MaxPixels);
  if (Frame.Bgr.size() != static_cast<size_t>(Frame.Width) * static_cast<size_t>(Frame.Height) * 3)
    Fail("frame " + std::to_string(Index) + " holds " + std::to_string(Frame.Bgr.size()) + " bytes");
}

void CheckBitmap(const TVemAVIReader& Reader, int Index, const TBitmap& Bitmap) {
  CheckSize(Index, Bitmap.GetWidth(), Bitmap.GetHeight(), Reader.MaxPixels);
  if (Bitmap.GetPixelFormat() != pf24bit)
    Fail("the bitmap of frame " + std::to_string(Index) + " is not 24-bit");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetVideoLogHandler({});
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/video-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) Fail("no temporary folder for the inputs");
  Folder() = pattern;
  std::atexit([] { ::rmdir(Folder().c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string file = Folder() + "/input.avi";
  if (!WriteInput(file, Data, Size)) Fail("cannot write the input to " + file);
  {
    TVemAVIReader reader;
    reader.MaxPixels = kFuzzPixelLimit;
    const int result = reader.Open(file);
    if (result != 0 && result != -1) Fail("Open answered " + std::to_string(result));
    if (result < 0) {
      if (reader.IsOpen() || reader.GetFrameCount() != 0) Fail("a failed Open left the reader open");
      if (reader.GetLastError().find(file) == std::string::npos) Fail("the message does not name the file");
    } else {
      const int count = reader.GetFrameCount();
      if (count < 1 || reader.GetFirstFrame() != 0 || reader.GetEndFrame() != count)
        Fail("an open video has " + std::to_string(count) + " frames");
      for (int index : {count - 1, 0, 1}) {
        if (index >= count) continue;
        TVideoFrame frame;
        TBitmap bitmap;
        if (reader.ReadFrame(index, frame)) CheckFrame(reader, index, frame);
        if (reader.ReadFrame(index, bitmap)) CheckBitmap(reader, index, bitmap);
      }
      TBitmap untouched;
      untouched.SetSize(3, 2);
      if (reader.ReadFrame(count, untouched) || untouched.GetWidth() != 3 || untouched.GetHeight() != 2)
        Fail("a frame past the end was read");
    }
  }
  ::unlink(file.c_str());
  return 0;
}
