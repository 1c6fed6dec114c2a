// One implementation for the three builds of the IJG library (8, 12 and 16 bits per sample). The file is
// compiled once per build, each time with only that build's headers on its include path; BITS_IN_JSAMPLE
// (from the build's jconfig.h) picks the entry points it defines. The library reports fatal errors through
// error_exit, which longjmps back into the one function that holds the codec object; only trivially
// destructible state lives there, and C++ exceptions are raised after the library has been left.
#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

// The IJG headers have no C++ guards; jerror.h comes after jpeglib.h, whose types its macros use.
extern "C" {
#include <jpeglib.h>

#include <jerror.h>
}

#include "DcmjpegCommon.h"
#include "Notify.h"

#if BITS_IN_JSAMPLE == 8
#include "Dcmjpeg8.h"
#define KESTRA_JPEG_DECODE DecodeJpeg8
#define KESTRA_JPEG_ENCODE EncodeJpeg8
#elif BITS_IN_JSAMPLE == 12
#include "Dcmjpeg12.h"
#include "Dcmjpeg16.h"
#define KESTRA_JPEG_DECODE DecodeJpeg12
#define KESTRA_JPEG_ENCODE EncodeJpeg12
#elif BITS_IN_JSAMPLE == 16
#include "Dcmjpeg16.h"
#define KESTRA_JPEG_DECODE DecodeJpeg16
#define KESTRA_JPEG_ENCODE EncodeJpeg16
#else
#error "unexpected BITS_IN_JSAMPLE"
#endif

namespace {

constexpr int kBuildBits = BITS_IN_JSAMPLE;
constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// Error manager: keeps the texts for the C++ side instead of printing them or calling exit().
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char fatal[JMSG_LENGTH_MAX];
  char firstWarning[JMSG_LENGTH_MAX];
  bool hasWarning;
  // The first warning that tells of damaged coded data (the picture from there on is made up).
  char firstDataError[JMSG_LENGTH_MAX];
  bool hasDataError;
};

void OnErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->fatal);
  longjmp(err->jump, 1);
}

// The library calls this for the first warning of an image (and for traces, which stay off).
void OnOutputMessage(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (err->hasWarning) return;
  (*cinfo->err->format_message)(cinfo, err->firstWarning);
  err->hasWarning = true;
}

// Warnings about the coded data itself: what the library decodes after them is not the picture that was
// coded. Other warnings leave the samples whole: an unknown JFIF revision, an Adobe transform code, the
// library working around a known encoder fault, or a sequential scan header whose spectral selection or
// successive approximation fields are not the fixed values (the library ignores them and decodes the scan
// as coded; encoders write such headers).
bool IsDataErrorWarning(int Code) {
  switch (Code) {
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
      return true;
    default:
      return false;
  }
}

// The library's own rule for messages (the first warning and the traces up to trace_level are output,
// every warning counted), and a note of the first warning about damaged data, whichever warning came first.
void OnEmitMessage(j_common_ptr cinfo, int msgLevel) {
  jpeg_error_mgr* pub = cinfo->err;
  if (msgLevel >= 0) {
    if (pub->trace_level >= msgLevel) (*pub->output_message)(cinfo);
    return;
  }
  auto* err = reinterpret_cast<ErrorManager*>(pub);
  if (!err->hasDataError && IsDataErrorWarning(pub->msg_code)) {
    (*pub->format_message)(cinfo, err->firstDataError);
    err->hasDataError = true;
  }
  if (pub->num_warnings == 0 || pub->trace_level >= 3) (*pub->output_message)(cinfo);
  pub->num_warnings++;
}

void InstallErrorManager(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = OnErrorExit;
  err.pub.output_message = OnOutputMessage;
  err.pub.emit_message = OnEmitMessage;
  err.hasWarning = false;
  err.hasDataError = false;
}

// Source over one memory buffer, handed to the library whole.
struct MemorySource {
  jpeg_source_mgr pub;
  const JOCTET* data;
  size_t size;
  bool startOfFile;
};

const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
  src->pub.next_input_byte = src->data;
  src->pub.bytes_in_buffer = src->size;
  src->startOfFile = src->size == 0;
}

// Reached only when the data has run out: an end-of-image marker stands in for the rest.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
  if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
  WARNMS(cinfo, JWRN_JPEG_EOF);
  src->pub.next_input_byte = kFakeEoi;
  src->pub.bytes_in_buffer = 2;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
  if (static_cast<unsigned long>(count) > src->pub.bytes_in_buffer) {
    src->pub.bytes_in_buffer = 0;
    FillInputBuffer(cinfo);
    return;
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// Destination growing one malloc'd buffer (no C++ allocation may throw inside the library).
struct MemoryDestination {
  jpeg_destination_mgr pub;
  JOCTET* buffer;
  size_t capacity;
  size_t used;
};

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  if (dest->buffer == nullptr) {
    dest->capacity = 65536;
    dest->buffer = static_cast<JOCTET*>(std::malloc(dest->capacity));
    if (dest->buffer == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  }
  dest->used = 0;
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = dest->capacity;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  const size_t used = dest->capacity;  // the whole buffer is full, whatever free_in_buffer says
  const size_t capacity = dest->capacity * 2;
  auto* grown = static_cast<JOCTET*>(std::realloc(dest->buffer, capacity));
  if (grown == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
  dest->buffer = grown;
  dest->capacity = capacity;
  dest->pub.next_output_byte = grown + used;
  dest->pub.free_in_buffer = capacity - used;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  dest->used = dest->capacity - dest->pub.free_in_buffer;
}

enum class DecodeStatus { Ok, LibraryError, HeaderMismatch, PrecisionTooWide, OutputMismatch };

// Everything the decoding function touches; trivially destructible, so a longjmp may leave it.
struct DecodeJob {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  MemorySource src;
  // request
  int columns, rows, samples, photometric, sampleBytes;
  uint8_t* dest;
  // what the stream holds
  unsigned streamColumns, streamRows, outputColumns, outputRows;
  int streamComponents, outputComponents, precision;
};

#if BITS_IN_JSAMPLE == 8
// Three-sample data: the colour space comes from the caller's photometric code, falling back on the
// markers for lossy streams.
void ChooseColorSpace8(DecodeJob& job) {
  jpeg_decompress_struct& c = job.cinfo;
  if (job.samples == 1) {
    c.out_color_space = JCS_GRAYSCALE;
    return;
  }
  if (job.samples != 3 || c.num_components != 3) return;
  bool ycc;
  switch (job.photometric) {
    case 2:
      ycc = false;
      break;
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
      ycc = true;
      break;
    default:
      if (c.process == JPROC_LOSSLESS)
        ycc = false;  // the markers of a lossless stream do not justify a lossy conversion
      else if (c.saw_JFIF_marker)
        ycc = true;
      else if (c.saw_Adobe_marker)
        ycc = c.Adobe_transform != 0;
      else
        ycc = false;
  }
  c.jpeg_color_space = ycc ? JCS_YCbCr : JCS_RGB;
  c.out_color_space = JCS_RGB;
}
#else
void ChooseColorSpaceWide(DecodeJob& job) {
  jpeg_decompress_struct& c = job.cinfo;
  if (job.samples == 1)
    c.out_color_space = JCS_GRAYSCALE;
  else if (c.process == JPROC_LOSSLESS)
    c.out_color_space = c.jpeg_color_space;  // never colour-convert lossless samples
  else if (job.samples == 3)
    c.out_color_space = JCS_RGB;
}
#endif

DecodeStatus RunDecode(DecodeJob& job, const uint8_t* data, size_t size) {
  InstallErrorManager(job.err);
  job.cinfo.err = &job.err.pub;
  if (setjmp(job.err.jump)) {
    jpeg_destroy_decompress(&job.cinfo);
    return DecodeStatus::LibraryError;
  }
  jpeg_create_decompress(&job.cinfo);
  jpeg_decompress_struct& c = job.cinfo;
  job.src.pub.init_source = InitSource;
  job.src.pub.fill_input_buffer = FillInputBuffer;
  job.src.pub.skip_input_data = SkipInputData;
  job.src.pub.resync_to_restart = jpeg_resync_to_restart;
  job.src.pub.term_source = TermSource;
  job.src.data = data;
  job.src.size = size;
  c.src = &job.src.pub;

  jpeg_read_header(&c, TRUE);
  if (job.dest == nullptr) {  // the header alone was asked for
    jpeg_destroy_decompress(&c);
    return DecodeStatus::Ok;
  }
  job.streamColumns = c.image_width;
  job.streamRows = c.image_height;
  job.streamComponents = c.num_components;
  job.precision = c.data_precision;
  if (c.image_width != static_cast<JDIMENSION>(job.columns) ||
      c.image_height != static_cast<JDIMENSION>(job.rows)) {
    jpeg_destroy_decompress(&c);
    return DecodeStatus::HeaderMismatch;
  }
  // A narrower build accepts wider lossless data with only a warning and scales it down; refuse instead.
  if (c.data_precision > kBuildBits || c.data_precision > 8 * job.sampleBytes) {
    jpeg_destroy_decompress(&c);
    return DecodeStatus::PrecisionTooWide;
  }
#if BITS_IN_JSAMPLE == 8
  ChooseColorSpace8(job);
#else
  ChooseColorSpaceWide(job);
#endif

  jpeg_start_decompress(&c);
  job.outputColumns = c.output_width;
  job.outputRows = c.output_height;
  job.outputComponents = c.output_components;
  if (c.output_width != static_cast<JDIMENSION>(job.columns) ||
      c.output_height != static_cast<JDIMENSION>(job.rows) || c.output_components != job.samples) {
    jpeg_destroy_decompress(&c);
    return DecodeStatus::OutputMismatch;
  }

  const size_t rowSamples = static_cast<size_t>(job.columns) * static_cast<size_t>(job.samples);
  const size_t rowBytes = rowSamples * static_cast<size_t>(job.sampleBytes);
  const bool direct = kLittleEndianHost && job.sampleBytes == static_cast<int>(sizeof(JSAMPLE)) &&
                      reinterpret_cast<uintptr_t>(job.dest) % alignof(JSAMPLE) == 0;
  JSAMPARRAY rowBuffer = nullptr;
  if (!direct)
    rowBuffer = (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                                       static_cast<JDIMENSION>(rowSamples), 1);
  while (c.output_scanline < c.output_height) {
    uint8_t* out = job.dest + static_cast<size_t>(c.output_scanline) * rowBytes;
    if (direct) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(out);
      jpeg_read_scanlines(&c, &row, 1);
    } else {
      if (jpeg_read_scanlines(&c, rowBuffer, 1) != 1) continue;
      for (size_t k = 0; k < rowSamples; ++k)
        kestra::detail::WriteRawSample(out, k, job.sampleBytes,
                                       static_cast<uint32_t>(GETJSAMPLE(rowBuffer[0][k])) & 0xFFFFu);
    }
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return DecodeStatus::Ok;
}

struct EncodeJob {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  MemoryDestination dest;
  int columns, rows, samples, photometric, process, quality;
  const JSAMPLE* pixels;
};

J_COLOR_SPACE EncodeColorSpace(int photometric) {
  switch (photometric) {
    case 0:
    case 1:
      return JCS_GRAYSCALE;
    case 2:
    case 3:
      return JCS_RGB;
    case 4:
    case 5:
    case 6:
      return JCS_YCbCr;
    case 7:
      return JCS_CMYK;
    default:
      return JCS_UNKNOWN;
  }
}

bool RunEncode(EncodeJob& job) {
  InstallErrorManager(job.err);
  job.cinfo.err = &job.err.pub;
  if (setjmp(job.err.jump)) {
    jpeg_destroy_compress(&job.cinfo);
    return false;
  }
  jpeg_create_compress(&job.cinfo);
  jpeg_compress_struct& c = job.cinfo;
  job.dest.pub.init_destination = InitDestination;
  job.dest.pub.empty_output_buffer = EmptyOutputBuffer;
  job.dest.pub.term_destination = TermDestination;
  c.dest = &job.dest.pub;

  c.image_width = static_cast<JDIMENSION>(job.columns);
  c.image_height = static_cast<JDIMENSION>(job.rows);
  c.input_components = job.samples;
  const J_COLOR_SPACE space = EncodeColorSpace(job.photometric);
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, space);  // keep the data in the colour space it arrives in
  const bool lossless = job.process == kJpegProcessLossless;
  switch (job.process) {
    case kJpegProcessBaseline:
      jpeg_set_quality(&c, job.quality, kBuildBits == 8 ? TRUE : FALSE);
      break;
    case kJpegProcessExtended:
      jpeg_set_quality(&c, job.quality, FALSE);
      break;
    case kJpegProcessLossless:
      jpeg_simple_lossless(&c, 1, 0);
      jpeg_set_colorspace(&c, space);
      break;
    default:
      break;
  }
  for (int k = 0; k < c.num_components; ++k) {
    c.comp_info[k].h_samp_factor = 1;
    c.comp_info[k].v_samp_factor = 1;
  }
  // 4:2:2 photometrics halve the chroma horizontally; lossless coding keeps every sample.
  if (!lossless && (job.photometric == 4 || job.photometric == 5) && c.num_components > 0)
    c.comp_info[0].h_samp_factor = 2;

  jpeg_start_compress(&c, TRUE);
  const size_t rowSamples = static_cast<size_t>(job.columns) * static_cast<size_t>(job.samples);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(job.pixels + static_cast<size_t>(c.next_scanline) * rowSamples);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

}  // namespace

namespace {

// Shows the first warning and raises what a decoding run ended with, if it did not end well.
void RaiseForStatus(const DecodeJob& job, DecodeStatus status, const TCodecFrameInfo& Info) {
  if (job.err.hasWarning) NotifyMessage(job.err.firstWarning);
  using kestra::detail::Dimensions;
  const std::string expected = Dimensions(Info.Columns, Info.Rows, Info.SamplesPerPixel);
  switch (status) {
    case DecodeStatus::Ok:
      return;
    case DecodeStatus::LibraryError:
      NotifyMessage(job.err.fatal);
      throw EJpegCodecError(kJpegFatalErrorText, job.err.fatal);
    case DecodeStatus::HeaderMismatch:
      throw EJpegCodecError("JPEG frame is " +
                       Dimensions(job.streamColumns, job.streamRows, job.streamComponents) + ", expected " +
                       expected);
    case DecodeStatus::PrecisionTooWide:
      throw EJpegCodecError("JPEG frame of " + std::to_string(job.precision) +
                       "-bit precision cannot be decoded into " +
                       std::to_string(std::min(kBuildBits, 8 * job.sampleBytes)) + "-bit samples");
    case DecodeStatus::OutputMismatch:
      throw EJpegCodecError("JPEG frame decodes to " +
                       Dimensions(job.outputColumns, job.outputRows, job.outputComponents) + ", expected " +
                       expected);
  }
}

}  // namespace

size_t KESTRA_JPEG_DECODE(std::span<const uint8_t> Src, const TCodecFrameInfo& Info, std::span<uint8_t> Dest,
                          std::string* DataError) {
  if (DataError != nullptr) DataError->clear();
  const size_t frameSize = CodecFrameSize(Info);
  if (Dest.size() < frameSize)
    throw ECodecError("JPEG output buffer of " + std::to_string(Dest.size()) + " bytes is too small for " +
                      std::to_string(frameSize) + " bytes");
  if (kestra::detail::ScanJpegFrameHeader(Src).Marker == 0xF7)
    throw EJpegCodecError("JPEG-LS frames cannot be decoded");
  // A stream without a frame header is left to the library, which refuses it in its own words.
  if (kestra::detail::ReadJpegFrameGeometry(Src).Found) CheckJpegFrame(Src, Info);

  auto job = std::make_unique<DecodeJob>();
  job->columns = Info.Columns;
  job->rows = Info.Rows;
  job->samples = Info.SamplesPerPixel;
  job->photometric = Info.PhotometricCode;
  job->sampleBytes = CodecSampleBytes(Info.BitsAllocated);
  job->dest = Dest.data();
  RaiseForStatus(*job, RunDecode(*job, Src.data(), Src.size()), Info);
  if (DataError != nullptr && job->err.hasDataError) *DataError = job->err.firstDataError;
  if (Info.Signed)
    kestra::detail::SignExtendSamples(Dest.first(frameSize), job->sampleBytes, Info.BitsStored);
  return frameSize;
}

std::vector<uint8_t> KESTRA_JPEG_DECODE(std::span<const uint8_t> Src, const TCodecFrameInfo& Info,
                                        std::string* DataError) {
  if (DataError != nullptr) DataError->clear();
  const size_t frameSize = CodecFrameSize(Info);
  if (!kestra::detail::ReadJpegFrameGeometry(Src).Found &&
      kestra::detail::ScanJpegFrameHeader(Src).Marker != 0xF7) {
    // Nothing to decode: the library's reading of the header says why, without any output allocated.
    auto job = std::make_unique<DecodeJob>();
    job->sampleBytes = CodecSampleBytes(Info.BitsAllocated);
    job->dest = nullptr;
    RaiseForStatus(*job, RunDecode(*job, Src.data(), Src.size()), Info);
  }
  CheckJpegFrame(Src, Info);
  std::vector<uint8_t> out = AllocateFrameBuffer(frameSize, "a decoded JPEG frame");
  KESTRA_JPEG_DECODE(Src, Info, std::span<uint8_t>(out), DataError);
  return out;
}

size_t KESTRA_JPEG_DECODE(std::span<const uint8_t> Src, const TCodecFrameInfo& Info, std::span<uint8_t> Dest) {
  return KESTRA_JPEG_DECODE(Src, Info, Dest, nullptr);
}

std::vector<uint8_t> KESTRA_JPEG_DECODE(std::span<const uint8_t> Src, const TCodecFrameInfo& Info) {
  return KESTRA_JPEG_DECODE(Src, Info, static_cast<std::string*>(nullptr));
}

std::vector<uint8_t> KESTRA_JPEG_ENCODE(std::span<const uint8_t> Data, const TCodecFrameInfo& Info,
                                        int Process, int Quality) {
  const size_t frameSize = CodecFrameSize(Info);
  const int sampleBytes = CodecSampleBytes(Info.BitsAllocated);
  const int wantBytes = kBuildBits == 8 ? 1 : 2;
  if (sampleBytes != wantBytes)
    throw ECodecError("JPEG " + std::to_string(kBuildBits) + "-bit encoder takes " +
                      std::to_string(wantBytes) + "-byte samples, not Bits Allocated " +
                      std::to_string(Info.BitsAllocated));
  if (Data.size() < frameSize)
    throw ECodecError("JPEG encoder got " + std::to_string(Data.size()) + " bytes for a frame of " +
                      std::to_string(frameSize) + " bytes");
#if BITS_IN_JSAMPLE == 12
  if (Info.BitsStored > 12 && Process == kJpegProcessLossless)
    return EncodeJpeg16(Data, Info, Process, Quality);
#endif
  if (kBuildBits == 16 && Process != kJpegProcessLossless)
    throw ECodecError("JPEG lossy coding takes at most 12 bits per sample");
  if (Info.BitsStored > kBuildBits)
    throw ECodecError("JPEG " + std::string(Process == kJpegProcessLossless ? "lossless" : "lossy") +
                      " coding of " + std::to_string(Info.BitsStored) + "-bit samples needs a wider encoder");

  // Samples in interleaved order, cut to the bits stored (signed data keeps its two's-complement bits).
  const size_t pixels = static_cast<size_t>(Info.Columns) * static_cast<size_t>(Info.Rows);
  const uint32_t mask = (uint32_t{1} << Info.BitsStored) - 1;
  std::vector<JSAMPLE> staged(pixels * static_cast<size_t>(Info.SamplesPerPixel));
  size_t n = 0;
  for (size_t p = 0; p < pixels; ++p)
    for (int s = 0; s < Info.SamplesPerPixel; ++s)
      staged[n++] = static_cast<JSAMPLE>(
          kestra::detail::ReadRawSample(Data.data(), kestra::detail::RawSampleIndex(Info, p, s, pixels),
                                        sampleBytes) &
          mask);

  auto job = std::make_unique<EncodeJob>();
  job->columns = Info.Columns;
  job->rows = Info.Rows;
  job->samples = Info.SamplesPerPixel;
  job->photometric = Info.PhotometricCode;
  job->process = Process;
  job->quality = Quality;
  job->pixels = staged.data();
  const bool ok = RunEncode(*job);
  std::unique_ptr<JOCTET, decltype(&std::free)> buffer(job->dest.buffer, &std::free);
  if (!ok) throw EJpegCodecError(job->err.fatal, job->err.fatal);

  std::vector<uint8_t> out(buffer.get(), buffer.get() + job->dest.used);
  if (out.size() % 2 != 0) out.push_back(0);
  return out;
}
