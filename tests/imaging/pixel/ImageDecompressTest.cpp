// Frame decompression: native byte orders, the codec dispatch, failures that keep the stored bytes, colour
// conversion, overlays and the sample range.
#include <gtest/gtest.h>

#include <climits>

#include "Dcmjpeg12.h"
#include "Dcmjpeg16.h"
#include "Dcmjpeg2000Ex.h"
#include "Dcmjpeg8.h"
#include "PixelTestSupport.h"
#include "RleCodec.h"
#include "ThrownMessage.h"

using namespace pixeltest;

namespace {

Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// An RLE frame from its segments (each already PackBits-coded).
Bytes RleFrame(const std::vector<Bytes>& Segments, int HeaderCount = -1) {
  // The 64-byte RLE header is a segment count (HeaderCount replaces it when not negative) followed
  // by 15 offsets, with unused offsets 0. 4 + 15 x 4 = 64, so segment data starts at 64.
  Bytes out = Le32(static_cast<uint32_t>(HeaderCount < 0 ? Segments.size() : HeaderCount));
  // Each offset is the previous one plus that segment's size; segments of 3 and 3 bytes get
  // offsets 64 and 67.
  uint32_t offset = 64;
  for (size_t k = 0; k < 15; ++k) {
    const Bytes o = Le32(k < Segments.size() ? offset : 0);
    out.insert(out.end(), o.begin(), o.end());
    if (k < Segments.size()) offset += static_cast<uint32_t>(Segments[k].size());
  }
  for (const Bytes& s : Segments) out.insert(out.end(), s.begin(), s.end());
  return out;
}

// A literal PackBits run of the bytes.
Bytes Literal(const Bytes& b) {
  // The header byte n - 1 announces n literal bytes, so Literal({1, 2}) is 1, 1, 2. b must hold 1
  // to 128 bytes for one literal run.
  Bytes out{static_cast<uint8_t>(b.size() - 1)};
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace

// ---- JPEG precision scan ----

struct PrecisionCase {
  const char* Name;
  Bytes Stream;
  int Precision;
};

class JpegPrecisionTest : public ::testing::TestWithParam<PrecisionCase> {};

TEST_P(JpegPrecisionTest, FindsTheFirstFrameHeader) {
  // The expected value is the precision byte of the first frame header, or 0 when a scan, a broken
  // marker or the end of the data comes first.
  EXPECT_EQ(GetJpegPrecision(GetParam().Stream), GetParam().Precision);
}

// Baseline reads precision 8 from SOF0. AfterApp0 skips a 4-byte APP0 to reach SOF3 with 12.
// PastTemAndDnl steps over a marker that has no length and over a DNL segment to reach SOF1 with
// 16. A scan before any frame, a non-marker byte after SOI, a cut-off header, a length running
// past the end, or no data at all each give 0.
INSTANTIATE_TEST_SUITE_P(
    Decompress, JpegPrecisionTest,
    ::testing::Values(
        PrecisionCase{"Baseline", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0, 0}, 8},
        PrecisionCase{
            "AfterApp0", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 1, 2, 0xFF, 0xC3, 0x00, 0x0B, 0x0C, 0, 0}, 12},
        PrecisionCase{"PastTemAndDnl",
                      {0xFF, 0xD8, 0xFF, 0x01, 0xFF, 0xDC, 0x00, 0x04, 0, 0, 0xFF, 0xC1, 0x00, 0x0B, 0x10, 0},
                      16},
        PrecisionCase{"ScanBeforeFrame", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0x56, 0x78}, 0},
        PrecisionCase{"BrokenMarker", {0xFF, 0xD8, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0}, 0},
        PrecisionCase{"CutOff", {0xFF, 0xD8, 0xFF, 0xC0, 0x00}, 0},
        PrecisionCase{"LengthPastTheEnd", {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 0xFF, 0xC0, 0, 0, 8}, 0},
        PrecisionCase{"Empty", {}, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Native frames ----

TEST(DecompressNative, LittleEndianFrameIsRawAsStored) {
  auto a = MakeImageList({.BitsAllocated = 16}, tsExplicitVRLittleEndian, Words({1, 2, 300, 4000}));
  TDicomImage image(a.get());
  // A decoded little-endian frame keeps its samples as stored, and MinValue and MaxValue come from
  // those samples.
  ASSERT_TRUE(image.DecompressFrame(0));
  const TDicomImageData* f = image.GetFrame(0);
  EXPECT_TRUE(f->Decoded);
  EXPECT_EQ(ReadWords(f->Data.get(), 4), (std::vector<int>{1, 2, 300, 4000}));
  EXPECT_EQ(f->MinValue, 1);
  EXPECT_EQ(f->MaxValue, 4000);
  EXPECT_TRUE(image.DecompressFrame(0));  // decoded once
}

TEST(DecompressNative, TrailingPadByteIsNotPartOfTheFrame) {
  auto a = MakeImageList({.Rows = 1, .Columns = 3}, tsExplicitVRLittleEndian, Bytes{1, 2, 3, 0});
  TDicomImage image(a.get());
  // Size is rows x columns x bytes per sample, 3 here, so the pad byte that makes the stored
  // length even is not part of the frame.
  ASSERT_TRUE(image.DecompressFrame(0));
  EXPECT_EQ(image.GetFrame(0)->Size, 3);
}

TEST(DecompressNative, ShortFrameFailsAndKeepsItsBytes) {
  // Five bytes are short of the 16-bit frame the description asks for. The throw leaves the frame
  // undecoded, with its stored bytes unchanged.
  auto a = MakeImageList({.BitsAllocated = 16}, tsExplicitVRLittleEndian, Bytes{1, 2, 3, 4, 5});
  TDicomImage image(a.get());
  EXPECT_THROW(image.DecompressFrame(0), Exception);
  EXPECT_FALSE(image.GetFrame(0)->Decoded);
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), (Bytes{1, 2, 3, 4, 5}));
}

TEST(DecompressNative, ImpossibleDescriptionFails) {
  // A description with zero rows is refused as a codec error.
  auto a = MakeImageList({.Rows = 0, .Columns = 2}, tsExplicitVRLittleEndian, Bytes{1, 2});
  TDicomImage image(a.get());
  EXPECT_THROW(image.DecompressFrame(0), ECodecError);
}

TEST(DecompressNative, OneBitFramesAreUnpacked) {
  // A 3 x 3 one-bit frame unpacks to one byte per pixel. The ninth pixel comes from bit 0 of the
  // second byte, so bits are taken least significant first.
  auto a = MakeImageList({.Rows = 3, .Columns = 3, .BitsAllocated = 1}, tsExplicitVRLittleEndian,
                         Bytes{0b10100101, 0b1});
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), (Bytes{1, 0, 1, 0, 0, 1, 0, 1, 1}));
  // PackOneBitSamples turns the unpacked bytes back into the stored bits, and MaxValue is 1.
  EXPECT_EQ(PackOneBitSamples(FrameBytes(image.GetFrame(0))), (Bytes{0b10100101, 0b1}));
  EXPECT_EQ(image.GetFrame(0)->MaxValue, 1);
}

struct SwapCase {
  const char* Name;
  int BitsAllocated;
  int Samples;
  std::string Photometric;
  Bytes Stored;
  Bytes Raw;
};

class BigEndianTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(BigEndianTest, EverySampleIsSwappedByItsWidth) {
  const SwapCase& c = GetParam();
  auto a = MakeImageList({.Rows = 1,
                          .Columns = 2,
                          .BitsAllocated = c.BitsAllocated,
                          .Samples = c.Samples,
                          .Photometric = c.Photometric,
                          .Planar = c.Samples == 3 ? 0 : -1},
                         tsExplicitVRBigEndian, c.Stored);
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), c.Raw);
}

// 8-bit samples stay as they are. 16- and 32-bit samples are byte-reversed one sample at a time,
// and each RGB sample is swapped on its own.
INSTANTIATE_TEST_SUITE_P(
    Decompress, BigEndianTest,
    ::testing::Values(
        SwapCase{"Gray8", 8, 1, "MONOCHROME2", {1, 2}, {1, 2}},
        SwapCase{"Gray16", 16, 1, "MONOCHROME2", {0x12, 0x34, 0xAB, 0xCD}, {0x34, 0x12, 0xCD, 0xAB}},
        SwapCase{"Gray32", 32, 1, "MONOCHROME2", {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
        SwapCase{"Rgb16",
                 16,
                 3,
                 "RGB",
                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                 {2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 12, 11}},
        SwapCase{"Rgb8", 8, 3, "RGB", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Sample range ----

struct RangeCase {
  const char* Name;
  int BitsAllocated;
  int PixelRepresentation;
  std::vector<int> Samples;  // 16-bit words (or bytes for 8 bits)
  double Slope;
  double Intercept;
  int Min;
  int Max;
};

class SampleRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(SampleRangeTest, MinAndMaxAreRescaled) {
  const RangeCase& c = GetParam();
  Bytes data;
  if (c.BitsAllocated == 8) {
    for (int v : c.Samples) data.push_back(static_cast<uint8_t>(v));
  } else {
    data = Words(c.Samples);
  }
  auto a = MakeImageList({.Rows = 1,
                          .Columns = static_cast<int>(c.Samples.size()),
                          .BitsAllocated = c.BitsAllocated,
                          .PixelRepresentation = c.PixelRepresentation},
                         tsExplicitVRLittleEndian, data);
  // Rescale Slope (0028,1053) and Rescale Intercept (0028,1052) are applied to the frame's
  // smallest and largest samples.
  a->FindOrAdd(0x0028, 0x1053)->SetAsFloat(0, c.Slope);
  a->FindOrAdd(0x0028, 0x1052)->SetAsFloat(0, c.Intercept);
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  EXPECT_EQ(image.GetFrame(0)->MinValue, c.Min);
  EXPECT_EQ(image.GetFrame(0)->MaxValue, c.Max);
}

// Min and Max are sample x slope + intercept, ordered by value. For example, NegativeSlope's 10
// and 4000 become -10 and -4000, and signed 0xFFF6 is -10. The Bytes case gives 3 + 5 = 8 and 200
// + 5 = 205.
INSTANTIATE_TEST_SUITE_P(
    Decompress, SampleRangeTest,
    ::testing::Values(RangeCase{"Unsigned12Slope2", 16, 0, {10, 4000, 200}, 2, 0, 20, 8000},
                      RangeCase{"Signed12Slope2", 16, 1, {10, 4000, 200}, 2, 0, 20, 8000},
                      RangeCase{"SignedNegative", 16, 1, {0xFFF6, 5}, 1, 0, -10, 5},
                      RangeCase{"UnsignedIntercept", 16, 0, {0, 2000}, 1, -1024, -1024, 976},
                      RangeCase{"SignedIntercept", 16, 1, {0, 2000}, 1, -1024, -1024, 976},
                      RangeCase{"NegativeSlope", 16, 0, {10, 4000}, -1, 0, -4000, -10},
                      RangeCase{"Bytes", 8, 0, {3, 200, 7}, 1, 5, 8, 205}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DecompressNative, ThirtyTwoBitRangeStaysInIntegers) {
  auto a = MakeImageList({.Rows = 1, .Columns = 2, .BitsAllocated = 32}, tsExplicitVRLittleEndian,
                         Bytes{0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0});
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  // The other sample, 5, is the minimum, while 0xFFFFFFFF comes out as a maximum of INT_MAX.
  EXPECT_EQ(image.GetFrame(0)->MinValue, 5);
  EXPECT_EQ(image.GetFrame(0)->MaxValue, INT_MAX);
}

TEST(DecompressNative, ColourRangeIsFixed) {
  auto a = MakeImageList({.Rows = 1, .Columns = 1, .Samples = 3, .Photometric = "RGB"},
                         tsExplicitVRLittleEndian, Bytes{9, 8, 7});
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  // Colour frames get a fixed range of 0 to 256 whatever the samples hold. Layout 0 is
  // pixel-interleaved, as the RLE cases below show.
  EXPECT_EQ(image.GetFrame(0)->MinValue, 0);
  EXPECT_EQ(image.GetFrame(0)->MaxValue, 256);
  EXPECT_EQ(image.GetFrame(0)->ColorLayout, 0);
  EXPECT_TRUE(image.IsColorFrame(*image.GetFrame(0)));
}

// ---- Dispatch ----

TEST(DecompressDispatch, UnknownTransferSyntaxNamesIt) {
  auto a = MakeImageList({}, tsJpegExtended_3_5, Bytes{0xFF, 0xD8, 0, 0});
  TDicomImage image(a.get());
  try {
    image.DecompressFrame(0);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The exact text, spelling included, is part of what is checked.
    EXPECT_EQ(e.Message, "Not Suport image's format:JPEG Extended (Process 3 & 5)");
  }
  EXPECT_FALSE(CanDecodeTransferSyntax(tsJpegExtended_3_5));
  EXPECT_TRUE(CanDecodeTransferSyntax(tsRleLossless));
}

TEST(DecompressDispatch, JpegLsKeepsItsStoredBytes) {
  const Bytes stored{0xFF, 0xD8, 0xFF, 0xF7, 0, 0};
  auto a = MakeImageList({}, tsJpegLsLossless, stored);
  TDicomImage image(a.get());
  EXPECT_FALSE(CanDecodeTransferSyntax(tsJpegLsLossless));
  // JPEG-LS cannot be decoded, yet this does not throw: the call returns false, keeps the stored
  // bytes and records a decode error.
  EXPECT_FALSE(image.DecompressFrame(0));
  EXPECT_FALSE(image.GetFrame(0)->Decoded);
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), stored);
  EXPECT_FALSE(image.GetDecodeError(0).empty());
}

TEST(DecompressDispatch, JpegWithoutStartMarkerRaises) {
  // A stream that does not start with the start-of-image marker throws, unlike a well-started
  // stream that fails to decode, which the next test shows.
  auto a = MakeImageList({}, tsJpegBaseline, Bytes{0xFF, 0xD9, 0, 0});
  TDicomImage image(a.get());
  try {
    image.DecompressFrame(0);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Decompress error for jpeg");
  }
  EXPECT_FALSE(image.GetFrame(0)->Decoded);
}

TEST(DecompressDispatch, FailedJpegKeepsItsBytesAndTellsOnce) {
  const Bytes stored{0xFF, 0xD8, 0x42, 0x42, 0x42, 0x42, 0xFF, 0xD9};
  auto a = MakeImageList({}, tsJpegBaseline, stored);
  TDicomImage image(a.get());
  CapturedMessages messages;
  // A decode failure shows its message once. The second call returns false without adding another
  // message.
  EXPECT_FALSE(image.DecompressFrame(0));
  EXPECT_FALSE(image.GetFrame(0)->Decoded);
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), stored);
  EXPECT_FALSE(image.GetDecodeError(0).empty());
  ASSERT_FALSE(messages.Texts.empty());
  const size_t shown = messages.Texts.size();
  EXPECT_FALSE(image.DecompressFrame(0));
  EXPECT_EQ(messages.Texts.size(), shown);
}

TEST(DecompressDispatch, PrecisionOfTheStreamChoosesTheDecoder) {
  TCodecFrameInfo info{.Columns = 2, .Rows = 2, .SamplesPerPixel = 1, .BitsAllocated = 16, .BitsStored = 12};
  const Bytes raw = Words({5, 4000, 300, 4095});
  const std::vector<uint8_t> jpeg = EncodeJpeg12(raw, info, kJpegProcessLossless, 100);
  // The data set claims 8 bits stored; the stream says 12.
  auto a = MakeImageList({.BitsAllocated = 16, .BitsStored = 8}, tsJpegLossless_14,
                         Bytes(jpeg.begin(), jpeg.end()));
  TDicomImage image(a.get());
  // The stream's own 12-bit precision picks the decoder even though the data set says 8 bits
  // stored, and the samples come back exactly.
  ASSERT_TRUE(image.DecompressFrame(0)) << image.GetDecodeError(0);
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), raw);
  // 2 x 2 samples of 2 bytes each give a Size of 8.
  EXPECT_EQ(image.GetFrame(0)->Size, 8);
}

TEST(DecompressDispatch, BaselineRgbLetsTheStreamTellItsColourSpace) {
  // YCbCr data coded with a JFIF marker: a baseline RGB image converts it, an extended-process one does not.
  TCodecFrameInfo info{.Columns = 8,
                       .Rows = 8,
                       .SamplesPerPixel = 3,
                       .BitsAllocated = 8,
                       .BitsStored = 8,
                       .PhotometricCode = 6};
  Bytes rgb;
  for (int i = 0; i < 64; ++i) {
    rgb.push_back(200);
    rgb.push_back(40);
    rgb.push_back(40);
  }
  Bytes ycc;
  for (int i = 0; i < 64; ++i) {  // (200, 40, 40) in YCbCr
    ycc.push_back(88);
    ycc.push_back(101);
    ycc.push_back(208);
  }
  // Each decode encodes the same YCbCr bytes and reads them back under the given transfer syntax
  // and process.
  auto decode = [&](int ts, int process) {
    const std::vector<uint8_t> jpeg = EncodeJpeg8(ycc, info, process, 95);
    auto a = MakeImageList({.Rows = 8, .Columns = 8, .Samples = 3, .Photometric = "RGB", .Planar = 0}, ts,
                           Bytes(jpeg.begin(), jpeg.end()));
    TDicomImage image(a.get());
    EXPECT_TRUE(image.DecompressFrame(0));
    EXPECT_TRUE(image.GetFrame(0)->ColorConverted);
    EXPECT_EQ(image.GetFrame(0)->ColorLayout, 0);
    return FrameBytes(image.GetFrame(0));
  };
  // Baseline decoding converts the samples back to about (200, 40, 40). The extended process keeps
  // the YCbCr values 88 and 208, yet both report ColorConverted.
  const Bytes baseline = decode(tsJpegBaseline, kJpegProcessBaseline);
  ASSERT_EQ(baseline.size(), 192u);
  EXPECT_NEAR(baseline[0], 200, 3);
  EXPECT_NEAR(baseline[1], 40, 3);
  const Bytes extended = decode(tsJpegExtended_2_4, kJpegProcessExtended);
  ASSERT_EQ(extended.size(), 192u);
  EXPECT_NEAR(extended[0], 88, 3);
  EXPECT_NEAR(extended[2], 208, 3);
}

TEST(DecompressDispatch, Jpeg2000RoundTripAndFailure) {
  TCodecFrameInfo info{
      .Columns = 3, .Rows = 2, .SamplesPerPixel = 1, .BitsAllocated = 16, .BitsStored = 16, .Signed = true};
  // Signed samples include 0xFC18 (-1000) and 0x8000 (-32768), so the expected range is -32768 to
  // 32767.
  const Bytes raw = Words({0xFC18, 0, 1000, 32767, 0x8000, 7});
  const std::vector<uint8_t> j2k = EncodeJpeg2000(raw, info, 100);
  auto a = MakeImageList({.Rows = 2, .Columns = 3, .BitsAllocated = 16, .PixelRepresentation = 1},
                         tsJpeg2000LosslessOnly, Bytes(j2k.begin(), j2k.end()));
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0)) << image.GetDecodeError(0);
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), raw);
  EXPECT_EQ(image.GetFrame(0)->MinValue, -32768);
  EXPECT_EQ(image.GetFrame(0)->MaxValue, 32767);

  // A codestream that stops right after its image header fails without throwing: false, stored
  // bytes kept and an error recorded.
  const Bytes broken{0xFF, 0x4F, 0xFF, 0x51, 0, 1, 2, 3};
  auto b = MakeImageList({.Rows = 2, .Columns = 3, .BitsAllocated = 16}, tsJpeg2000, broken);
  TDicomImage bad(b.get());
  CapturedMessages messages;
  EXPECT_FALSE(bad.DecompressFrame(0));
  EXPECT_EQ(FrameBytes(bad.GetFrame(0)), broken);
  EXPECT_FALSE(bad.GetDecodeError(0).empty());
}

// ---- RLE ----

struct RleColourCase {
  const char* Name;
  int Planar;
  Bytes Raw;
  int Layout;
};

class RleColourTest : public ::testing::TestWithParam<RleColourCase> {};

TEST_P(RleColourTest, SegmentsBecomePlanesOrPixels) {
  // Segments R = (1, 2), G = (3, 4), B = (5, 6).
  const Bytes rle = RleFrame({Literal({1, 2}), Literal({3, 4}), Literal({5, 6})});
  auto a = MakeImageList(
      {.Rows = 1, .Columns = 2, .Samples = 3, .Photometric = "RGB", .Planar = GetParam().Planar},
      tsRleLossless, rle);
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), GetParam().Raw);
  EXPECT_EQ(image.GetFrame(0)->ColorLayout, GetParam().Layout);
}

// Planar 0 interleaves the three segments pixel by pixel, and planar 1 keeps them as planes.
// Planar 2 gives the same bytes as planar 0 but reports layout 2.
INSTANTIATE_TEST_SUITE_P(Decompress, RleColourTest,
                         ::testing::Values(RleColourCase{"ByPixel", 0, {1, 3, 5, 2, 4, 6}, 0},
                                           RleColourCase{"Planes", 1, {1, 2, 3, 4, 5, 6}, 1},
                                           RleColourCase{"ToolkitBgr", 2, {1, 3, 5, 2, 4, 6}, 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(DecompressRle, ShortSegmentIsZeroFilled) {
  // A segment that codes one byte for a 3-byte frame leaves the other two bytes 0.
  const Bytes rle = RleFrame({Literal({9})});
  auto a = MakeImageList({.Rows = 1, .Columns = 3}, tsRleLossless, rle);
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), (Bytes{9, 0, 0}));
}

// The codec's refusals of malformed frames are pinned in its own tests (MalformedRleFrames); here: a refused
// frame passes the codec's error on and keeps its stored bytes.
TEST(DecompressRle, RefusedFrameKeepsItsStoredBytes) {
  Bytes frame = RleFrame({Literal({1, 2}), Literal({3, 4})});
  frame[8] = 0xFF;  // segment 2 starts past the end
  auto a = MakeImageList({.Rows = 1, .Columns = 2, .BitsAllocated = 16}, tsRleLossless, frame);
  TDicomImage image(a.get());
  // The frame is 64 header bytes plus two 3-byte literals, 70 in all. Raising the low byte of the
  // second offset (bytes 8 to 11) from 66 to 255 gives the reported offset.
  EXPECT_EQ(ThrownMessage<ECodecError>([&] { image.DecompressFrame(0); }),
            "RLE segment 2 offset 255 lies outside the frame of 70 bytes");
  EXPECT_FALSE(image.GetFrame(0)->Decoded);
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), frame);
}

// ---- YBR ----

struct YbrCase {
  const char* Name;
  std::string Photometric;
  int Y, Cb, Cr;
  int R, G, B;
};

class YbrPixelTest : public ::testing::TestWithParam<YbrCase> {};

TEST_P(YbrPixelTest, ConvertsWithTheChromaOffsetAndClamps) {
  const YbrCase& c = GetParam();
  auto a =
      MakeImageList({.Rows = 1, .Columns = 1, .Samples = 3, .Photometric = c.Photometric, .Planar = 0},
                    tsExplicitVRLittleEndian,
                    Bytes{static_cast<uint8_t>(c.Y), static_cast<uint8_t>(c.Cb), static_cast<uint8_t>(c.Cr)});
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  const TDicomImageData* f = image.GetFrame(0);
  EXPECT_TRUE(f->ColorConverted);
  EXPECT_EQ(f->ColorLayout, 2);  // B, G, R
  EXPECT_EQ(FrameBytes(f),
            (Bytes{static_cast<uint8_t>(c.B), static_cast<uint8_t>(c.G), static_cast<uint8_t>(c.R)}));
}

// The expectations follow the full-range conversion R = Y + 1.402(Cr-128), G = Y - 0.344(Cb-128) -
// 0.714(Cr-128), B = Y + 1.772(Cb-128), each clamped to 0..255. For example, Red gives 76 + 178 =
// 254, G 0.1 and B -0.2, so 254, 0, 0. Partial range maps 235 to 255 and 16 to 0. A one-column 422
// frame converts like full.
INSTANTIATE_TEST_SUITE_P(
    Decompress, YbrPixelTest,
    ::testing::Values(YbrCase{"White", "YBR_FULL", 255, 128, 128, 255, 255, 255},
                      YbrCase{"Black", "YBR_FULL", 0, 128, 128, 0, 0, 0},
                      YbrCase{"Gray", "YBR_FULL", 100, 128, 128, 100, 100, 100},
                      YbrCase{"RedClamps", "YBR_FULL", 255, 128, 255, 255, 164, 255},
                      YbrCase{"BlueClampsLow", "YBR_FULL", 10, 0, 128, 10, 54, 0},
                      YbrCase{"Red", "YBR_FULL", 76, 85, 255, 254, 0, 0},
                      YbrCase{"Ict", "YBR_ICT", 255, 128, 128, 255, 255, 255},
                      YbrCase{"PartialWhite", "YBR_PARTIAL_422", 235, 128, 128, 255, 255, 255},
                      YbrCase{"PartialBlack", "YBR_PARTIAL_422", 16, 128, 128, 0, 0, 0},
                      YbrCase{"FullNotSubsampled", "YBR_FULL_422", 255, 128, 128, 255, 255, 255}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DecompressYbr, PlanarInputGivesRgbPlanes) {
  // Two pixels: white and black, as planes Y, Cb, Cr.
  auto a = MakeImageList({.Rows = 1, .Columns = 2, .Samples = 3, .Photometric = "YBR_FULL", .Planar = 1},
                         tsExplicitVRLittleEndian, Bytes{255, 0, 128, 128, 128, 128});
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  EXPECT_EQ(image.GetFrame(0)->ColorLayout, 1);
  // Planar input gives layout 1: an R plane, a G plane and a B plane of two pixels each.
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), (Bytes{255, 0, 255, 0, 255, 0}));
}

TEST(DecompressYbr, Full422PairsShareTheirChroma) {
  // Three pixels: pairs (Y1 Y2 Cb Cr); the odd last pixel takes the first luma of its pair.
  auto a = MakeImageList({.Rows = 1, .Columns = 3, .Samples = 3, .Photometric = "YBR_FULL_422", .Planar = 0},
                         tsExplicitVRLittleEndian, Bytes{255, 0, 128, 128, 100, 0, 128, 128});
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  // Three pixels are stored as two pairs in 8 bytes and widen to 9 bytes of RGB.
  EXPECT_EQ(image.GetFrame(0)->Size, 9);
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), (Bytes{255, 255, 255, 0, 0, 0, 100, 100, 100}));
}

TEST(DecompressYbr, Short422FrameFails) {
  // Four pixels need two full pairs, or 8 bytes, but only 6 are given.
  auto a = MakeImageList({.Rows = 1, .Columns = 4, .Samples = 3, .Photometric = "YBR_FULL_422", .Planar = 0},
                         tsExplicitVRLittleEndian, Bytes{255, 0, 128, 128, 1, 2});
  TDicomImage image(a.get());
  EXPECT_THROW(image.DecompressFrame(0), Exception);
}

TEST(DecompressYbr, ColourTablesAreEmptiedForRawButKeptForJpeg) {
  auto a = MakeImageList({}, tsExplicitVRLittleEndian, Bytes(4));
  TDicomImage raw(a.get());
  // A colour table added before decoding shows which path clears it: the raw frame drops it, and
  // the JPEG-coded frame keeps it.
  raw.LUTs.push_back(std::make_unique<TDicomImagePalette>());
  ASSERT_TRUE(raw.DecompressFrame(0));
  EXPECT_FALSE(raw.HasLUT());

  TCodecFrameInfo info{.Columns = 2, .Rows = 2, .SamplesPerPixel = 1, .BitsAllocated = 8, .BitsStored = 8};
  const std::vector<uint8_t> jpeg = EncodeJpeg8(Bytes{1, 2, 3, 4}, info, kJpegProcessLossless, 100);
  auto b = MakeImageList({}, tsJpegLosslessSV1, Bytes(jpeg.begin(), jpeg.end()));
  TDicomImage coded(b.get());
  coded.LUTs.push_back(std::make_unique<TDicomImagePalette>());
  ASSERT_TRUE(coded.DecompressFrame(0));
  EXPECT_EQ(FrameBytes(coded.GetFrame(0)), (Bytes{1, 2, 3, 4}));
  EXPECT_TRUE(coded.HasLUT());
}

// ---- Overlays ----

TEST(DecompressOverlay, OnlyGraphicsOverlaysTakeABit) {
  auto a = MakeImageList({.Rows = 2, .Columns = 4}, tsExplicitVRLittleEndian, Bytes(8));
  // Groups 6000 and 6002 both describe 2 x 4 overlays. Only the one of type G is counted and laid
  // into OverlayPlane, where bits 0 and 7 of its byte light pixels 0 and 7.
  for (uint16_t g : {uint16_t{0x6000}, uint16_t{0x6002}}) {
    a->SetInteger(g, 0x0010, 2);
    a->SetInteger(g, 0x0011, 4);
    a->SetString(g, 0x0040, g == 0x6000 ? "R" : "G");
    AddBinary(*a, g, 0x3000, Bytes{g == 0x6000 ? uint8_t{0xFF} : uint8_t{0b10000001}, 0});
  }
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  EXPECT_EQ(image.OverlayCount, 1);
  EXPECT_EQ(image.OverlayPlane, (std::vector<uint16_t>{1, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(DecompressOverlay, ShortOverlayDataLaysOnlyWhatItHolds) {
  auto a = MakeImageList({.Rows = 4, .Columns = 4}, tsExplicitVRLittleEndian, Bytes(16));
  a->SetInteger(0x6000, 0x0010, 100);  // claims far more bits than the data and the plane hold
  a->SetInteger(0x6000, 0x0011, 100);
  a->SetString(0x6000, 0x0040, "G");
  AddBinary(*a, 0x6000, 0x3000, Bytes{0xFF});
  a->SetInteger(0x6002, 0x0010, 4);
  a->SetInteger(0x6002, 0x0011, 4);
  a->SetString(0x6002, 0x0040, "G");  // no data: counted, nothing laid
  TDicomImage image(a.get());
  ASSERT_TRUE(image.DecompressFrame(0));
  EXPECT_EQ(image.OverlayCount, 2);
  ASSERT_EQ(image.OverlayPlane.size(), 16u);
  // The one data byte covers the first 8 of the 16 pixels, and the rest stay 0.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(image.OverlayPlane[i], i < 8 ? 1 : 0) << i;
}

// ---- Streams that do not fit the image ----

struct MismatchCase {
  const char* Name;
  int StreamColumns, StreamRows, StreamSamples;
  int ImageColumns, ImageRows, ImageSamples;
  bool Jpeg2000;
};

class StreamMismatchTest : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(StreamMismatchTest, FailsWithoutWritingPastTheFrame) {
  const MismatchCase& c = GetParam();
  TCodecFrameInfo info{.Columns = c.StreamColumns,
                       .Rows = c.StreamRows,
                       .SamplesPerPixel = c.StreamSamples,
                       .BitsAllocated = 8,
                       .BitsStored = 8,
                       .PhotometricCode = c.StreamSamples == 3 ? 2 : 1};
  // Every sample is 77, so only the stream's size and samples differ from the description.
  const Bytes raw(static_cast<size_t>(c.StreamColumns * c.StreamRows * c.StreamSamples), 77);
  const std::vector<uint8_t> coded =
      c.Jpeg2000 ? EncodeJpeg2000(raw, info, 100) : EncodeJpeg8(raw, info, kJpegProcessLossless, 100);
  const Bytes stored(coded.begin(), coded.end());
  auto a = MakeImageList({.Rows = c.ImageRows,
                          .Columns = c.ImageColumns,
                          .Samples = c.ImageSamples,
                          .Photometric = c.ImageSamples == 3 ? "RGB" : "MONOCHROME2",
                          .Planar = 0},
                         c.Jpeg2000 ? tsJpeg2000LosslessOnly : tsJpegLosslessSV1, stored);
  TDicomImage image(a.get());
  CapturedMessages quiet;
  // The mismatch must fail without throwing: false, undecoded, stored bytes intact and an error
  // recorded.
  EXPECT_FALSE(image.DecompressFrame(0));
  EXPECT_FALSE(image.GetFrame(0)->Decoded);
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), stored);
  EXPECT_FALSE(image.GetDecodeError(0).empty());
}

INSTANTIATE_TEST_SUITE_P(Decompress, StreamMismatchTest,
                         ::testing::Values(MismatchCase{"JpegLarger", 8, 8, 1, 4, 4, 1, false},
                                           MismatchCase{"JpegSmaller", 2, 2, 1, 4, 4, 1, false},
                                           MismatchCase{"JpegMoreSamples", 4, 4, 3, 4, 4, 1, false},
                                           MismatchCase{"Jpeg2000Larger", 8, 8, 1, 4, 4, 1, true},
                                           MismatchCase{"Jpeg2000FewerComponents", 4, 4, 1, 4, 4, 3, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Tiny frames that declare huge pictures ----
//
// Each frame is a few dozen bytes under a description of 65535 x 65535 with 3 samples of 16 bits, some 25
// GB. The codecs' checks must refuse it from the frame's own header before the output is allocated: an
// allocation of that size would abort the test under AddressSanitizer, or exhaust the machine.

namespace {

struct JpegComponent {
  int H = 1, V = 1;
};

// SOI, a frame header (marker Sof) of the given size and components, a scan header and a few bytes of
// entropy-coded data, EOI.
Bytes JpegStream(int Sof, int Precision, int Width, int Height,
                 const std::vector<JpegComponent>& Components) {
  Bytes out{0xFF, 0xD8, 0xFF, static_cast<uint8_t>(Sof)};
  // The segment length counts itself (2), the precision (1), the height and width (2 each), the
  // component count (1) and 3 bytes per component: 17 for three components.
  const int length = 8 + 3 * static_cast<int>(Components.size());
  out.insert(out.end(), {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                         static_cast<uint8_t>(Precision), static_cast<uint8_t>(Height >> 8),
                         static_cast<uint8_t>(Height), static_cast<uint8_t>(Width >> 8),
                         static_cast<uint8_t>(Width), static_cast<uint8_t>(Components.size())});
  // Component ids count from 1, H and V share one byte, and the last byte is 0.
  for (size_t k = 0; k < Components.size(); ++k)
    out.insert(out.end(), {static_cast<uint8_t>(k + 1),
                           static_cast<uint8_t>(Components[k].H << 4 | Components[k].V), 0});
  // A one-component scan header of length 8, then 16 zero bytes of entropy-coded data. With SOI,
  // the frame marker and EOI, three components give 4 + 17 + 10 + 16 + 2 = 49 bytes.
  out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
  out.insert(out.end(), 16, 0x00);
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

// SOC and an image header (SIZ) of the given size and components, nothing after it.
Bytes J2kCodestream(uint32_t Width, uint32_t Height, int Components) {
  Bytes out{0xFF, 0x4F, 0xFF, 0x51};
  // SIZ length: 2 for itself, 2 of capabilities, eight 4-byte sizes and offsets (32) and a 2-byte
  // component count give 38, plus 3 bytes per component.
  const int length = 38 + 3 * Components;
  out.insert(out.end(), {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0, 0});
  for (uint32_t v : {Width, Height, 0u, 0u, Width, Height, 0u, 0u}) {
    const Bytes b = Be32(v);
    out.insert(out.end(), b.begin(), b.end());
  }
  out.insert(out.end(), {0, static_cast<uint8_t>(Components)});
  for (int k = 0; k < Components; ++k) out.insert(out.end(), {15, 1, 1});
  return out;
}

// The codestream in a JP2 file: signature, file type and codestream boxes.
Bytes Jp2File(const Bytes& Codestream) {
  Bytes out{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0x00, 0x00, 0x00, 0x14,
            0x66, 0x74, 0x79, 0x70, 0x6A, 0x70, 0x32, 0x20, 0x00, 0x00, 0x00, 0x00, 0x6A, 0x70, 0x32, 0x20};
  // The codestream box length is its own 8-byte header plus the codestream.
  const Bytes length = Be32(static_cast<uint32_t>(8 + Codestream.size()));
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), {0x6A, 0x70, 0x32, 0x63});
  out.insert(out.end(), Codestream.begin(), Codestream.end());
  return out;
}

struct HugeFrameCase {
  const char* Name;
  int TransferSyntax;
  int BitsAllocated;
  Bytes Frame;
  std::string Message;
};

constexpr int kHuge = 65535;

const std::vector<JpegComponent> kThree = {{}, {}, {}};

class HugeFrameTest : public ::testing::TestWithParam<HugeFrameCase> {};

// The same frame goes first to the codec's decode call that allocates its output, then through the
// image model, and both must report the same message.
TEST_P(HugeFrameTest, IsRefusedBeforeItsMemoryIsTaken) {
  const HugeFrameCase& c = GetParam();
  CapturedMessages quiet;

  // The codec on its own, through the call that allocates the frame for its caller.
  const TCodecFrameInfo info{.Columns = kHuge,
                             .Rows = kHuge,
                             .SamplesPerPixel = 3,
                             .BitsAllocated = c.BitsAllocated,
                             .BitsStored = c.BitsAllocated,
                             .PhotometricCode = 2};
  std::string codecMessage;
  // Picks the decoder by transfer syntax and, for JPEG, by bits allocated: 8 goes to the 8-bit
  // decoder and anything else to the 16-bit one.
  if (c.TransferSyntax == tsRleLossless) {
    codecMessage = ThrownMessageOr<ECodecError>("no error", [&] { DecodeRleFrame(c.Frame, info); });
  } else if (c.TransferSyntax == tsJpeg2000) {
    codecMessage = ThrownMessageOr<ECodecError>("no error", [&] { DecodeJpeg2000(c.Frame, info); });
  } else if (c.BitsAllocated == 8) {
    codecMessage = ThrownMessageOr<ECodecError>("no error", [&] { DecodeJpeg8(c.Frame, info); });
  } else {
    codecMessage = ThrownMessageOr<ECodecError>("no error", [&] { DecodeJpeg16(c.Frame, info); });
  }
  EXPECT_EQ(codecMessage, c.Message);

  // The image model: the frame fails and keeps its stored bytes.
  auto a = MakeImageList({.Rows = kHuge,
                          .Columns = kHuge,
                          .BitsAllocated = c.BitsAllocated,
                          .Samples = 3,
                          .Photometric = "RGB",
                          .Planar = 0},
                         c.TransferSyntax, c.Frame);
  TDicomImage image(a.get());
  std::string imageMessage;
  // Some refusals come back as a recorded decode error and others as an exception, so both are
  // caught and compared as one message.
  try {
    EXPECT_FALSE(image.DecompressFrame(0));
    imageMessage = image.GetDecodeError(0);
  } catch (const Exception& e) {
    imageMessage = e.Message;
  }
  EXPECT_EQ(imageMessage, c.Message);
  EXPECT_FALSE(image.GetFrame(0)->Decoded);
  EXPECT_EQ(FrameBytes(image.GetFrame(0)), c.Frame);
}

const std::string kHugeJpeg = "65535 x 65535 with 3 samples";

// 65535 x 65535 x 3 samples = 12884508675 bytes at 8 bits and 25769017350 at 16 bits. The RLE
// frame is 64 + 6 x 2 = 76 bytes, one segment per byte of each 16-bit sample. The JPEG frames are
// the 49 bytes built above.
INSTANTIATE_TEST_SUITE_P(
    Decompress, HugeFrameTest,
    ::testing::Values(
        HugeFrameCase{"JpegLosslessHeaderAgrees", tsJpegLossless_14, 16,
                      JpegStream(0xC3, 16, kHuge, kHuge, kThree),
                      "JPEG frame of 49 bytes is too short to code " + kHugeJpeg},
        HugeFrameCase{"JpegBaselineHeaderAgrees", tsJpegBaseline, 8,
                      JpegStream(0xC0, 8, kHuge, kHuge, kThree),
                      "JPEG frame of 49 bytes is too short to code " + kHugeJpeg},
        // 4:2:0 and progressive: the fewest blocks a DCT stream can code this picture in.
        HugeFrameCase{"JpegProgressiveSubsampled", tsJpegBaseline, 8,
                      JpegStream(0xC2, 8, kHuge, kHuge, {{2, 2}, {1, 1}, {1, 1}}),
                      "JPEG frame of 49 bytes is too short to code " + kHugeJpeg},
        HugeFrameCase{"JpegHeaderSmaller", tsJpegBaseline, 8, JpegStream(0xC0, 8, 16, 16, kThree),
                      "JPEG frame is 16 x 16 with 3 samples, expected " + kHugeJpeg},
        HugeFrameCase{"JpegFewerComponents", tsJpegLossless_14, 16, JpegStream(0xC3, 16, kHuge, kHuge, {{}}),
                      "JPEG frame decodes to 65535 x 65535 with 1 sample, expected " + kHugeJpeg},
        HugeFrameCase{
            "JpegWithoutFrameHeader", tsJpegBaseline, 8,
            Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0xFF, 0xD9},
            kJpegFatalErrorText},
        HugeFrameCase{"RleSegmentsTooShort", tsRleLossless, 16,
                      RleFrame({Bytes{0x81, 1}, Bytes{0x81, 2}, Bytes{0x81, 3}, Bytes{0x81, 4},
                                Bytes{0x81, 5}, Bytes{0x81, 6}}),
                      "RLE frame of 76 bytes cannot fill a frame of 25769017350 bytes"},
        HugeFrameCase{"Jpeg2000HeaderSmaller", tsJpeg2000, 16, J2kCodestream(16, 16, 3),
                      "JPEG 2000 frame is 16 x 16 with 3 components, expected " + kHugeJpeg},
        HugeFrameCase{"Jp2HeaderFewerComponents", tsJpeg2000, 16, Jp2File(J2kCodestream(kHuge, kHuge, 1)),
                      "JPEG 2000 frame is 65535 x 65535 with 1 components, expected " + kHugeJpeg},
        HugeFrameCase{"Jpeg2000WithoutImageHeader", tsJpeg2000, 16, Bytes{0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29},
                      "ERROR -> j2k_to_image: failed to decode image!"},
        // A header that honestly declares the picture: refused by the size limit (2 GiB by default).
        HugeFrameCase{"Jpeg2000HeaderAgreesAboveTheLimit", tsJpeg2000, 16, J2kCodestream(kHuge, kHuge, 3),
                      "JPEG 2000 frame of " + kHugeJpeg +
                          " takes 25769017350 bytes, more than the limit of 2147483648 bytes"},
        HugeFrameCase{"Jp2HeaderAgreesAboveTheLimit", tsJpeg2000, 8, Jp2File(J2kCodestream(kHuge, kHuge, 3)),
                      "JPEG 2000 frame of " + kHugeJpeg +
                          " takes 12884508675 bytes, more than the limit of 2147483648 bytes"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The JPEG 2000 size limit is the caller's: a program raises it (or lowers it) per call and per image.
TEST(Jpeg2000FrameLimit, IsTheCallersToSet) {
  // 16 x 8 samples of 2 bytes give 256 bytes. A limit of 255 refuses the frame and 256 accepts it,
  // in the check, in both decode calls and in the image model.
  CapturedMessages quiet;
  TCodecFrameInfo info{.Columns = 16, .Rows = 8, .SamplesPerPixel = 1, .BitsAllocated = 16, .BitsStored = 12};
  Bytes raw(256);
  // Odd bytes stay below 16, so each little-endian word fits in the 12 stored bits.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i % 2 == 0 ? i : i % 16);
  const Bytes stream = EncodeJpeg2000(raw, info, 100);
  const std::string refused =
      "JPEG 2000 frame of 16 x 8 with 1 sample takes 256 bytes, more than the limit of 255 bytes";
  for (uint64_t limit : {uint64_t{255}, uint64_t{256}}) {
    info.Jpeg2000FrameLimit = limit;
    Bytes out(256);
    const std::string expected = limit == 255 ? refused : "no error";
    EXPECT_EQ(ThrownMessageOr<ECodecError>("no error", [&] { CheckJpeg2000Frame(stream, info); }), expected);
    EXPECT_EQ(ThrownMessageOr<ECodecError>("no error", [&] { DecodeJpeg2000(stream, info); }), expected);
    EXPECT_EQ(ThrownMessageOr<ECodecError>("no error",
                                           [&] { DecodeJpeg2000(stream, info, std::span<uint8_t>(out)); }),
              expected);
    auto a = MakeImageList({.Rows = 8, .Columns = 16, .BitsAllocated = 16, .BitsStored = 12},
                           tsJpeg2000LosslessOnly, stream);
    TDicomImage image(a.get());
    image.Jpeg2000FrameLimit = limit;
    // With the image's own limit set, a refusal returns false, records the codec's message and
    // keeps the stored stream.
    EXPECT_EQ(image.DecompressFrame(0), limit == 256);
    if (limit == 255) {
      EXPECT_EQ(image.GetDecodeError(0), refused);
      EXPECT_EQ(FrameBytes(image.GetFrame(0)), stream);
    } else {
      EXPECT_EQ(FrameBytes(image.GetFrame(0)), raw);
    }
  }
}

}  // namespace
