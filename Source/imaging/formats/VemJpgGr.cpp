#include "VemJpgGr.h"

// libjpeg-turbo's header; the IJG builds of the DICOM codecs never share a translation unit with it.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "SysUtils.h"

static_assert(LIBJPEG_TURBO_VERSION_NUMBER > 0, "the raster JPEG format builds on libjpeg-turbo");

namespace {

constexpr const char* kFatalText = "C RTL exit called(May be a jpeg decompress/compress error)";
constexpr size_t kBufferSize = 4096;

struct TErrorManager {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
};

void ErrorExit(j_common_ptr Info) {
  std::longjmp(reinterpret_cast<TErrorManager*>(Info->err)->Jump, 1);
}
// No dialog exists here: the library's texts are not shown. Warnings are still counted by the library.
void OutputMessage(j_common_ptr) {}

struct TSourceManager {
  jpeg_source_mgr Pub;
  TStream* Stream;
  bool StartOfFile;
  JOCTET Buffer[kBufferSize];
};

void InitSource(j_decompress_ptr Info) {
  reinterpret_cast<TSourceManager*>(Info->src)->StartOfFile = true;
}

boolean FillInputBuffer(j_decompress_ptr Info) {
  auto* src = reinterpret_cast<TSourceManager*>(Info->src);
  int64_t n = 0;
  try {
    n = src->Stream->Read(src->Buffer, kBufferSize);
  } catch (...) {
    ERREXIT(Info, JERR_FILE_READ);
  }
  if (n <= 0) {
    if (src->StartOfFile) ERREXIT(Info, JERR_INPUT_EMPTY);
    WARNMS(Info, JWRN_JPEG_EOF);
    src->Buffer[0] = 0xFF;
    src->Buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->Pub.next_input_byte = src->Buffer;
  src->Pub.bytes_in_buffer = size_t(n);
  src->StartOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr Info, long Count) {
  auto* src = reinterpret_cast<TSourceManager*>(Info->src);
  if (Count <= 0) return;
  while (Count > long(src->Pub.bytes_in_buffer)) {
    Count -= long(src->Pub.bytes_in_buffer);
    FillInputBuffer(Info);
  }
  src->Pub.next_input_byte += Count;
  src->Pub.bytes_in_buffer -= size_t(Count);
}

void TermSource(j_decompress_ptr) {}

// What the library may hold for a file with this header: the coefficients of the whole image (kept for
// progressive and multi-scan files, each component padded to its sampling factors) and a margin for its
// tables and row buffers. Beyond it the library stops with an error instead of allocating.
uint64_t DecoderMemoryBound(j_decompress_ptr Info) {
  uint64_t blocks = 0;
  for (int c = 0; c < Info->num_components; ++c) {
    const jpeg_component_info& comp = Info->comp_info[c];
    const uint64_t h = uint64_t(std::max(comp.h_samp_factor, 1)),
                   v = uint64_t(std::max(comp.v_samp_factor, 1));
    blocks += (uint64_t(comp.width_in_blocks) + h - 1) / h * h *
              ((uint64_t(comp.height_in_blocks) + v - 1) / v * v);
  }
  const uint64_t rows = uint64_t(Info->output_width) * uint64_t(std::max(Info->num_components, 1)) * 64;
  return blocks * sizeof(JBLOCK) + rows + (uint64_t(32) << 20);
}

struct TDestinationManager {
  jpeg_destination_mgr Pub;
  TStream* Stream;
  JOCTET Buffer[kBufferSize];
};

void InitDestination(j_compress_ptr Info) {
  auto* dest = reinterpret_cast<TDestinationManager*>(Info->dest);
  dest->Pub.next_output_byte = dest->Buffer;
  dest->Pub.free_in_buffer = kBufferSize;
}

void WriteOut(j_compress_ptr Info, size_t Count) {
  auto* dest = reinterpret_cast<TDestinationManager*>(Info->dest);
  int64_t written = 0;
  try {
    written = dest->Stream->Write(dest->Buffer, int64_t(Count));
  } catch (...) {
    written = -1;
  }
  if (written != int64_t(Count)) ERREXIT(Info, JERR_FILE_WRITE);
}

boolean EmptyOutputBuffer(j_compress_ptr Info) {
  WriteOut(Info, kBufferSize);
  InitDestination(Info);
  return TRUE;
}

void TermDestination(j_compress_ptr Info) {
  auto* dest = reinterpret_cast<TDestinationManager*>(Info->dest);
  const size_t count = kBufferSize - dest->Pub.free_in_buffer;
  if (count > 0) WriteOut(Info, count);
}

}  // namespace

// The library's records of one load or save, allocated together and released together.
struct TJpegGraphic::TDecodeState {
  jpeg_decompress_struct Info;
  TErrorManager Error;
  TSourceManager Source;
  bool Created = false;
  bool ImageMade = false;  // the picture of this file was made: the rows from output_scanline on are unset
  ~TDecodeState() {
    if (Created) jpeg_destroy_decompress(&Info);
  }
};

struct TJpegGraphic::TEncodeState {
  jpeg_compress_struct Info;
  TErrorManager Error;
  TDestinationManager Destination;
  bool Created = false;
  ~TEncodeState() {
    if (Created) jpeg_destroy_compress(&Info);
  }
};

namespace {

// Runs Body with the library's fatal errors landing here; answers false after one. The jump comes back into
// this frame, which holds nothing to destroy; Body's frames hold nothing to destroy while the library runs.
template <class F>
[[gnu::noinline]] bool Guarded(TErrorManager* Error, const F& Body) {
  if (setjmp(Error->Jump)) return false;
  Body();
  return true;
}

}  // namespace

bool TJpegGraphic::CanLoadFromStream(TStream* Stream) {
  uint8_t b[20] = {};
  const int64_t n = Stream->Read(b, sizeof b);
  Stream->Seek(-n, soCurrent);
  return n >= 11 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && b[3] == 0xE0 &&
         std::memcmp(b + 6, "JFIF", 5) == 0;
}

void TJpegGraphic::LoadPage(TStream* Stream, int) {
  ResetProgress();
  Progress(0, 0, 100);
  // The library's records live on the heap and are released when a fatal error has jumped out (Guarded).
  auto state = std::make_unique<TDecodeState>();
  jpeg_decompress_struct* info = &state->Info;
  info->err = jpeg_std_error(&state->Error.Pub);
  state->Error.Pub.error_exit = ErrorExit;
  state->Error.Pub.output_message = OutputMessage;
  // After a fatal error of the library, or an exception (a progress handler that stops the load), the rows
  // the library had not given yet stay black.
  auto clearRest = [&] {
    if (state->ImageMade)
      for (int y = int(info->output_scanline); y < GetHeight(); ++y)
        std::memset(ScanLine(y), 0, size_t(GetStride()));
  };
  bool done = false;
  try {
    done = Guarded(&state->Error, [&] { Decode(*state, Stream); });
  } catch (...) {
    clearRest();
    throw;
  }
  if (!done) {
    clearRest();
    throw Exception(kFatalText);
  }
}

void TJpegGraphic::Decode(TDecodeState& State, TStream* Stream) {
  jpeg_decompress_struct* info = &State.Info;
  auto* state = &State;
  jpeg_create_decompress(info);
  state->Created = true;
  state->Source.Stream = Stream;
  state->Source.Pub.init_source = InitSource;
  state->Source.Pub.fill_input_buffer = FillInputBuffer;
  state->Source.Pub.skip_input_data = SkipInputData;
  state->Source.Pub.resync_to_restart = jpeg_resync_to_restart;
  state->Source.Pub.term_source = TermSource;
  state->Source.Pub.bytes_in_buffer = 0;
  state->Source.Pub.next_input_byte = nullptr;
  info->src = &state->Source.Pub;
  jpeg_read_header(info, TRUE);
  if (info->jpeg_color_space == JCS_GRAYSCALE)
    info->out_color_space = JCS_GRAYSCALE;
  else if (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK)
    info->out_color_space = JCS_CMYK;  // refused below by its sample count
  else
    info->out_color_space = JCS_EXT_BGR;  // the picture's own order: blue, green, red
  // Everything that refuses the file is decided from the header: jpeg_start_decompress reads and buffers
  // the whole image of a progressive or multi-scan file, a few hundred bytes of which may declare gigabytes.
  jpeg_calc_output_dimensions(info);
  TImageFormat format;
  if (info->output_components == 1)
    format = ifGray256;
  else if (info->output_components == 3)
    format = ifTrueColor;
  else
    throw EJpegError(std::string("Invalid number of samples") + ", " +
                     std::to_string(info->output_components));
  CheckPictureSize(info->output_width, info->output_height);
  info->mem->max_memory_to_use = long(std::min<uint64_t>(DecoderMemoryBound(info), LONG_MAX));
  jpeg_start_decompress(info);
  int xDpi = 0, yDpi = 0;
  if (info->density_unit == 1) {
    xDpi = info->X_density;
    yDpi = info->Y_density;
  } else if (info->density_unit == 2) {
    xDpi = int(Round(info->X_density * 2.54));
    yDpi = int(Round(info->Y_density * 2.54));
  }
  // Every row is written below, or cleared by LoadPage after a fatal error.
  NewImageForOverwrite(int(info->output_width), int(info->output_height), format, nullptr, xDpi, yDpi);
  state->ImageMade = true;
  const int height = GetHeight();
  while (info->output_scanline < info->output_height) {
    const int y = int(info->output_scanline);
    Progress(y, 0, height - 1);
    JSAMPROW row = ScanLine(y);
    jpeg_read_scanlines(info, &row, 1);
  }
  jpeg_finish_decompress(info);
  Progress(100, 0, 100);
}

void TJpegGraphic::SaveToStream(TStream* Stream) {
  ResetProgress();
  Progress(0, 0, 100);
  int components;
  if (GetImageFormat() == ifGray256 && !GetEmpty())
    components = 1;
  else if (GetImageFormat() == ifTrueColor && !GetEmpty())
    components = 3;
  else
    throw EJpegError("JPEG image must be gray scale or true color");
  const int width = GetWidth();
  auto state = std::make_unique<TEncodeState>();
  std::vector<JSAMPLE> line(size_t(width) * size_t(components));
  jpeg_compress_struct* info = &state->Info;
  info->err = jpeg_std_error(&state->Error.Pub);
  state->Error.Pub.error_exit = ErrorExit;
  state->Error.Pub.output_message = OutputMessage;
  const bool done = Guarded(&state->Error, [&] { Encode(*state, Stream, line.data(), components); });
  if (!done) {
    RaiseRefusedWrite(Stream);
    throw Exception(kFatalText);
  }
}

void TJpegGraphic::Encode(TEncodeState& State, TStream* Stream, uint8_t* Line, int Components) {
  jpeg_compress_struct* info = &State.Info;
  auto* state = &State;
  const int components = Components, width = GetWidth(), height = GetHeight();
  jpeg_create_compress(info);
  state->Created = true;
  state->Destination.Stream = Stream;
  state->Destination.Pub.init_destination = InitDestination;
  state->Destination.Pub.empty_output_buffer = EmptyOutputBuffer;
  state->Destination.Pub.term_destination = TermDestination;
  info->dest = &state->Destination.Pub;
  info->image_width = JDIMENSION(width);
  info->image_height = JDIMENSION(height);
  info->input_components = components;
  info->in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(info);
  info->density_unit = 1;
  info->X_density = UINT16(std::clamp(GetXDpi(), 0, 65535));
  info->Y_density = UINT16(std::clamp(GetYDpi(), 0, 65535));
  jpeg_set_quality(info, Quality, TRUE);
  if (Progressive) jpeg_simple_progression(info);
  if (OptimizeCoding) info->optimize_coding = TRUE;
  jpeg_start_compress(info, TRUE);
  JSAMPROW row = Line;
  const size_t lineBytes = size_t(width) * size_t(components);
  while (info->next_scanline < info->image_height) {
    const int y = int(info->next_scanline);
    Progress(y, 0, height - 1);
    std::memcpy(Line, ScanLine(y), lineBytes);
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  Progress(100, 0, 100);
}
