/*
 * Decodes and encodes whole JPEG 2000 frames in memory through OpenJPEG. Decoding reads the
 * caller's bytes through a ReadBuffer and the read callbacks, checks the image header against the
 * TCodecFrameInfo before and after decoding, and then copies each component plane into the
 * interleaved raw frame. Encoding fills one OpenJPEG image component per sample and collects the
 * codestream in a growing WriteBuffer. During each library call the codec's messages are gathered
 * in a CallRecord and shown only afterwards; failures become EJpeg2000Error carrying the recorded
 * error texts. The decode thread count is a process-wide atomic, seeded from the environment on
 * first use.
 */
#include "Dcmjpeg2000Ex.h"

#include <openjpeg.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "DcmjpegCommon.h"
#include "Notify.h"

namespace {

constexpr const char* kUnknownFormatText = "ERROR -> j2k_to_image : Unknown input image format";
constexpr const char* kDecodeFailedText = "ERROR -> j2k_to_image: failed to decode image!";
constexpr const char* kEncodeFailedText = "failed to encode image";
constexpr const char* kComment = "Created by OpenJPEG version 0.9";
// Limits on what one call keeps: at most this many shown messages, and the error text stops
// growing once it has reached 4096 characters.
constexpr size_t kMaxKeptMessages = 50;

// What the codec said during one call, shown once the codec has returned.
struct CallRecord {
  std::vector<std::string> shown;  // errors and warnings, in order
  std::string errors;              // error texts, one per line
};

// Runs inside the C library, so it must not throw: everything, including the string copies, sits
// in a try block, and a null record or text is ignored. Trailing line breaks are stripped so each
// message shows as one line. Errors also go into the error text that the raised exception carries.
void Keep(const char* text, void* client, bool error) noexcept {
  if (client == nullptr || text == nullptr) return;
  try {
    auto* record = static_cast<CallRecord*>(client);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (record->shown.size() < kMaxKeptMessages) record->shown.push_back(line);
    if (error && record->errors.size() < 4096) record->errors += line + "\n";
  } catch (...) {
    // An allocation failure only loses a message.
  }
}

// Swaps the messages out before showing them, so the record is empty afterwards and a later call
// shows only what came after.
void ShowMessages(CallRecord& record) {
  std::vector<std::string> shown;
  shown.swap(record.shown);
  for (const std::string& text : shown) NotifyMessage(text);
}

// These deleters let unique_ptr release each OpenJPEG object on every path, including the
// exceptions thrown after creation.
struct CodecDeleter {
  void operator()(opj_codec_t* p) const { opj_destroy_codec(p); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* p) const { opj_stream_destroy(p); }
};
struct ImageDeleter {
  void operator()(opj_image_t* p) const { opj_image_destroy(p); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// The record must outlive every codec call, because its address is what the callbacks receive as
// client.
void InstallHandlers(opj_codec_t* codec, CallRecord& record) {
  opj_set_error_handler(codec, J2kErrorCallback, &record);
  opj_set_warning_handler(codec, J2kWarningCallback, &record);
  opj_set_info_handler(codec, J2kInfoCallback, &record);
}

// Read cursor over the caller's bytes; the callbacks below never move pos beyond size.
struct ReadBuffer {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// End of data is (OPJ_SIZE_T)-1: answering 0 makes the JP2 reader wait for bytes that never come.
OPJ_SIZE_T ReadFn(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* in = static_cast<ReadBuffer*>(user);
  if (in->pos >= in->size) return static_cast<OPJ_SIZE_T>(-1);
  const size_t n = std::min<size_t>(count, in->size - in->pos);
  std::memcpy(buffer, in->data + in->pos, n);
  in->pos += n;
  return n;
}

// Skips move pos relative to where it is. A backward skip past the start fails with -1. A forward
// skip beyond the end also fails, but leaves pos at the end so the next read reports end of data.
OPJ_OFF_T ReadSkipFn(OPJ_OFF_T count, void* user) {
  auto* in = static_cast<ReadBuffer*>(user);
  if (count < 0) {
    if (static_cast<size_t>(-count) > in->pos) return -1;
    in->pos -= static_cast<size_t>(-count);
    return count;
  }
  if (static_cast<size_t>(count) > in->size - in->pos) {
    in->pos = in->size;
    return -1;
  }
  in->pos += static_cast<size_t>(count);
  return count;
}

// Absolute positioning; an offset equal to size is allowed and puts the cursor at the end.
OPJ_BOOL ReadSeekFn(OPJ_OFF_T offset, void* user) {
  auto* in = static_cast<ReadBuffer*>(user);
  if (offset < 0 || static_cast<uint64_t>(offset) > in->size) return OPJ_FALSE;
  in->pos = static_cast<size_t>(offset);
  return OPJ_TRUE;
}

// Output grows on demand. After a backward seek, pos can lie before the end, so writes overwrite
// rather than append.
struct WriteBuffer {
  std::vector<uint8_t> data;
  size_t pos = 0;
};

// Turns an allocation failure into false, since an exception must not cross the library's C
// frames.
bool EnsureSize(WriteBuffer& out, size_t size) noexcept {
  try {
    if (out.data.size() < size) out.data.resize(size);
    return true;
  } catch (...) {
    return false;
  }
}

// Grows data to cover pos + count, then copies. A failed growth answers -1, which the library
// takes as a write error.
OPJ_SIZE_T WriteFn(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* out = static_cast<WriteBuffer*>(user);
  if (!EnsureSize(*out, out->pos + count)) return static_cast<OPJ_SIZE_T>(-1);
  std::memcpy(out->data.data() + out->pos, buffer, count);
  out->pos += count;
  return count;
}

// Forward skips leave zero bytes in the gap; e.g. with pos 10 and count 6 the buffer grows to 16
// bytes and the cursor moves to 16.
OPJ_OFF_T WriteSkipFn(OPJ_OFF_T count, void* user) {
  auto* out = static_cast<WriteBuffer*>(user);
  if (count < 0 && static_cast<size_t>(-count) > out->pos) return -1;
  const size_t pos = out->pos + static_cast<size_t>(count);
  if (!EnsureSize(*out, pos)) return -1;
  out->pos = pos;
  return count;
}

// Seeking beyond the current end grows the buffer with zero bytes up to offset.
OPJ_BOOL WriteSeekFn(OPJ_OFF_T offset, void* user) {
  auto* out = static_cast<WriteBuffer*>(user);
  if (offset < 0 || !EnsureSize(*out, static_cast<size_t>(offset))) return OPJ_FALSE;
  out->pos = static_cast<size_t>(offset);
  return OPJ_TRUE;
}

std::string Expected(const TCodecFrameInfo& info) {
  return kestra::detail::Dimensions(info.Columns, info.Rows, info.SamplesPerPixel);
}

// Empty when every component can be placed in the raw frame the description asks for.
std::string CheckLayout(const opj_image_t& image, const TCodecFrameInfo& info, int sampleBytes,
                        bool decoded) {
  // With decoded false, only header fields are checked: counts, sizes, subsampling and precision.
  // With true, the component buffers are checked as well, since they exist only after opj_decode.
  // Width and height are measured from the image offsets and are 0 when the end lies before the
  // start.
  const uint64_t width = image.x1 > image.x0 ? image.x1 - image.x0 : 0;
  const uint64_t height = image.y1 > image.y0 ? image.y1 - image.y0 : 0;
  if (image.numcomps != static_cast<OPJ_UINT32>(info.SamplesPerPixel) ||
      width != static_cast<uint64_t>(info.Columns) || height != static_cast<uint64_t>(info.Rows) ||
      image.comps == nullptr)
    return "JPEG 2000 frame is " + std::to_string(width) + " x " + std::to_string(height) + " with " +
           std::to_string(image.numcomps) + " components, expected " + Expected(info);
  for (int k = 0; k < info.SamplesPerPixel; ++k) {
    const opj_image_comp_t& comp = image.comps[k];
    if (comp.dx != 1 || comp.dy != 1)
      return "JPEG 2000 component " + std::to_string(k) + " is subsampled " + std::to_string(comp.dx) +
             " x " + std::to_string(comp.dy) + " and cannot be placed";
    // Precision must fit the raw sample; e.g. a 12-bit component fits 2-byte samples of 16 bits, a
    // 17-bit one does not.
    if (comp.prec < 1 || comp.prec > static_cast<OPJ_UINT32>(8 * sampleBytes))
      return "JPEG 2000 component " + std::to_string(k) + " of " + std::to_string(comp.prec) +
             "-bit precision cannot be placed in " + std::to_string(8 * sampleBytes) + "-bit samples";
    if (decoded && (comp.w != static_cast<OPJ_UINT32>(info.Columns) ||
                    comp.h != static_cast<OPJ_UINT32>(info.Rows) || comp.data == nullptr))
      return "JPEG 2000 component " + std::to_string(k) + " decodes to " + std::to_string(comp.w) + " x " +
             std::to_string(comp.h) + ", expected " + Expected(info);
  }
  return {};
}

// Big-endian reader for box and marker-segment fields.
uint32_t ReadBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

constexpr uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                       0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

// Compares only the first 12 bytes; shorter input never matches.
bool HasJp2Signature(std::span<const uint8_t> src) {
  return src.size() >= sizeof kJp2Signature && std::equal(kJp2Signature, kJp2Signature + 12, src.data());
}

// The contiguous codestream box of a JP2 file (top-level boxes only); empty when there is none.
std::span<const uint8_t> FindCodestreamBox(std::span<const uint8_t> src) {
  // Walks the boxes by their lengths. A length of 1 means a 64-bit length follows the type, making
  // the header 16 bytes; 0 means the box runs to the end of the data. A box whose length is below
  // its header or runs past the end stops the walk with an empty answer, and so does running out
  // of data.
  size_t pos = 0;
  while (pos + 8 <= src.size()) {
    uint64_t length = ReadBe32(src.data() + pos);
    const uint32_t type = ReadBe32(src.data() + pos + 4);
    size_t header = 8;
    if (length == 1) {
      if (pos + 16 > src.size()) return {};
      length = static_cast<uint64_t>(ReadBe32(src.data() + pos + 8)) << 32 | ReadBe32(src.data() + pos + 12);
      header = 16;
    } else if (length == 0) {
      length = src.size() - pos;
    }
    if (type == 0x6A703263)  // 'jp2c': the codestream runs on from here
      return src.subspan(pos + header);
    if (length < header || length > src.size() - pos) return {};
    pos += static_cast<size_t>(length);
  }
  return {};
}

// Refuses a frame larger than the caller lets a JPEG 2000 decoder allocate.
void CheckJpeg2000FrameLimit(const TCodecFrameInfo& Info, size_t FrameSize) {
  // Compared against the raw frame size; with the default limit, a 32768 x 32768 frame of one
  // 2-byte sample takes exactly 2147483648 bytes, equal to the limit, and is still allowed.
  if (FrameSize > Info.Jpeg2000FrameLimit)
    throw EJpeg2000Error("JPEG 2000 frame of " + Expected(Info) + " takes " + std::to_string(FrameSize) +
                         " bytes, more than the limit of " + std::to_string(Info.Jpeg2000FrameLimit) +
                         " bytes");
}

}  // namespace

// Reads only the SIZ segment, so the cost does not grow with the picture. The missing helper shows
// the reason at once and puts it in the exception's codec messages, because no codec call ran to
// record it. Data without the signature are taken as a bare codestream for format 0 but refused
// for format 1.
void CheckJpeg2000Frame(std::span<const uint8_t> Src, const TCodecFrameInfo& Info, int Format) {
  if (Format != kJ2kFormatCodestream && Format != kJ2kFormatJp2) throw EJpeg2000Error(kUnknownFormatText);
  auto missing = [&](const std::string& reason) {
    NotifyMessage(reason);
    return EJpeg2000Error(kDecodeFailedText, reason);
  };
  std::span<const uint8_t> codestream = Src;
  if (HasJp2Signature(Src)) {
    codestream = FindCodestreamBox(Src);
    if (codestream.empty()) throw missing("JPEG 2000 file holds no codestream box");
  } else if (Format == kJ2kFormatJp2) {
    throw missing("JPEG 2000 file does not start with the JP2 signature box");
  }
  // SOC, then the SIZ segment: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, four tile values, Csiz.
  constexpr size_t kSizEnd = 42;
  if (codestream.size() < kSizEnd || codestream[0] != 0xFF || codestream[1] != 0x4F ||
      codestream[2] != 0xFF || codestream[3] != 0x51)
    throw missing("JPEG 2000 codestream does not start with its image header (SIZ)");
  // siz points at Lsiz. Xsiz, Ysiz, XOsiz and YOsiz sit at offsets 4, 8, 12 and 16, and Csiz at
  // 36, so the 42 bytes checked cover the four marker bytes plus the 38 up to the end of Csiz.
  const uint8_t* siz = codestream.data() + 4;
  const uint32_t x1 = ReadBe32(siz + 4), y1 = ReadBe32(siz + 8);
  const uint32_t x0 = ReadBe32(siz + 12), y0 = ReadBe32(siz + 16);
  const uint64_t width = x1 > x0 ? x1 - x0 : 0;
  const uint64_t height = y1 > y0 ? y1 - y0 : 0;
  const int components = siz[36] << 8 | siz[37];
  if (components != Info.SamplesPerPixel || width != static_cast<uint64_t>(Info.Columns) ||
      height != static_cast<uint64_t>(Info.Rows))
    throw EJpeg2000Error("JPEG 2000 frame is " + std::to_string(width) + " x " + std::to_string(height) +
                         " with " + std::to_string(components) + " components, expected " + Expected(Info));
  // CodecFrameSize also refuses out-of-range descriptions here, before any output is allocated.
  CheckJpeg2000FrameLimit(Info, CodecFrameSize(Info));
}

void J2kErrorCallback(const char* Text, void* client) {
  Keep(Text, client, true);
}
void J2kWarningCallback(const char* Text, void* client) {
  Keep(Text, client, false);
}
void J2kInfoCallback(const char*, void*) {}

// The checks run in order: buffer size and limit first, then the header through the library, then
// decoding. Samples are copied only after all of them pass, so Dest is not written when any check
// fails.
size_t DecodeJpeg2000(std::span<const uint8_t> Src, const TCodecFrameInfo& Info, std::span<uint8_t> Dest,
                      int Format) {
  const size_t frameSize = CodecFrameSize(Info);
  const int sampleBytes = CodecSampleBytes(Info.BitsAllocated);
  if (Dest.size() < frameSize)
    throw ECodecError("JPEG 2000 output buffer of " + std::to_string(Dest.size()) +
                      " bytes is too small for " + std::to_string(frameSize) + " bytes");
  CheckJpeg2000FrameLimit(Info, frameSize);  // the library's own buffers are larger still
  // Some writers wrap a frame of a codestream syntax in JP2 boxes; their signature box says so.
  const bool jp2Boxes = HasJp2Signature(Src);
  OPJ_CODEC_FORMAT format;
  // For format 0 the JP2 signature switches to the JP2 reader; format 1 always uses it.
  if (Format == kJ2kFormatCodestream)
    format = jp2Boxes ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K;
  else if (Format == kJ2kFormatJp2)
    format = OPJ_CODEC_JP2;
  else
    throw EJpeg2000Error(kUnknownFormatText);

  CallRecord record;
  // Shows what the codec said, then builds the exception with the collected error texts; the
  // callers throw the result.
  auto fail = [&record](const std::string& text) {
    ShowMessages(record);
    return EJpeg2000Error(text, record.errors);
  };
  CodecPtr codec(opj_create_decompress(format));
  if (!codec) throw fail(kDecodeFailedText);
  InstallHandlers(codec.get(), record);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) throw fail(kDecodeFailedText);
  // Code-blocks are decoded on several threads (the result does not depend on their number); a library
  // without thread support decodes on this thread.
  const int threads = GetJpeg2000DecodeThreads();
  // A setting of 0 means one thread per processor as the library counts them, and never fewer than
  // 1.
  opj_codec_set_threads(codec.get(), threads > 0 ? threads : std::max(1, opj_get_num_cpus()));

  ReadBuffer input{Src.data(), Src.size(), 0};
  // OPJ_TRUE makes an input stream; the length set below tells the library where the data end.
  StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!stream) throw fail(kDecodeFailedText);
  opj_stream_set_user_data(stream.get(), &input, nullptr);
  opj_stream_set_user_data_length(stream.get(), Src.size());
  opj_stream_set_read_function(stream.get(), ReadFn);
  opj_stream_set_skip_function(stream.get(), ReadSkipFn);
  opj_stream_set_seek_function(stream.get(), ReadSeekFn);

  opj_image_t* raw = nullptr;
  const bool headerRead = opj_read_header(stream.get(), codec.get(), &raw);
  // The image is owned at once, so one the library made is freed even when the header read
  // reported failure.
  ImagePtr image(raw);
  if (!headerRead || !image) throw fail(kDecodeFailedText);
  // Checked before decoding, so that a header that does not fit the frame costs no allocation.
  if (std::string mismatch = CheckLayout(*image, Info, sampleBytes, false); !mismatch.empty())
    throw fail(mismatch);
  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
    throw fail(kDecodeFailedText);
  if (std::string mismatch = CheckLayout(*image, Info, sampleBytes, true); !mismatch.empty())
    throw fail(mismatch);
  ShowMessages(record);

  // Each component is a Columns x Rows plane of 32-bit values. Sample s of pixel p goes to index p
  // * samples + s, so the output is always interleaved; e.g. with 3 samples, the second sample of
  // pixel 2 lands at index 7.
  const size_t pixels = static_cast<size_t>(Info.Columns) * static_cast<size_t>(Info.Rows);
  const size_t samples = static_cast<size_t>(Info.SamplesPerPixel);
  for (size_t s = 0; s < samples; ++s) {
    const OPJ_INT32* plane = image->comps[s].data;
    // Fast path for one 2-byte sample on a little-endian machine: the low 16 bits of each value
    // are stored directly, which keeps signed values in two's complement.
    if (samples == 1 && sampleBytes == 2 && std::endian::native == std::endian::little) {
      // Pointers that nothing else reaches: byte stores through Dest could otherwise be taken to change
      // the plane, and the loop would neither be vectorised nor keep its loads ahead of the stores.
      const OPJ_INT32* __restrict__ in = plane;
      uint8_t* __restrict__ out = Dest.data();
      for (size_t p = 0; p < pixels; ++p) {
        const auto v = static_cast<uint16_t>(in[p]);
        std::memcpy(out + 2 * p, &v, 2);
      }
    } else {
      for (size_t p = 0; p < pixels; ++p)
        kestra::detail::WriteRawSample(Dest.data(), p * samples + s, sampleBytes,
                                       static_cast<uint32_t>(plane[p]));
    }
  }
  return frameSize;
}

// The header is checked before the buffer is allocated, so a header that declares a huge or
// mismatched picture costs no memory. The span form then checks again and decodes.
std::vector<uint8_t> DecodeJpeg2000(std::span<const uint8_t> Src, const TCodecFrameInfo& Info, int Format) {
  const size_t frameSize = CodecFrameSize(Info);
  CheckJpeg2000Frame(Src, Info, Format);
  std::vector<uint8_t> out = AllocateFrameBuffer(frameSize, "a decoded JPEG 2000 frame");
  DecodeJpeg2000(Src, Info, std::span<uint8_t>(out), Format);
  return out;
}

// Builds one OpenJPEG component per sample, fills them from the raw frame, and codes a bare J2K
// codestream with reversible settings. Nothing is returned unless start, encode and end all
// succeed.
std::vector<uint8_t> EncodeJpeg2000(std::span<const uint8_t> Data, const TCodecFrameInfo& Info, int Quality) {
  (void)Quality;  // every frame is coded losslessly: one layer keeping every coding pass
  const size_t frameSize = CodecFrameSize(Info);
  const int sampleBytes = CodecSampleBytes(Info.BitsAllocated);
  if (Data.size() < frameSize)
    throw ECodecError("JPEG 2000 encoder got " + std::to_string(Data.size()) + " bytes for a frame of " +
                      std::to_string(frameSize) + " bytes");
  if (Info.SamplesPerPixel != 1 && Info.SamplesPerPixel != 3)
    throw EJpeg2000Error("JPEG 2000 coding takes 1 or 3 samples per pixel, not " +
                         std::to_string(Info.SamplesPerPixel));
  if (Info.BitsStored > 16)
    throw EJpeg2000Error("JPEG 2000 coding takes at most 16 bits stored, not " +
                         std::to_string(Info.BitsStored));

  const int samples = Info.SamplesPerPixel;
  opj_image_cmptparm_t components[3];
  std::memset(components, 0, sizeof components);  // the struct still has a deprecated member
  for (int s = 0; s < samples; ++s) {
    components[s].dx = 1;
    components[s].dy = 1;
    components[s].w = static_cast<OPJ_UINT32>(Info.Columns);
    components[s].h = static_cast<OPJ_UINT32>(Info.Rows);
    components[s].prec = static_cast<OPJ_UINT32>(Info.BitsStored);
    components[s].sgnd = Info.Signed ? 1 : 0;
  }
  ImagePtr image(opj_image_create(static_cast<OPJ_UINT32>(samples), components,
                                  samples == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY));
  if (!image) throw EJpeg2000Error(kEncodeFailedText);
  image->x0 = 0;
  image->y0 = 0;
  image->x1 = static_cast<OPJ_UINT32>(Info.Columns);
  image->y1 = static_cast<OPJ_UINT32>(Info.Rows);

  const size_t pixels = static_cast<size_t>(Info.Columns) * static_cast<size_t>(Info.Rows);
  // Only the low BitsStored bits are kept, and signed data are sign-extended into the 32-bit
  // plane; e.g. with BitsStored 12, a stored 0xF800 is masked to 0x800, has its sign bit set, and
  // goes in as -2048.
  const uint32_t mask = (uint32_t{1} << Info.BitsStored) - 1;
  const uint32_t sign = uint32_t{1} << (Info.BitsStored - 1);
  for (int s = 0; s < samples; ++s) {
    OPJ_INT32* plane = image->comps[s].data;
    for (size_t p = 0; p < pixels; ++p) {
      // RawSampleIndex picks where sample s of pixel p sits for the layout Info describes; this is
      // also how planar data are read.
      uint32_t v = kestra::detail::ReadRawSample(
                       Data.data(), kestra::detail::RawSampleIndex(Info, p, s, pixels), sampleBytes) &
                   mask;
      if (Info.Signed && (v & sign)) v |= ~mask;
      plane[p] = static_cast<OPJ_INT32>(v);
    }
  }

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  // One layer at rate 0 under distortion allocation, with the reversible transform, keeps every
  // coding pass, so the codestream is lossless.
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = 0;
  parameters.cp_disto_alloc = 1;
  parameters.irreversible = 0;
  parameters.tcp_mct = 0;  // the samples keep the colour space their photometric names
  // OpenJPEG needs every resolution level to keep at least one pixel a side.
  const int smallest = std::min(Info.Columns, Info.Rows);
  // bit_width gives floor(log2) + 1, so each of the numresolution - 1 halvings still leaves at
  // least one pixel. E.g. a smallest side of 20 gives 5 resolutions, and 20 / 16 still exceeds 1;
  // sides of 32 or more reach the cap of 6.
  parameters.numresolution = std::min(6, static_cast<int>(std::bit_width(static_cast<unsigned>(smallest))));
  std::string comment(kComment);
  // cp_comment points into comment, which lives until the function returns and so lasts through
  // encoding.
  parameters.cp_comment = comment.data();

  CallRecord record;
  auto fail = [&record]() {
    ShowMessages(record);
    return EJpeg2000Error(kEncodeFailedText, record.errors);
  };
  CodecPtr codec(opj_create_compress(OPJ_CODEC_J2K));
  if (!codec) throw fail();
  InstallHandlers(codec.get(), record);
  if (!opj_setup_encoder(codec.get(), &parameters, image.get())) throw fail();

  WriteBuffer output;
  StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
  if (!stream) throw fail();
  opj_stream_set_user_data(stream.get(), &output, nullptr);
  opj_stream_set_write_function(stream.get(), WriteFn);
  opj_stream_set_skip_function(stream.get(), WriteSkipFn);
  opj_stream_set_seek_function(stream.get(), WriteSeekFn);
  const bool ok = opj_start_compress(codec.get(), image.get(), stream.get()) &&
                  opj_encode(codec.get(), stream.get()) && opj_end_compress(codec.get(), stream.get());
  // The stream is released before output leaves the function, while output, which the stream's
  // user data points at, is still alive.
  stream.reset();
  if (!ok) throw fail();
  ShowMessages(record);
  return std::move(output.data);
}

namespace {

// Only a whole decimal number from 1 to 1024 counts. E.g. "8" gives 8, while "8x", "0" or an unset
// variable give 0, which means one thread per processor.
int ThreadsFromEnvironment() {
  const char* text = std::getenv("KESTRA_J2K_THREADS");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return *end == '\0' && value > 0 && value <= 1024 ? static_cast<int>(value) : 0;
}

// A function-local static, so the environment is read once, at the first call of either the getter
// or the setter; every later call shares the value atomically.
std::atomic<int>& DecodeThreads() {
  static std::atomic<int> threads{ThreadsFromEnvironment()};
  return threads;
}

}  // namespace

// Negative counts are stored as 0.
void SetJpeg2000DecodeThreads(int Count) {
  DecodeThreads().store(std::max(0, Count));
}

int GetJpeg2000DecodeThreads() {
  return DecodeThreads().load();
}
