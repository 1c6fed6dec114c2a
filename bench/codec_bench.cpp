// Decoding throughput of the codecs on a 1600 x 1200 frame of 12 bits stored, in each compressed syntax the
// toolkit decodes, each next to the bare library call on the same bytes (the binding's overhead is the
// difference). RLE has no library behind it; its bare line is a copy of the decoded frame, the floor of any
// decoder. JPEG-LS has no decoder in the toolkit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <jpeglib.h>
}
#include <openjpeg.h>
#include "BareIjg.h"

#include "Dcmjpeg12.h"
#include "Dcmjpeg2000Ex.h"
#include "RleCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

TCodecFrameInfo DentalFrame() {
  TCodecFrameInfo info;
  info.Columns = 1600;
  info.Rows = 1200;
  info.SamplesPerPixel = 1;
  info.BitsAllocated = 16;
  info.BitsStored = 12;
  info.PhotometricCode = 1;
  return info;
}

// A radiograph-like frame: smooth anatomy-sized shapes with sensor noise.
const Bytes& RawFrame() {
  static const Bytes frame = [] {
    const TCodecFrameInfo info = DentalFrame();
    Bytes out(CodecFrameSize(info));
    std::mt19937 random(42);
    std::normal_distribution<double> noise(0.0, 12.0);
    for (int y = 0; y < info.Rows; ++y)
      for (int x = 0; x < info.Columns; ++x) {
        const double dx = (x - 800) / 500.0, dy = (y - 600) / 400.0;
        double v = 2600 - 1500 * (dx * dx + dy * dy) + 300 * ((x / 90 + y / 70) % 2) + noise(random);
        v = v < 0 ? 0 : (v > 4095 ? 4095 : v);
        const auto s = static_cast<uint16_t>(v);
        const size_t k = 2 * (static_cast<size_t>(y) * info.Columns + x);
        out[k] = static_cast<uint8_t>(s);
        out[k + 1] = static_cast<uint8_t>(s >> 8);
      }
    return out;
  }();
  return frame;
}

const Bytes& JpegLossless() {
  static const Bytes s = EncodeJpeg12(RawFrame(), DentalFrame(), kJpegProcessLossless, 100);
  return s;
}
const Bytes& JpegExtended() {
  static const Bytes s = EncodeJpeg12(RawFrame(), DentalFrame(), kJpegProcessExtended, 90);
  return s;
}
const Bytes& Jpeg2000() {
  static const Bytes s = EncodeJpeg2000(RawFrame(), DentalFrame(), 100);
  return s;
}
const Bytes& Rle() {
  static const Bytes s = EncodeRleFrame(RawFrame(), DentalFrame());
  return s;
}

void Report(benchmark::State& state, const Bytes& compressed) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(RawFrame().size()));
  state.counters["compressed_bytes"] = static_cast<double>(compressed.size());
}

// Bare IJG (12-bit build): see BareIjg.h.
void BareIjgDecode(const Bytes& stream, Bytes& out) {
  bare_ijg::Decode(stream.data(), stream.size(), out.data());
}

// Bare OpenJPEG: decode from memory, leaving the samples in the library's planes.
struct BareInput {
  const Bytes* data;
  size_t pos;
};
OPJ_SIZE_T BareRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* in = static_cast<BareInput*>(user);
  if (in->pos >= in->data->size()) return static_cast<OPJ_SIZE_T>(-1);
  const size_t n = std::min<size_t>(count, in->data->size() - in->pos);
  std::memcpy(buffer, in->data->data() + in->pos, n);
  in->pos += n;
  return n;
}
OPJ_OFF_T BareSkipJ2k(OPJ_OFF_T count, void* user) {
  auto* in = static_cast<BareInput*>(user);
  in->pos += static_cast<size_t>(count);
  return count;
}
OPJ_BOOL BareSeek(OPJ_OFF_T offset, void* user) {
  static_cast<BareInput*>(user)->pos = static_cast<size_t>(offset);
  return OPJ_TRUE;
}

void BareOpenJpegDecode(const Bytes& stream) {
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_setup_decoder(codec, &parameters);
  BareInput input{&stream, 0};
  opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  opj_stream_set_user_data(s, &input, nullptr);
  opj_stream_set_user_data_length(s, stream.size());
  opj_stream_set_read_function(s, BareRead);
  opj_stream_set_skip_function(s, BareSkipJ2k);
  opj_stream_set_seek_function(s, BareSeek);
  opj_image_t* image = nullptr;
  if (!opj_read_header(s, codec, &image) || !opj_decode(codec, s, image) || !opj_end_decompress(codec, s))
    std::abort();
  benchmark::DoNotOptimize(image->comps[0].data);
  opj_image_destroy(image);
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
}

void BM_JpegLossless_Toolkit(benchmark::State& state) {
  const Bytes& stream = JpegLossless();  // encoded before the timed loop
  Bytes out(RawFrame().size());
  for (auto _ : state) benchmark::DoNotOptimize(DecodeJpeg12(stream, DentalFrame(), out));
  Report(state, stream);
}
void BM_JpegLossless_BareIjg(benchmark::State& state) {
  const Bytes& stream = JpegLossless();  // encoded before the timed loop
  Bytes out(RawFrame().size());
  for (auto _ : state) BareIjgDecode(stream, out);
  Report(state, stream);
}
void BM_JpegExtended_Toolkit(benchmark::State& state) {
  const Bytes& stream = JpegExtended();  // encoded before the timed loop
  Bytes out(RawFrame().size());
  for (auto _ : state) benchmark::DoNotOptimize(DecodeJpeg12(stream, DentalFrame(), out));
  Report(state, stream);
}
void BM_JpegExtended_BareIjg(benchmark::State& state) {
  const Bytes& stream = JpegExtended();  // encoded before the timed loop
  Bytes out(RawFrame().size());
  for (auto _ : state) BareIjgDecode(stream, out);
  Report(state, stream);
}
void BM_Jpeg2000Lossless_Toolkit(benchmark::State& state) {
  const Bytes& stream = Jpeg2000();  // encoded before the timed loop
  Bytes out(RawFrame().size());
  for (auto _ : state) benchmark::DoNotOptimize(DecodeJpeg2000(stream, DentalFrame(), out));
  Report(state, stream);
}
void BM_Jpeg2000Lossless_BareOpenJpeg(benchmark::State& state) {
  const Bytes& stream = Jpeg2000();  // encoded before the timed loop
  for (auto _ : state) BareOpenJpegDecode(stream);
  Report(state, stream);
}
void BM_Rle_Toolkit(benchmark::State& state) {
  const Bytes& stream = Rle();  // encoded before the timed loop
  Bytes out(RawFrame().size());
  for (auto _ : state) benchmark::DoNotOptimize(DecodeRleFrame(stream, DentalFrame(), out));
  Report(state, stream);
}
void BM_Rle_CopyFloor(benchmark::State& state) {
  const Bytes& stream = Rle();  // encoded before the timed loop
  Bytes out(RawFrame().size());
  for (auto _ : state) {
    std::memcpy(out.data(), RawFrame().data(), out.size());
    benchmark::ClobberMemory();
  }
  Report(state, stream);
}

BENCHMARK(BM_JpegLossless_Toolkit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLossless_BareIjg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegExtended_Toolkit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegExtended_BareIjg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg2000Lossless_Toolkit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg2000Lossless_BareOpenJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rle_Toolkit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rle_CopyFloor)->Unit(benchmark::kMillisecond);

}  // namespace
