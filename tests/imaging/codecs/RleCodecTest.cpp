/*
 * Tests a PackBits-style run-length codec through its segment encoder, frame encoder, frame
 * decoder and frame check. A frame, as RleFrame builds it, is a 64-byte header followed by the
 * segments. The header holds a little-endian segment count and the segments' offsets. There is one
 * segment for each byte of each sample, and the first segment of a sample holds its most
 * significant byte. The tests compare exact encoded bytes and round trips, check the error text
 * for malformed frames, and compare random code streams against PlainDecode, a byte-at-a-time
 * reference decoder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "RleCodec.h"

using codec_test::Frame;
using codec_test::SyntheticFrame;
using Bytes = std::vector<uint8_t>;

namespace {

// Encodes one segment of every stride-th byte of data, starting at index 0. The count rounds up,
// so 8 bytes at stride 2 give 4, and 7 bytes at stride 2 also give 4 (indexes 0, 2, 4, 6).
Bytes PackBits(const Bytes& data, int stride = 1) {
  Bytes out;
  EncodeRleSegment(data, static_cast<int>((data.size() + stride - 1) / stride), stride, out);
  return out;
}

Bytes Repeat(uint8_t value, size_t count) {
  return Bytes(count, value);
}

// Writes v least significant byte first into b[at..at+3]. b must already hold those bytes, because
// the function assigns by index rather than appending.
void PutLe32(Bytes& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// The top byte is cast to uint32_t before the shift of 24, so a byte of 0x80 or more is not
// shifted into the sign bit of int.
uint32_t GetLe32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// An RLE frame made by hand: the header, then the given segments one after another.
Bytes RleFrame(const std::vector<Bytes>& segments) {
  // The header has room for the count at byte 0 and up to 15 offsets at bytes 4, 8, and so on.
  // Offsets that are not written stay 0.
  Bytes out(64, 0);
  PutLe32(out, 0, static_cast<uint32_t>(segments.size()));
  for (size_t k = 0; k < segments.size(); ++k) {
    // Each offset is the frame's length before its segment goes in, so the first offset is always
    // 64. Segments are not padded here; a test that needs even offsets pads them itself.
    PutLe32(out, 4 + 4 * k, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), segments[k].begin(), segments[k].end());
  }
  return out;
}

struct PackBitsCase {
  std::string name;
  Bytes input;
  Bytes encoded;
};

class PackBitsEncoding : public testing::TestWithParam<PackBitsCase> {};

TEST_P(PackBitsEncoding, WritesTheExpectedBytesAndDecodesBack) {
  const PackBitsCase& c = GetParam();
  EXPECT_EQ(PackBits(c.input), c.encoded);
  // A one-segment frame of the same bytes decodes to the input.
  const TCodecFrameInfo info = Frame(static_cast<int>(c.input.size()), 1, 1, 8, 8);
  // The info describes input.size() columns, one row and one 8-bit sample, so the frame needs
  // exactly the one segment given.
  EXPECT_EQ(DecodeRleFrame(RleFrame({c.encoded}), info), c.input);
}

// The 128 bytes are all distinct, so they contain no run. They encode as a single literal with
// header 0x7F (128 - 1) followed by the bytes.
Bytes Literal128() {
  Bytes b;
  for (int k = 0; k < 128; ++k) b.push_back(static_cast<uint8_t>(k));
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A header byte n is read as signed. A value of 0..127 means n+1 literal bytes follow. A value of
// -1..-127 (0xFF..0x81) means the next byte is repeated 1-n times. So 0x81 gives 128 copies, and
// 130 sevens need 0x81 07 followed by 0xFF 07 for the last 2.
INSTANTIATE_TEST_SUITE_P(
    Rle, PackBitsEncoding,
    testing::Values(
        PackBitsCase{"LiteralRunAndClosingSingleRun", {1, 2, 2, 3}, {0x00, 0x01, 0xFF, 0x02, 0x00, 0x03}},
        PackBitsCase{"RunOf130SplitsInto128And2", Repeat(7, 130), {0x81, 0x07, 0xFF, 0x07}},
        PackBitsCase{"RunOf128IsOnePacket", Repeat(9, 128), {0x81, 0x09}},
        PackBitsCase{"SingleByte", {5}, {0x00, 0x05}},
        PackBitsCase{"ThreeDistinctBytesAreOneLiteral", {1, 2, 3}, {0x02, 0x01, 0x02, 0x03}},
        PackBitsCase{"RunOfThreeThenOther", {4, 4, 4, 5}, {0xFE, 0x04, 0x00, 0x05}},
        PackBitsCase{"ShortRunJoinsTheLiterals", {1, 1, 2}, {0x02, 0x01, 0x01, 0x02}},
        PackBitsCase{"FullLiteralBufferIsWrittenAtOnce", Literal128(), Concat({{0x7F}, Literal128()})},
        PackBitsCase{
            "LiteralsThenRunOf128", Concat({{1, 2}, Repeat(3, 128)}), {0x01, 0x01, 0x02, 0x81, 0x03}}),
    [](const testing::TestParamInfo<PackBitsCase>& info) { return info.param.name; });

// Stride 2 takes 1, 2, 2, 3 from the even indexes and skips every 9, so the result equals the
// first PackBitsEncoding case.
TEST(Rle, SegmentTakesEveryStrideByte) {
  EXPECT_EQ(PackBits({1, 9, 2, 9, 2, 9, 3, 9}, 2), (Bytes{0x00, 0x01, 0xFF, 0x02, 0x00, 0x03}));
}

TEST(Rle, SegmentRefusesCountAndStrideBeyondTheData) {
  Bytes out;
  // A count of 2 at stride 3 reaches index 3 of a 3-byte input, so the call must throw, and out
  // must stay empty.
  EXPECT_THROW(EncodeRleSegment(Bytes{1, 2, 3}, 2, 3, out), ECodecError);
  EXPECT_TRUE(out.empty());
}

TEST(Rle, PackBitsRoundTripsRandomData) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 200; ++trial) {
    Bytes data(1 + random() % 700);
    // On two trials of three the bytes take 1 to 4 values, which gives long runs (a single value
    // gives all zeros). On every third trial they may take 61, 121 or 181 values, which gives
    // mostly literals.
    const int alphabet = 1 + static_cast<int>(random() % 4) * (trial % 3 == 0 ? 60 : 1);
    for (auto& b : data) b = static_cast<uint8_t>(random() % alphabet);
    const Bytes encoded = PackBits(data);
    EXPECT_EQ(DecodeRleFrame(RleFrame({encoded}), Frame(static_cast<int>(data.size()), 1, 1, 8, 8)), data)
        << "trial " << trial;
  }
}

// 16-bit samples (little endian in memory) are two segments: the first holds the high bytes, the second the
// low bytes. Each case holds both directions: the encoder writes exactly these segments (each padded to an
// even length, the unused offsets 0) and the decoder makes the samples of them.
struct SixteenBitOrder {
  std::string name;
  std::vector<int> samples;
  Bytes high;  // segment 1 as written
  Bytes low;   // segment 2 as written
};

class SixteenBitRle : public testing::TestWithParam<SixteenBitOrder> {};

TEST_P(SixteenBitRle, FirstSegmentHoldsTheHighBytes) {
  const SixteenBitOrder& c = GetParam();
  const TCodecFrameInfo info = Frame(static_cast<int>(c.samples.size()), 1, 1, 16, 16);
  Bytes raw;
  // Each sample is stored little endian, low byte first, as the decoder must return it.
  for (int v : c.samples) {
    raw.push_back(static_cast<uint8_t>(v & 0xFF));
    raw.push_back(static_cast<uint8_t>(v >> 8));
  }
  const Bytes expected = RleFrame({c.high, c.low});
  EXPECT_EQ(EncodeRleFrame(raw, info), expected);
  EXPECT_EQ(DecodeRleFrame(expected, info), raw);
}

// Worked example: for 0x0102, 0x0304, 0x0506 the high bytes 01 03 05 become the literal 02 01 03
// 05, which is four bytes and already even. Four samples give a five-byte literal, padded with 00
// to six.
INSTANTIATE_TEST_SUITE_P(
    Rle, SixteenBitRle,
    testing::Values(
        SixteenBitOrder{
            "ThreeSamples", {0x0102, 0x0304, 0x0506}, {0x02, 0x01, 0x03, 0x05}, {0x02, 0x02, 0x04, 0x06}},
        SixteenBitOrder{"FourSamplesPadded",
                        {0x0102, 0x0304, 0x0506, 0x0708},
                        {0x03, 0x01, 0x03, 0x05, 0x07, 0x00},
                        {0x03, 0x02, 0x04, 0x06, 0x08, 0x00}},
        SixteenBitOrder{"TwoSamples", {0x1234, 0xABCD}, {0x01, 0x12, 0xAB, 0x00}, {0x01, 0x34, 0xCD, 0x00}},
        SixteenBitOrder{
            "TwoSamplesHighFirst", {0xAB12, 0xCD34}, {0x01, 0xAB, 0xCD, 0x00}, {0x01, 0x12, 0x34, 0x00}},
        SixteenBitOrder{"RunsInBothSegments", {0x0100, 0x0100, 0x0100}, {0xFE, 0x01}, {0xFE, 0x00}}),
    [](const testing::TestParamInfo<SixteenBitOrder>& info) { return info.param.name; });

TEST(Rle, OddSegmentsArePaddedWithAZeroByte) {
  // The frame is two pixels of three interleaved 8-bit samples, so segment k takes raw bytes k and
  // k+3.
  const TCodecFrameInfo info = Frame(2, 1, 3, 8, 8);
  const Bytes frame = EncodeRleFrame(Bytes{10, 20, 30, 11, 21, 31}, info);
  // Each segment "00 a 00 b" would be 4 bytes; two distinct bytes become a literal of 3 bytes, padded to 4.
  EXPECT_EQ(GetLe32(frame, 0), 3u);
  // Each segment is padded to 4 bytes, so the offsets step 64, 68, 72 and the frame ends at 76.
  EXPECT_EQ(GetLe32(frame, 4), 64u);
  EXPECT_EQ(GetLe32(frame, 8), 68u);
  EXPECT_EQ(GetLe32(frame, 12), 72u);
  EXPECT_EQ(Bytes(frame.begin() + 64, frame.begin() + 68), (Bytes{0x01, 10, 11, 0x00}));
  EXPECT_EQ(frame.size(), 76u);
}

TEST(Rle, ColourFramesComeOutInterleavedOrAsPlanes) {
  const Bytes frame = RleFrame({{0x01, 1, 2}, {0x01, 3, 4}, {0x01, 5, 6}});
  // The segments hold the planes 1 2, 3 4 and 5 6. With the last Frame argument 0 or 2 the decoder
  // interleaves them pixel by pixel; with 1 it writes one plane after another.
  EXPECT_EQ(DecodeRleFrame(frame, Frame(2, 1, 3, 8, 8, false, 2, 0)), (Bytes{1, 3, 5, 2, 4, 6}));
  EXPECT_EQ(DecodeRleFrame(frame, Frame(2, 1, 3, 8, 8, false, 2, 2)), (Bytes{1, 3, 5, 2, 4, 6}));
  EXPECT_EQ(DecodeRleFrame(frame, Frame(2, 1, 3, 8, 8, false, 2, 1)), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(Rle, ShortSegmentsAreZeroFilledAndLongOnesCut) {
  // Segment 1 yields 2 of 4 bytes; segment 2 a run of 100 for 4 samples.
  const Bytes frame = RleFrame({{0x01, 7, 8}, {0x9D, 5}});
  // The buffer is filled with 0xAA so that the test sees the missing high bytes zero-filled rather
  // than left as they were.
  Bytes dest(8, 0xAA);
  // 0x9D is -99 as a signed byte, which is a run of 1-(-99) = 100; only 4 of those bytes are used.
  // The call returns the 8 bytes written.
  EXPECT_EQ(DecodeRleFrame(frame, Frame(4, 1, 1, 16, 16), dest), 8u);
  // Each sample is its low byte (from segment 2, always 5) followed by its high byte (7, 8, then
  // the zero fill).
  EXPECT_EQ(dest, (Bytes{5, 7, 5, 8, 5, 0, 5, 0}));
}

// A pair of bytes expands to 128 at most: the frame such pairs can just fill is decoded (the rest of a short
// segment zero-filled), one byte more is refused up front, and a byte without its pair counts for nothing.
TEST(Rle, FramesAreTakenUpToTheGreatestExpansionOfTheirSegments) {
  // The 0x81 at the end of segment 2 has no value byte to repeat.
  const Bytes frame = RleFrame({{0x81, 5}, {0x00, 9, 0x81}});
  Bytes expected(256, 0);
  // Odd positions are the high bytes, all from segment 1's run of 128 fives. Only the first low
  // byte is 9; the other low bytes are zero.
  for (size_t k = 0; k < 128; ++k) expected[2 * k + 1] = 5;
  expected[0] = 9;
  EXPECT_EQ(DecodeRleFrame(frame, Frame(128, 1, 1, 16, 16)), expected);
  // The five segment bytes hold two whole pairs, so they expand to at most 256 bytes, exactly 128
  // 16-bit samples. 129 samples need 258 bytes.
  EXPECT_THROW(CheckRleFrame(frame, Frame(129, 1, 1, 16, 16)), ERleError);
  EXPECT_NO_THROW(CheckRleFrame(frame, Frame(128, 1, 1, 16, 16)));
}

TEST(Rle, ThirtyTwoBitSamplesUseFourSegments) {
  const TCodecFrameInfo info = Frame(5, 3, 1, 32, 32);
  const Bytes raw = SyntheticFrame(info);
  const Bytes frame = EncodeRleFrame(raw, info);
  // A 32-bit sample has four bytes, so a one-sample frame has four segments.
  EXPECT_EQ(GetLe32(frame, 0), 4u);
  EXPECT_EQ(DecodeRleFrame(frame, info), raw);
}

struct RleRoundTrip {
  std::string name;
  TCodecFrameInfo info;
};

class RleRoundTrips : public testing::TestWithParam<RleRoundTrip> {};

TEST_P(RleRoundTrips, AreExact) {
  const TCodecFrameInfo& info = GetParam().info;
  const Bytes raw = SyntheticFrame(info, 3);
  const Bytes frame = EncodeRleFrame(raw, info);
  // The header is 64 bytes and every segment is padded to an even length, so the whole frame is
  // even.
  EXPECT_EQ(frame.size() % 2, 0u);
  EXPECT_EQ(DecodeRleFrame(frame, info), raw);
}

// Gray12 keeps its 12 bits in 16-bit samples and so needs two segments; Rgb16 needs six and Gray32
// needs four.
INSTANTIATE_TEST_SUITE_P(Rle, RleRoundTrips,
                         testing::Values(RleRoundTrip{"Gray8", Frame(67, 41, 1, 8, 8)},
                                         RleRoundTrip{"Gray12", Frame(64, 64, 1, 16, 12)},
                                         RleRoundTrip{"Gray16Signed", Frame(33, 17, 1, 16, 16, true)},
                                         RleRoundTrip{"Rgb8", Frame(40, 30, 3, 8, 8)},
                                         RleRoundTrip{"Rgb8Planar", Frame(40, 30, 3, 8, 8, false, 2, 1)},
                                         RleRoundTrip{"Rgb16", Frame(20, 10, 3, 16, 16)},
                                         RleRoundTrip{"Gray32", Frame(9, 9, 1, 32, 32)},
                                         RleRoundTrip{"OnePixel", Frame(1, 1, 1, 8, 8)}),
                         [](const testing::TestParamInfo<RleRoundTrip>& info) { return info.param.name; });

struct MalformedRle {
  std::string name;
  Bytes frame;
  TCodecFrameInfo info;
  std::string message;
};

class MalformedRleFrames : public testing::TestWithParam<MalformedRle> {};

TEST_P(MalformedRleFrames, FailWithAClearMessage) {
  const MalformedRle& c = GetParam();
  // The buffer is exactly the frame's size, so any error comes from the frame rather than from a
  // small buffer.
  Bytes dest(CodecFrameSize(c.info));
  try {
    DecodeRleFrame(c.frame, c.info, dest);
    FAIL() << "no error";
  } catch (const ECodecError& e) {
    EXPECT_EQ(e.Message, c.message);
  }
}

// Offsets are written from segment 1 at byte 4 onward, so the count at byte 0 is kept. The frame
// is taken by value and returned edited.
Bytes WithOffsets(Bytes frame, std::initializer_list<uint32_t> offsets) {
  size_t k = 1;
  for (uint32_t o : offsets) PutLe32(frame, 4 * k++, o);
  return frame;
}

// Worked numbers: in OffsetInsideHeader the frame is 64 + 2 = 66 bytes and offset 10 lies inside
// the header. In SegmentsCannotFillTheFrame the frame is 64 + 2 + 1 = 67 bytes, while 128 16-bit
// samples need 256.
INSTANTIATE_TEST_SUITE_P(
    Rle, MalformedRleFrames,
    testing::Values(
        MalformedRle{"ShorterThanHeader", Bytes(63, 0), Frame(2, 2, 1, 8, 8),
                     "RLE frame of 63 bytes is shorter than its 64-byte header"},
        MalformedRle{"WrongSegmentCount", RleFrame({{0x00, 1}, {0x00, 2}}), Frame(1, 1, 1, 8, 8),
                     "RLE frame holds 2 segments, expected 1"},
        MalformedRle{"NoSegments", Bytes(64, 0), Frame(1, 1, 1, 8, 8),
                     "RLE frame holds 0 segments, expected 1"},
        MalformedRle{"OffsetInsideHeader", WithOffsets(RleFrame({{0x00, 1}}), {10}), Frame(1, 1, 1, 8, 8),
                     "RLE segment 1 offset 10 lies outside the frame of 66 bytes"},
        MalformedRle{"OffsetPastTheEnd", WithOffsets(RleFrame({{0x00, 1}, {0x00, 2}}), {64, 4000}),
                     Frame(1, 1, 1, 16, 16), "RLE segment 2 offset 4000 lies outside the frame of 68 bytes"},
        MalformedRle{"OffsetsOutOfOrder", WithOffsets(RleFrame({{0x00, 1}, {0x00, 2}}), {66, 64}),
                     Frame(1, 1, 1, 16, 16), "RLE segment 2 offset 64 lies before the previous segment"},
        MalformedRle{"TooManySegmentsForTheLayout", RleFrame({{0x00, 1}}), Frame(1, 1, 8, 16, 16),
                     "the RLE Segment #1 is not support now"},
        MalformedRle{"SegmentsCannotFillTheFrame", RleFrame({{0x81, 5}, {0x81}}), Frame(128, 1, 1, 16, 16),
                     "RLE frame of 67 bytes cannot fill a frame of 256 bytes"},
        MalformedRle{"TwentyFourBitSamples", RleFrame({{0x00, 1}}), Frame(1, 1, 1, 24, 24),
                     "the RLE Segment #1 is not support now"}),
    [](const testing::TestParamInfo<MalformedRle>& info) { return info.param.name; });

TEST(Rle, EncoderRefusesShortDataAndUnsupportedLayouts) {
  // Five bytes are fewer than the 8 that 2 x 2 16-bit samples need.
  EXPECT_THROW(EncodeRleFrame(Bytes(5), Frame(2, 2, 1, 16, 16)), ECodecError);
  try {
    // Eight 16-bit samples per pixel would need 16 segments, one more than the 15 offsets the
    // 64-byte header holds.
    EncodeRleFrame(Bytes(64), Frame(2, 2, 8, 16, 16));
    FAIL() << "no error";
  } catch (const ERleError& e) {
    EXPECT_EQ(e.Message, "the RLE Segment is not support now");
  }
}

TEST(Rle, DecoderRefusesASmallBuffer) {
  // Two 16-bit samples need 4 bytes, but dest holds only 3.
  Bytes dest(3);
  EXPECT_THROW(DecodeRleFrame(RleFrame({{0x01, 1, 2}, {0x01, 3, 4}}), Frame(2, 1, 1, 16, 16), dest),
               ECodecError);
}

// Random bytes after a valid header never take the decoder outside its buffers.
TEST(Rle, RandomSegmentDataStaysInBounds) {
  std::mt19937 random(11);
  // Three 16-bit samples per pixel need 6 segments, matching the 6 random segments of 0 to 39
  // bytes.
  const TCodecFrameInfo info = Frame(13, 7, 3, 16, 16);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<Bytes> segments(6);
    for (auto& s : segments) {
      s.resize(random() % 40);
      for (auto& b : s) b = static_cast<uint8_t>(random());
    }
    Bytes dest(CodecFrameSize(info));
    // Whatever the segments hold, the decoder must fill the whole buffer and report its size.
    EXPECT_EQ(DecodeRleFrame(RleFrame(segments), info, dest), dest.size());
  }
}

// A segment of random PackBits codes: literals and runs of every length, now and then a -128 (no bytes),
// expanding to about Target bytes; sometimes cut inside its last code.
Bytes RandomCodes(std::mt19937& random, size_t Target) {
  Bytes s;
  size_t expanded = 0;
  // The goal is 80 to 120 percent of Target; for example, a Target of 1000 gives 800 to 1200.
  const size_t goal = Target * (80 + random() % 41) / 100;
  // A share of 0 makes every code except the no-ops a run; a share of 100 makes every code a
  // literal.
  const int literalShare = static_cast<int>(random() % 101);  // from all runs to all literals
  while (expanded < goal) {
    const int pick = static_cast<int>(random() % 100);
    // With one chance in 100 the code is 0x80 (-128), which expands to nothing.
    if (pick == 0) {
      s.push_back(0x80);
    } else if (pick <= literalShare) {
      // Most literals are 1 to 6 bytes long; one in three may be any length from 1 to 128.
      const size_t length = random() % 3 == 0 ? 1 + random() % 128 : 1 + random() % 6;
      s.push_back(static_cast<uint8_t>(length - 1));
      for (size_t k = 0; k < length; ++k) s.push_back(static_cast<uint8_t>(random()));
      expanded += length;
    } else {
      const size_t length = random() % 3 == 0 ? 2 + random() % 127 : 2 + random() % 6;
      // The header is 257 - length: a length of 2 gives 0xFF (-1, so 1-(-1) = 2 copies) and a
      // length of 128 gives 0x81 (-127, so 128 copies).
      s.push_back(static_cast<uint8_t>(257 - length));
      s.push_back(static_cast<uint8_t>(random()));
      expanded += length;
    }
  }
  // One segment in four loses 0 to 2 bytes from its end, which may cut a literal's data or drop a
  // run's value byte.
  if (random() % 4 == 0) s.resize(s.size() - random() % std::min<size_t>(s.size(), 3));
  return s;
}

// PackBits decoding a byte at a time: Count bytes, those past the segment's end 0.
Bytes PlainDecode(const Bytes& Segment, size_t Count) {
  Bytes out;
  size_t pos = 0;
  while (out.size() < Count && pos < Segment.size()) {
    const int n = static_cast<int8_t>(Segment[pos++]);
    if (n >= 0) {
      // A literal cut short by the segment's end yields only the bytes that are there.
      for (int k = 0; k <= n && pos < Segment.size(); ++k) out.push_back(Segment[pos++]);
    } else if (n != -128 && pos < Segment.size()) {
      const uint8_t value = Segment[pos++];
      for (int k = 0; k < 1 - n; ++k) out.push_back(value);
    }
  }
  // The resize cuts anything past Count and zero-fills any shortage.
  out.resize(Count, 0);
  return out;
}

// Frames of many thousand samples, as radiographs have, decoded piece by piece and without branches on the
// codes' kinds in the middle of their segments: every byte as the plain decoder places it.
TEST(Rle, LargeFramesOfRandomCodesMatchAPlainDecoder) {
  std::mt19937 random(5);
  const std::vector<TCodecFrameInfo> layouts = {
      Frame(211, 67, 1, 16, 12), Frame(97, 51, 3, 8, 8),  Frame(97, 51, 3, 8, 8, false, 2, 1),
      Frame(61, 43, 3, 16, 16),  Frame(150, 40, 1, 8, 8), Frame(4096, 1, 1, 16, 16)};
  int decoded = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const TCodecFrameInfo& info = layouts[static_cast<size_t>(trial) % layouts.size()];
    const int sampleBytes = info.BitsAllocated / 8;
    // There is one segment per byte of each sample; for example, 16-bit RGB gives 2 x 3 = 6
    // segments.
    const int segments = sampleBytes * info.SamplesPerPixel;
    const size_t pixels = static_cast<size_t>(info.Columns) * static_cast<size_t>(info.Rows);
    std::vector<Bytes> codes;
    for (int k = 0; k < segments; ++k) codes.push_back(RandomCodes(random, pixels));
    for (auto& c : codes)
      if (c.size() % 2) c.push_back(0);  // segments start on even offsets
    const Bytes frame = RleFrame(codes);
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    try {
      // Frames whose segments cannot fill the frame are refused here and their trial is skipped.
      CheckRleFrame(frame, info);
    } catch (const ERleError&) {
      continue;  // too short to fill the frame even at the greatest expansion
    }
    Bytes expected(CodecFrameSize(info));
    for (int k = 0; k < segments; ++k) {
      const Bytes plane = PlainDecode(codes[static_cast<size_t>(k)], pixels);
      // A sample's first segment holds its most significant byte, which sits last in little-endian
      // memory. For 16-bit RGB, segment 3 is sample 1, byte 0.
      const int sample = k / sampleBytes, byte = sampleBytes - 1 - k % sampleBytes;
      const bool planar = info.PlanarConfiguration == 1;
      // Interleaved frames place the byte at sample*sampleBytes + byte and step by segments.
      // Planar frames give each sample a plane of pixels*sampleBytes bytes and step by
      // sampleBytes. For 16-bit RGB interleaved, segment 3 starts at 2 and steps by 6.
      const size_t first = planar ? static_cast<size_t>(sample) * pixels * sampleBytes + byte
                                  : static_cast<size_t>(sample * sampleBytes + byte);
      const size_t stride = planar ? static_cast<size_t>(sampleBytes) : static_cast<size_t>(segments);
      for (size_t i = 0; i < pixels; ++i) expected[first + i * stride] = plane[i];
    }
    ASSERT_EQ(DecodeRleFrame(frame, info), expected);
    ++decoded;
  }
  // More than 40 of the 60 trials must pass the check, so the skipped trials cannot empty the
  // test.
  EXPECT_GT(decoded, 40);
}

}  // namespace
