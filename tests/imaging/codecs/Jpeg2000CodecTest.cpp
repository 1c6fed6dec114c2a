/*
 * Encodes synthetic frames to JPEG 2000 codestreams and decodes them back, checking lossless round
 * trips, the header fields the encoder writes, the decoder's thread setting, and the errors raised
 * for unknown formats, broken input and frame layouts the output cannot hold. Encoded streams are
 * also edited in place (a subsampling byte) or damaged at random to drive the decoder's error
 * paths. Error texts are compared exactly through ExpectJ2kError, and CapturedMessages collects
 * the codec's own messages where a test expects them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "Dcmjpeg2000Ex.h"

using codec_test::CapturedMessages;
using codec_test::Frame;
using codec_test::MaxDifference;
using codec_test::SyntheticFrame;
using Bytes = std::vector<uint8_t>;

namespace {

// Position of the first marker `code` in a codestream, or npos.
size_t FindMarker(const Bytes& s, uint8_t code) {
  // Stops one byte short of the end so s[i + 1] stays in range; a stream shorter than two bytes
  // gives npos.
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == 0xFF && s[i + 1] == code) return i;
  return std::string::npos;
}

struct J2kRoundTrip {
  std::string name;
  TCodecFrameInfo info;
};

// Each J2kRoundTrip name becomes the test's suffix through the lambda given to
// INSTANTIATE_TEST_SUITE_P.
class J2kRoundTrips : public testing::TestWithParam<J2kRoundTrip> {};

// Quality 100 is expected to be exact: the largest sample difference must be 0.
TEST_P(J2kRoundTrips, AreExact) {
  const TCodecFrameInfo& info = GetParam().info;
  const Bytes raw = SyntheticFrame(info, 9);
  const Bytes stream = EncodeJpeg2000(raw, info, 100);
  ASSERT_GE(stream.size(), 4u);
  // A bare codestream opens with the SOC marker followed at once by the SIZ marker, not with a JP2
  // box header.
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 4), (Bytes{0xFF, 0x4F, 0xFF, 0x51}));
  TCodecFrameInfo out = info;
  out.PlanarConfiguration = 0;
  // Decoders answer interleaved samples. SyntheticFrame draws its noise in row, column, sample
  // order whatever the layout, so rebuilding the frame with PlanarConfiguration 0 and the same
  // seed gives the same values in interleaved order.
  const Bytes expected = info.PlanarConfiguration == 1 ? SyntheticFrame(out, 9) : raw;
  EXPECT_EQ(MaxDifference(DecodeJpeg2000(stream, out), expected, info), 0);
}

INSTANTIATE_TEST_SUITE_P(J2k, J2kRoundTrips,
                         testing::Values(J2kRoundTrip{"Gray8", Frame(70, 50, 1, 8, 8)},
                                         J2kRoundTrip{"Gray12", Frame(64, 40, 1, 16, 12)},
                                         J2kRoundTrip{"Gray16", Frame(48, 48, 1, 16, 16)},
                                         J2kRoundTrip{"Gray16Signed", Frame(48, 40, 1, 16, 16, true)},
                                         J2kRoundTrip{"Gray12Signed", Frame(40, 48, 1, 16, 12, true)},
                                         J2kRoundTrip{"Rgb8", Frame(45, 33, 3, 8, 8)},
                                         J2kRoundTrip{"Rgb8PlanarInput", Frame(45, 33, 3, 8, 8, false, 2, 1)},
                                         J2kRoundTrip{"Rgb16", Frame(20, 36, 3, 16, 16)},
                                         J2kRoundTrip{"OnePixel", Frame(1, 1, 1, 8, 8)},
                                         J2kRoundTrip{"ThreeByFive", Frame(3, 5, 1, 16, 12)},
                                         J2kRoundTrip{"SixteenSquare", Frame(16, 16, 1, 8, 8)},
                                         J2kRoundTrip{"ThirtyOneHigh", Frame(300, 31, 1, 16, 16)}),
                         [](const testing::TestParamInfo<J2kRoundTrip>& info) { return info.param.name; });

TEST(J2k, CodestreamCarriesCommentLayersResolutionsAndSign) {
  const TCodecFrameInfo info = Frame(64, 64, 1, 16, 12, true);
  const Bytes s = EncodeJpeg2000(SyntheticFrame(info), info, 100);
  const size_t siz = FindMarker(s, 0x51);
  ASSERT_NE(siz, std::string::npos);
  // The SIZ segment's fixed fields take 40 bytes from its marker, so offset 40 is Ssiz of
  // component 0: the sign bit 0x80 with the precision minus one, 11 for 12 bits.
  EXPECT_EQ(s[siz + 40], 0x80 | 11) << "signed, 12 bits";
  const size_t cod = FindMarker(s, 0x52);
  ASSERT_NE(cod, std::string::npos);
  // In COD, offsets 6 and 7 hold the layer count big-endian, 8 the multiple-component transform
  // flag and 9 the decomposition levels.
  EXPECT_EQ(s[cod + 6] << 8 | s[cod + 7], 1) << "layers";
  EXPECT_EQ(s[cod + 8], 0) << "no colour transform";
  EXPECT_EQ(s[cod + 9], 5) << "decomposition levels";
  const std::string text(s.begin(), s.end());
  EXPECT_NE(text.find("Created by OpenJPEG version 0.9"), std::string::npos);
}

// The decoder's thread count is a setting (0 = one per processor, negatives as 0); the samples do not
// depend on it.
TEST(J2k, ThreadSettingChangesNothingButTheThreads) {
  const TCodecFrameInfo info = Frame(256, 200, 1, 16, 12);
  const Bytes stream = EncodeJpeg2000(SyntheticFrame(info), info, 100);
  // The setting is process-wide, so it is read first and put back at the end for the tests that
  // follow.
  const int before = GetJpeg2000DecodeThreads();
  SetJpeg2000DecodeThreads(0);
  // The decode with one thread per processor is the reference each other setting must match byte
  // for byte.
  const Bytes all = DecodeJpeg2000(stream, info);
  for (int threads : {1, 3, -5}) {
    SetJpeg2000DecodeThreads(threads);
    EXPECT_EQ(GetJpeg2000DecodeThreads(), threads < 0 ? 0 : threads);
    EXPECT_EQ(DecodeJpeg2000(stream, info), all) << threads;
  }
  SetJpeg2000DecodeThreads(before);
}

TEST(J2k, SmallFramesGetFewerResolutions) {
  // Rows are side + 3, so side is the shorter dimension; the expected levels are floor(log2(side))
  // capped at 5, as 31 gives 4 and 32 gives 5.
  for (auto [side, levels] : {std::pair{1, 0}, {2, 1}, {16, 4}, {31, 4}, {32, 5}, {500, 5}}) {
    const TCodecFrameInfo info = Frame(side, side + 3, 1, 8, 8);
    const Bytes s = EncodeJpeg2000(SyntheticFrame(info), info, 90);
    const size_t cod = FindMarker(s, 0x52);
    ASSERT_NE(cod, std::string::npos);
    EXPECT_EQ(s[cod + 9], levels) << "side " << side;
  }
}

// Only EJpeg2000Error is caught here; any other exception escapes and fails the test through
// gtest.
void ExpectJ2kError(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    FAIL() << "no error";
  } catch (const EJpeg2000Error& e) {
    EXPECT_EQ(e.Message, message);
  }
}

constexpr const char* kUnknownFormat = "ERROR -> j2k_to_image : Unknown input image format";
constexpr const char* kDecodeFailed = "ERROR -> j2k_to_image: failed to decode image!";

TEST(J2k, FormatsOtherThanCodestreamAndJp2AreUnknown) {
  const TCodecFrameInfo info = Frame(8, 8, 1, 8, 8);
  const Bytes s = EncodeJpeg2000(SyntheticFrame(info), info, 100);
  // Formats 2, 3 and -1 are refused before decoding with the unknown-format text.
  for (int format : {2, 3, -1}) ExpectJ2kError([&] { DecodeJpeg2000(s, info, format); }, kUnknownFormat);
  CapturedMessages quiet;
  // The JP2 format is accepted, but a bare codestream is not JP2, so the decode itself fails.
  ExpectJ2kError([&] { DecodeJpeg2000(s, info, kJ2kFormatJp2); }, kDecodeFailed);
}

TEST(J2k, BrokenInputFailsWithTheDecodeText) {
  const TCodecFrameInfo info = Frame(40, 40, 1, 16, 16);
  Bytes truncated = EncodeJpeg2000(SyntheticFrame(info), info, 100);
  // Keeping two thirds cuts the stream inside its coded data, after the headers.
  truncated.resize(truncated.size() * 2 / 3);
  CapturedMessages messages;
  // An empty input, eight bytes with no marker and the truncated stream all end in the same decode
  // text.
  for (const Bytes& bad : {Bytes{}, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, truncated})
    ExpectJ2kError([&] { DecodeJpeg2000(bad, info); }, kDecodeFailed);
  EXPECT_FALSE(messages.Texts.empty()) << "the codec's own errors are shown";
}

TEST(J2k, LayoutsThatCannotBePlacedAreRefusedBeforeDecoding) {
  CapturedMessages quiet;
  const TCodecFrameInfo rgb = Frame(32, 24, 3, 8, 8);
  const Bytes rgbStream = EncodeJpeg2000(SyntheticFrame(rgb), rgb, 100);
  // A three-component stream against a one-sample description is refused on the component count
  // alone.
  ExpectJ2kError([&] { DecodeJpeg2000(rgbStream, Frame(32, 24, 1, 8, 8)); },
                 "JPEG 2000 frame is 32 x 24 with 3 components, expected 32 x 24 with 1 sample");
  Bytes bigDest(CodecFrameSize(Frame(16, 24, 3, 8, 8)));
  // The destination is sized for the 16 x 24 description, so the width mismatch must be found
  // before anything is written into it.
  ExpectJ2kError([&] { DecodeJpeg2000(rgbStream, Frame(16, 24, 3, 8, 8), bigDest); },
                 "JPEG 2000 frame is 32 x 24 with 3 components, expected 16 x 24 with 3 samples");

  Bytes subsampled = rgbStream;
  const size_t siz = FindMarker(subsampled, 0x51);
  // Component 1's SIZ entry starts 3 bytes after component 0's at 41; setting XRsiz to 2 declares
  // half-width samples.
  subsampled[siz + 41 + 3] = 2;  // XRsiz of component 1
  ExpectJ2kError([&] { DecodeJpeg2000(subsampled, rgb); },
                 "JPEG 2000 component 1 is subsampled 2 x 1 and cannot be placed");

  const TCodecFrameInfo gray12 = Frame(16, 16, 1, 16, 12);
  const Bytes grayStream = EncodeJpeg2000(SyntheticFrame(gray12), gray12, 100);
  // A 12-bit component cannot be placed in 8-bit samples, so the decode is refused.
  ExpectJ2kError([&] { DecodeJpeg2000(grayStream, Frame(16, 16, 1, 8, 8)); },
                 "JPEG 2000 component 0 of 12-bit precision cannot be placed in 8-bit samples");
}

TEST(J2k, EightBitDataDecodesIntoWideSamples) {
  const TCodecFrameInfo narrow = Frame(16, 8, 1, 8, 8);
  const Bytes raw = SyntheticFrame(narrow);
  const Bytes wide = DecodeJpeg2000(EncodeJpeg2000(raw, narrow, 100), Frame(16, 8, 1, 16, 8));
  ASSERT_EQ(wide.size(), 2 * raw.size());
  // Wide samples are little-endian: each 8-bit value must come back in the low byte with a zero
  // high byte.
  for (size_t k = 0; k < raw.size(); ++k) EXPECT_EQ(wide[2 * k] | wide[2 * k + 1] << 8, raw[k]);
}

TEST(J2k, EncoderRefusesWhatItCannotCode) {
  // Five bytes are too few for a 4 x 4 frame, so the generic ECodecError is thrown rather than the
  // JPEG 2000 one.
  EXPECT_THROW(EncodeJpeg2000(Bytes(5), Frame(4, 4, 1, 8, 8), 100), ECodecError);
  const TCodecFrameInfo four = Frame(4, 4, 4, 8, 8);
  EXPECT_THROW(EncodeJpeg2000(Bytes(CodecFrameSize(four)), four, 100), EJpeg2000Error);
  const TCodecFrameInfo deep = Frame(4, 4, 1, 32, 24);
  EXPECT_THROW(EncodeJpeg2000(Bytes(CodecFrameSize(deep)), deep, 100), EJpeg2000Error);
  // An empty destination span is refused before the two-byte stream is read.
  EXPECT_THROW(DecodeJpeg2000(Bytes{0xFF, 0x4F}, Frame(4, 4, 1, 8, 8), std::span<uint8_t>()), ECodecError);
}

TEST(J2k, DamagedStreamsFailCleanly) {
  const std::vector<TCodecFrameInfo> infos = {Frame(40, 36, 1, 16, 12), Frame(33, 20, 3, 8, 8)};
  CapturedMessages quiet;
  std::mt19937 random(5);
  for (const TCodecFrameInfo& info : infos) {
    const Bytes good = EncodeJpeg2000(SyntheticFrame(info), info, 100);
    for (int trial = 0; trial < 150; ++trial) {
      Bytes bad = good;
      // Every third trial also truncates, possibly to nothing; the flip loop then skips, as it
      // checks for an empty vector.
      if (trial % 3 == 0) bad.resize(random() % bad.size());
      const int flips = 1 + static_cast<int>(random() % 6);
      // One to six random bytes are overwritten; the fixed seed keeps every run's trials the same.
      for (int k = 0; k < flips && !bad.empty(); ++k)
        bad[random() % bad.size()] = static_cast<uint8_t>(random());
      Bytes dest(CodecFrameSize(info));
      try {
        // A damaged stream must either fill the whole destination or throw an ECodecError; any
        // other exception fails the test.
        EXPECT_EQ(DecodeJpeg2000(bad, info, dest), dest.size());
      } catch (const ECodecError&) {
      }
    }
  }
}

}  // namespace
