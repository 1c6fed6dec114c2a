// Writes small seed frames for the codec target, made by the toolkit's own encoders, into the folder named
// on the command line: one file per frame, the codec target's 9-byte description followed by the frame.
//   codec_seeds fuzz/corpus-work/codec
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "CodecFrame.h"
#include "Dcmjpeg12.h"
#include "Dcmjpeg16.h"
#include "Dcmjpeg2000Ex.h"
#include "Dcmjpeg8.h"
#include "DcmjpegCommon.h"
#include "RleCodec.h"

namespace {

// Writes seed files for the codec fuzz target: each table entry becomes a frame description,
// MakeFrame fills a raw frame of that size, the matching encoder compresses it (JP2 seeds wrap the
// JPEG 2000 codestream in WrapJp2's boxes), and the 9-byte description the target parses goes in
// front before the file is written. The enum's order gives the codec byte, 0 to 5, that the target
// reads. An encoder that raises Exception costs only that seed, which is reported and skipped.
enum { kRle, kJpeg8, kJpeg12, kJpeg16, kJ2k, kJp2 };

// One row of the seed table, in the terms of the target's description; Photometric is the code
// itself, written to the file as code plus one.
struct Seed {
  int Codec;
  int Columns, Rows, Samples, Bits, Stored;
  bool Signed;
  int Planar, Photometric;
  int Process;  // JPEG process, or -1
};

// A gradient with some noise, so that every coding path has something to do.
std::vector<uint8_t> MakeFrame(const TCodecFrameInfo& Info) {
  const int bytes = CodecSampleBytes(Info.BitsAllocated);
  // This counts samples, not pixels: the frame's bytes divided by the bytes one sample takes.
  const size_t samples = CodecFrameSize(Info) / static_cast<size_t>(bytes);
  std::vector<uint8_t> raw(CodecFrameSize(Info));
  // A shift by 32 is undefined on a 32-bit value, so 32 stored bits take the full mask; 12 stored
  // bits give 0xFFF.
  const uint32_t mask = Info.BitsStored >= 32 ? 0xFFFFFFFFu : (1u << Info.BitsStored) - 1;
  uint32_t noise = 12345;
  for (size_t i = 0; i < samples; ++i) {
    noise = noise * 1103515245u + 12345u;
    // Sample i is i*37 plus 0 to 7 of noise, masked to the stored bits: with 8 bits, sample 7 is
    // 259 plus noise, which comes to 3 to 10.
    const uint32_t v = (static_cast<uint32_t>(i * 37) + ((noise >> 16) & 7)) & mask;
    kestra::detail::WriteRawSample(raw.data(), i, bytes, v);
  }
  return raw;
}

void Put32(std::vector<uint8_t>& Out, uint32_t V) {
  // Big endian, most significant byte first: 45 goes out as 00 00 00 2D.
  for (int s = 24; s >= 0; s -= 8) Out.push_back(static_cast<uint8_t>(V >> s));
}
void PutText(std::vector<uint8_t>& Out, const char* Text) {
  for (const char* p = Text; *p; ++p) Out.push_back(static_cast<uint8_t>(*p));
}

// A codestream in the boxes of a JP2 file: signature, file type, header (image header, colour), codestream.
std::vector<uint8_t> WrapJp2(const std::vector<uint8_t>& Codestream, const TCodecFrameInfo& Info) {
  std::vector<uint8_t> out;
  Put32(out, 12);
  PutText(out, "jP  ");
  Put32(out, 0x0D0A870A);
  Put32(out, 20);
  PutText(out, "ftypjp2 ");
  Put32(out, 0);
  PutText(out, "jp2 ");
  // The jp2h length is its own 8-byte header plus the 22-byte ihdr box and the 15-byte colr box
  // written below it.
  Put32(out, 8 + 22 + 15);
  PutText(out, "jp2h");
  Put32(out, 22);
  PutText(out, "ihdr");
  Put32(out, static_cast<uint32_t>(Info.Rows));
  Put32(out, static_cast<uint32_t>(Info.Columns));
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(Info.SamplesPerPixel));
  // Holds stored bits minus one, with the top bit set when signed: 12 unsigned bits give 11, and
  // 10 signed bits give 0x89.
  out.push_back(static_cast<uint8_t>((Info.BitsStored - 1) | (Info.Signed ? 0x80 : 0)));
  out.push_back(7);
  out.push_back(0);
  out.push_back(0);
  Put32(out, 15);
  PutText(out, "colr");
  out.push_back(1);
  out.push_back(0);
  out.push_back(0);
  Put32(out, Info.SamplesPerPixel == 1 ? 17 : 16);
  // The codestream box's length counts its own 8-byte header as well as the codestream.
  Put32(out, static_cast<uint32_t>(8 + Codestream.size()));
  PutText(out, "jp2c");
  out.insert(out.end(), Codestream.begin(), Codestream.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: codec_seeds <folder>\n");
    return 2;
  }
  const Seed seeds[] = {
      {kRle, 7, 5, 1, 8, 8, false, 0, 1, -1},
      {kRle, 16, 4, 1, 16, 12, false, 0, 1, -1},
      {kRle, 5, 3, 1, 32, 32, true, 0, 1, -1},
      {kRle, 6, 6, 3, 8, 8, false, 0, 2, -1},
      {kRle, 6, 6, 3, 8, 8, false, 1, 2, -1},
      {kRle, 4, 4, 3, 16, 16, false, 0, 2, -1},
      {kJpeg8, 16, 16, 1, 8, 8, false, 0, 1, kJpegProcessBaseline},
      {kJpeg8, 17, 9, 1, 8, 8, false, 0, 1, kJpegProcessExtended},
      {kJpeg8, 9, 7, 1, 8, 8, false, 0, 1, kJpegProcessLossless},
      {kJpeg8, 16, 16, 3, 8, 8, false, 0, 2, kJpegProcessBaseline},
      {kJpeg8, 16, 8, 3, 8, 8, false, 0, 4, kJpegProcessBaseline},
      {kJpeg8, 8, 8, 3, 8, 8, false, 0, 6, kJpegProcessBaseline},
      {kJpeg8, 8, 8, 3, 8, 8, false, 0, 2, kJpegProcessLossless},
      {kJpeg12, 16, 16, 1, 16, 12, false, 0, 1, kJpegProcessExtended},
      {kJpeg12, 9, 5, 1, 16, 12, false, 0, 1, kJpegProcessLossless},
      {kJpeg12, 8, 8, 1, 16, 10, true, 0, 1, kJpegProcessLossless},
      {kJpeg16, 9, 5, 1, 16, 16, false, 0, 1, kJpegProcessLossless},
      {kJpeg16, 8, 8, 1, 16, 14, true, 0, 1, kJpegProcessLossless},
      {kJpeg16, 6, 6, 3, 16, 16, false, 0, 2, kJpegProcessLossless},
      {kJ2k, 16, 16, 1, 8, 8, false, 0, 1, -1},
      {kJ2k, 33, 17, 1, 16, 12, false, 0, 1, -1},
      {kJ2k, 12, 12, 1, 16, 16, true, 0, 1, -1},
      {kJ2k, 8, 8, 3, 8, 8, false, 0, 2, -1},
      {kJp2, 16, 16, 1, 8, 8, false, 0, 1, -1},
      {kJp2, 8, 8, 3, 8, 8, false, 0, 2, -1},
  };
  int written = 0;
  for (const Seed& s : seeds) {
    TCodecFrameInfo info;
    info.Columns = s.Columns;
    info.Rows = s.Rows;
    info.SamplesPerPixel = s.Samples;
    info.BitsAllocated = s.Bits;
    info.BitsStored = s.Stored;
    info.Signed = s.Signed;
    info.PlanarConfiguration = s.Planar;
    info.PhotometricCode = s.Photometric;
    const std::vector<uint8_t> raw = MakeFrame(info);
    std::vector<uint8_t> frame;
    try {
      switch (s.Codec) {
        case kRle:
          frame = EncodeRleFrame(raw, info);
          break;
        case kJpeg8:
          frame = EncodeJpeg8(raw, info, s.Process, 90);
          break;
        case kJpeg12:
          frame = EncodeJpeg12(raw, info, s.Process, 90);
          break;
        case kJpeg16:
          frame = EncodeJpeg16(raw, info, s.Process, 90);
          break;
        case kJ2k:
          frame = EncodeJpeg2000(raw, info, 100);
          break;
        default:
          frame = WrapJp2(EncodeJpeg2000(raw, info, 100), info);
          break;
      }
    } catch (const Exception& e) {
      // &s - seeds is the seed's place in the table; written advances only for frames that were
      // made, so the file numbers have no gaps.
      std::fprintf(stderr, "codec_seeds: seed %d not made: %s\n", static_cast<int>(&s - seeds),
                   e.Message.c_str());
      continue;
    }
    // The layout the codec target reads: the first seed gives 00 07 00 05 00 01 08 08 20, and the
    // target turns the last byte back into photometric code 1.
    std::vector<uint8_t> out = {
        static_cast<uint8_t>(s.Codec),
        static_cast<uint8_t>(s.Columns),
        static_cast<uint8_t>(s.Columns >> 8),
        static_cast<uint8_t>(s.Rows),
        static_cast<uint8_t>(s.Rows >> 8),
        static_cast<uint8_t>(s.Samples),
        static_cast<uint8_t>(s.Bits),
        static_cast<uint8_t>(s.Stored),
        static_cast<uint8_t>((s.Signed ? 1 : 0) | (s.Planar << 1) | ((s.Photometric + 1) << 4))};
    out.insert(out.end(), frame.begin(), frame.end());
    const std::string name = std::string(argv[1]) + "/generated-" + std::to_string(written++);
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  }
  std::printf("codec_seeds: %d seeds in %s\n", written, argv[1]);
  return 0;
}
