/*
 * Tests the 8-, 12- and 16-bit JPEG builds: round trips through each encoder and decoder within a
 * per-case tolerance, the marker fields of the written streams, colour-space choices of the 8-bit
 * decoder, stream padding, and how errors and warnings reach the caller. Inspect walks a stream's
 * marker segments to pull out the frame marker, precision, sampling and first scan parameters that
 * the tests compare. ExpectJpegError checks the exact text of an EJpegCodecError and, when given,
 * part of the library's message, while CapturedMessages gathers the library's messages for tests
 * that count them. Header checks, refusals and randomly damaged streams exercise the paths taken
 * before and during decoding.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "Dcmjpeg12.h"
#include "Dcmjpeg16.h"
#include "Dcmjpeg8.h"

using codec_test::CapturedMessages;
using codec_test::Frame;
using codec_test::MaxDifference;
using codec_test::SyntheticFrame;
using Bytes = std::vector<uint8_t>;

namespace {

// What a test wants to know of a JPEG stream: the frame marker with its precision and the horizontal and
// vertical sampling of component 0, and the first scan's Ss and Al.
struct JpegStreamFacts {
  // frameMarker stays 0 and ss and al stay -1 when Inspect finds no frame or scan header.
  int frameMarker = 0;
  int precision = 0;
  int h0 = 0, v0 = 0;
  int ss = -1, al = -1;
  bool adobe = false, jfif = false;
};

JpegStreamFacts Inspect(const Bytes& s) {
  JpegStreamFacts f;
  // Starts after the two-byte start-of-image marker.
  size_t i = 2;
  // Stops at the first byte that is not 0xFF or when too few bytes remain for a marker and its
  // length.
  while (i + 4 <= s.size() && s[i] == 0xFF) {
    const int marker = s[i + 1];
    // A segment's length counts its own two bytes but not the marker, hence the step of 2 + length
    // below.
    const size_t length = static_cast<size_t>(s[i + 2]) << 8 | s[i + 3];
    const uint8_t* body = s.data() + i + 4;
    if (marker == 0xE0) f.jfif = true;
    if (marker == 0xEE) f.adobe = true;
    // The C0 to CF range holds the frame headers except C4, C8 and CC, which are not frames and
    // are left out.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      f.frameMarker = marker;
      f.precision = body[0];
      // After the precision, height, width and component count, body[7] is component 0's sampling
      // byte: horizontal factor in the high nibble, vertical in the low.
      f.h0 = body[7] >> 4;
      f.v0 = body[7] & 15;
    }
    if (marker == 0xDA) {
      // With n components the scan header has 1 + 2n bytes before Ss; one component puts Ss at
      // body[3] and Al in the low nibble of body[5].
      const int n = body[0];
      f.ss = body[1 + 2 * n];
      f.al = body[3 + 2 * n] & 15;
      // Only the first scan is read.
      break;
    }
    i += 2 + length;
  }
  return f;
}

using Decoder = Bytes (*)(std::span<const uint8_t>, const TCodecFrameInfo&);
using Encoder = Bytes (*)(std::span<const uint8_t>, const TCodecFrameInfo&, int, int);

struct JpegRoundTrip {
  std::string name;
  TCodecFrameInfo info;
  Encoder encode;
  Decoder decode;
  // process and quality go straight to the encoder; tolerance bounds the largest absolute sample
  // difference after decoding.
  int process;
  int quality;
  int64_t tolerance;
  int frameMarker;
  int precision;
};

class JpegRoundTrips : public testing::TestWithParam<JpegRoundTrip> {};

TEST_P(JpegRoundTrips, DecodeWithinTheirBound) {
  const JpegRoundTrip& c = GetParam();
  const Bytes raw = SyntheticFrame(c.info, 5);
  const Bytes stream = c.encode(raw, c.info, c.process, c.quality);
  // Every encoded stream has even length, padded when needed.
  EXPECT_EQ(stream.size() % 2, 0u);
  const JpegStreamFacts facts = Inspect(stream);
  EXPECT_EQ(facts.frameMarker, c.frameMarker);
  EXPECT_EQ(facts.precision, c.precision);
  if (c.process == kJpegProcessLossless) {
    // Lossless scans must use predictor selection value 1 with no point transform.
    EXPECT_EQ(facts.ss, 1) << "selection value";
    EXPECT_EQ(facts.al, 0) << "point transform";
  }
  TCodecFrameInfo decodeInfo = c.info;
  decodeInfo.PlanarConfiguration = 0;  // decoders always answer interleaved samples
  Bytes expected = raw;
  if (c.info.PlanarConfiguration == 1) expected = SyntheticFrame(decodeInfo, 5);
  const Bytes decoded = c.decode(stream, decodeInfo);
  ASSERT_EQ(decoded.size(), expected.size());
  EXPECT_LE(MaxDifference(decoded, expected, c.info), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg, JpegRoundTrips,
    testing::Values(
        JpegRoundTrip{"Lossless8Gray", Frame(61, 37, 1, 8, 8), EncodeJpeg8, DecodeJpeg8, 2, 100, 0, 0xC3, 8},
        JpegRoundTrip{"Lossless8Rgb", Frame(40, 30, 3, 8, 8), EncodeJpeg8, DecodeJpeg8, 2, 100, 0, 0xC3, 8},
        JpegRoundTrip{"Lossless8RgbPlanarInput", Frame(40, 30, 3, 8, 8, false, 2, 1), EncodeJpeg8,
                      DecodeJpeg8, 2, 100, 0, 0xC3, 8},
        JpegRoundTrip{"Lossless12Gray", Frame(64, 48, 1, 16, 12), EncodeJpeg12, DecodeJpeg12, 2, 100, 0, 0xC3,
                      12},
        JpegRoundTrip{"Lossless12Signed", Frame(64, 48, 1, 16, 12, true), EncodeJpeg12, DecodeJpeg12, 2, 100,
                      0, 0xC3, 12},
        JpegRoundTrip{"Lossless16GrayGoesToTheWideBuild", Frame(50, 40, 1, 16, 16), EncodeJpeg12,
                      DecodeJpeg16, 2, 100, 0, 0xC3, 16},
        JpegRoundTrip{"Lossless14GrayIsNotClipped", Frame(50, 40, 1, 16, 14), EncodeJpeg12, DecodeJpeg16, 2,
                      100, 0, 0xC3, 16},
        JpegRoundTrip{"Lossless16Signed", Frame(50, 40, 1, 16, 16, true), EncodeJpeg16, DecodeJpeg16, 2, 100,
                      0, 0xC3, 16},
        JpegRoundTrip{"Lossless12Rgb", Frame(20, 20, 3, 16, 12), EncodeJpeg12, DecodeJpeg12, 2, 100, 0, 0xC3,
                      12},
        JpegRoundTrip{"LosslessOnePixel", Frame(1, 1, 1, 8, 8), EncodeJpeg8, DecodeJpeg8, 2, 100, 0, 0xC3, 8},
        JpegRoundTrip{"Baseline8Gray", Frame(64, 64, 1, 8, 8), EncodeJpeg8, DecodeJpeg8, 0, 90, 6, 0xC0, 8},
        JpegRoundTrip{"Baseline8OnePixel", Frame(1, 1, 1, 8, 8), EncodeJpeg8, DecodeJpeg8, 0, 90, 6, 0xC0, 8},
        JpegRoundTrip{"Extended8GrayWithBaselineTables", Frame(64, 64, 1, 8, 8), EncodeJpeg8, DecodeJpeg8, 1,
                      90, 6, 0xC0, 8},
        JpegRoundTrip{"Extended12Gray", Frame(128, 64, 1, 16, 12), EncodeJpeg12, DecodeJpeg12, 1, 95, 24,
                      0xC1, 12},
        JpegRoundTrip{"Baseline12WritesExtendedProcess", Frame(64, 64, 1, 16, 12), EncodeJpeg12, DecodeJpeg12,
                      0, 95, 24, 0xC1, 12},
        JpegRoundTrip{"Baseline8RgbKeptAsRgb", Frame(64, 48, 3, 8, 8), EncodeJpeg8, DecodeJpeg8, 0, 95, 8,
                      0xC0, 8}),
    [](const testing::TestParamInfo<JpegRoundTrip>& info) { return info.param.name; });

TEST(Jpeg, BaselineClampsQuantisationToEightBitTables) {
  const TCodecFrameInfo info = Frame(32, 32, 1, 8, 8);
  const Bytes raw = SyntheticFrame(info);
  // At a quality as low as 5, the baseline request must still write a C0 frame, while the extended
  // request writes C1.
  EXPECT_EQ(Inspect(EncodeJpeg8(raw, info, kJpegProcessBaseline, 5)).frameMarker, 0xC0);
  EXPECT_EQ(Inspect(EncodeJpeg8(raw, info, kJpegProcessExtended, 5)).frameMarker, 0xC1);
}

TEST(Jpeg, FourTwoTwoPhotometricsAreCodedWithTwoByOneSampling) {
  for (int code : {4, 5}) {
    const TCodecFrameInfo info = Frame(32, 16, 3, 8, 8, false, code);
    const JpegStreamFacts f = Inspect(EncodeJpeg8(SyntheticFrame(info), info, kJpegProcessBaseline, 90));
    // Component 0 sampled 2 x 1 means the chroma components carry half the horizontal samples.
    EXPECT_EQ(f.h0, 2) << "code " << code;
    EXPECT_EQ(f.v0, 1) << "code " << code;
  }
  const TCodecFrameInfo full = Frame(32, 16, 3, 8, 8, false, 6);
  // Photometric code 6 keeps full sampling, 1 x 1.
  EXPECT_EQ(Inspect(EncodeJpeg8(SyntheticFrame(full), full, kJpegProcessBaseline, 90)).h0, 1);
  // Lossless coding keeps every chroma sample.
  const TCodecFrameInfo lossless = Frame(32, 16, 3, 8, 8, false, 4);
  EXPECT_EQ(Inspect(EncodeJpeg8(SyntheticFrame(lossless), lossless, kJpegProcessLossless, 90)).h0, 1);
}

// Colour decisions of the 8-bit decoder for three-sample data.
TEST(Jpeg, EightBitDecoderTakesTheColourSpaceFromThePhotometricCodeThenTheMarkers) {
  TCodecFrameInfo rgb = Frame(48, 32, 3, 8, 8, false, 2);
  const Bytes raw = SyntheticFrame(rgb);
  // This stream carries an Adobe marker, checked next, which later decides the colour space when
  // the code gives none.
  const Bytes rgbStream = EncodeJpeg8(raw, rgb, kJpegProcessBaseline, 95);  // RGB with an Adobe marker
  ASSERT_TRUE(Inspect(rgbStream).adobe);
  for (int code : {2, -1, 0, 7}) {
    TCodecFrameInfo as = rgb;
    as.PhotometricCode = code;
    // Codes 2, -1, 0 and 7 all leave the samples as RGB, within the lossy tolerance of 8.
    EXPECT_LE(MaxDifference(DecodeJpeg8(rgbStream, as), raw, rgb), 8) << "code " << code;
  }
  TCodecFrameInfo asYcc = rgb;
  asYcc.PhotometricCode = 6;
  // Forcing code 6 makes the decoder convert data that was never YCbCr, moving samples by more
  // than 40.
  EXPECT_GT(MaxDifference(DecodeJpeg8(rgbStream, asYcc), raw, rgb), 40) << "forced YCbCr converts";

  // YCbCr data (a JFIF stream): converted to RGB for the YCbCr codes and for -1 through the JFIF marker.
  TCodecFrameInfo ycc = Frame(48, 32, 3, 8, 8, false, 6);
  Bytes gray(CodecFrameSize(ycc));
  for (size_t k = 0; k < gray.size(); k += 3) {
    // A luminance ramp of k % 200 with both chroma samples at 128 converts to R = G = B = Y, so
    // each output sample can be checked against its input luminance.
    gray[k] = static_cast<uint8_t>(k % 200);
    gray[k + 1] = 128;
    gray[k + 2] = 128;
  }
  const Bytes yccStream = EncodeJpeg8(gray, ycc, kJpegProcessBaseline, 95);
  ASSERT_TRUE(Inspect(yccStream).jfif);
  for (int code : {6, 4, -1}) {
    TCodecFrameInfo as = ycc;
    as.PhotometricCode = code;
    const Bytes out = DecodeJpeg8(yccStream, as);
    int64_t worst = 0;  // neutral chroma: R = G = B = Y
    for (size_t k = 0; k < out.size(); k += 3)
      for (int s = 0; s < 3; ++s) worst = std::max<int64_t>(worst, std::llabs(int64_t{out[k + s]} - gray[k]));
    EXPECT_LE(worst, 8) << "code " << code;
  }

  // A lossless stream is never converted on the markers' word.
  const Bytes lossless = EncodeJpeg8(raw, rgb, kJpegProcessLossless, 100);
  TCodecFrameInfo unknown = rgb;
  unknown.PhotometricCode = -1;
  // Even with the code unknown, the lossless decode is byte for byte the RGB input.
  EXPECT_EQ(DecodeJpeg8(lossless, unknown), raw);
}

TEST(Jpeg, LosslessWideDecodersDoNotConvertColour) {
  const TCodecFrameInfo info = Frame(24, 24, 3, 16, 12);
  const Bytes raw = SyntheticFrame(info);
  const Bytes stream = EncodeJpeg12(raw, info, kJpegProcessLossless, 100);
  // Both wide builds return the lossless RGB samples unchanged.
  EXPECT_EQ(DecodeJpeg12(stream, info), raw);
  EXPECT_EQ(DecodeJpeg16(stream, info), raw);
}

TEST(Jpeg, EightBitLosslessDataDecodesIntoWideSamples) {
  const TCodecFrameInfo narrow = Frame(16, 8, 1, 8, 8);
  const Bytes raw = SyntheticFrame(narrow);
  const Bytes stream = EncodeJpeg8(raw, narrow, kJpegProcessLossless, 100);
  const Bytes wide = DecodeJpeg16(stream, Frame(16, 8, 1, 16, 8));
  ASSERT_EQ(wide.size(), raw.size() * 2);
  for (size_t k = 0; k < raw.size(); ++k) {
    EXPECT_EQ(wide[2 * k], raw[k]);
    // Each 8-bit value lands in the low byte of a little-endian 16-bit sample with a zero high
    // byte.
    EXPECT_EQ(wide[2 * k + 1], 0);
  }
}

TEST(Jpeg, DecodesIntoABufferOfAnyAlignment) {
  const TCodecFrameInfo info = Frame(30, 20, 1, 16, 12);
  const Bytes raw = SyntheticFrame(info);
  const Bytes stream = EncodeJpeg12(raw, info, kJpegProcessLossless, 100);
  Bytes storage(raw.size() + 1);
  // Starting one byte into the storage makes the 16-bit samples misaligned.
  const std::span<uint8_t> odd(storage.data() + 1, raw.size());
  EXPECT_EQ(DecodeJpeg12(stream, info, odd), raw.size());
  EXPECT_EQ(Bytes(odd.begin(), odd.end()), raw);
}

TEST(Jpeg, EncodedStreamsHaveEvenLengthWithAZeroPad) {
  int padded = 0;
  for (int size = 1; size <= 24; ++size) {
    const TCodecFrameInfo info = Frame(size, size + 1, 1, 8, 8);
    const Bytes stream = EncodeJpeg8(SyntheticFrame(info, size), info, kJpegProcessLossless, 100);
    ASSERT_EQ(stream.size() % 2, 0u);
    // An even stream ends either in FF D9 or in FF D9 followed by a single zero pad byte.
    const size_t eoi = stream[stream.size() - 1] == 0xD9 ? stream.size() - 2 : stream.size() - 3;
    EXPECT_EQ(stream[eoi], 0xFF);
    EXPECT_EQ(stream[eoi + 1], 0xD9);
    if (eoi == stream.size() - 3) {
      EXPECT_EQ(stream.back(), 0);
      ++padded;
    }
  }
  // At least one of the 24 sizes must need the pad, so that path is exercised.
  EXPECT_GT(padded, 0) << "no odd-length stream among the sizes tried";
}

void ExpectJpegError(const std::function<void()>& call, const std::string& message,
                     const std::string& libraryMessage = {}) {
  try {
    call();
    FAIL() << "no error";
  } catch (const EJpegCodecError& e) {
    EXPECT_EQ(e.Message, message);
    if (!libraryMessage.empty()) {
      EXPECT_THAT(e.LibraryMessage, testing::HasSubstr(libraryMessage));
    }
  }
}

TEST(Jpeg, EmptyStreamIsAFatalLibraryErrorShownOnce) {
  CapturedMessages messages;
  ExpectJpegError([] { DecodeJpeg8(Bytes{}, Frame(4, 4, 1, 8, 8)); }, kJpegFatalErrorText,
                  "Empty input file");
  // The library's fatal message is shown exactly once.
  EXPECT_EQ(messages.Texts, (std::vector<std::string>{"Empty input file"}));
}

TEST(Jpeg, DataWithoutStartOfImageIsAFatalLibraryError) {
  CapturedMessages messages;
  ExpectJpegError(
      [] {
        DecodeJpeg12(Bytes{0x42, 0x42, 0x42, 0x42}, Frame(4, 4, 1, 16, 12));
      },
      kJpegFatalErrorText, "Not a JPEG file: starts with 0x42 0x42");
}

TEST(Jpeg, TruncatedStreamWarnsOnceAndStillDecodes) {
  const TCodecFrameInfo info = Frame(64, 64, 1, 8, 8);
  Bytes stream = EncodeJpeg8(SyntheticFrame(info), info, kJpegProcessBaseline, 90);
  stream.resize(stream.size() / 2);
  CapturedMessages messages;
  const Bytes out = DecodeJpeg8(stream, info);
  EXPECT_EQ(out.size(), CodecFrameSize(info));
  // Half a baseline stream still decodes to a full-size frame, with a single warning.
  EXPECT_EQ(messages.Texts, (std::vector<std::string>{"Premature end of JPEG file"}));
}

// A warning about damaged coded data is what the caller is told as the frame's data error; the frame is
// decoded all the same (what the library made of the damage), and a whole stream has none.
TEST(Jpeg, DamagedCodedDataIsReportedAsADataError) {
  using SpanDecoder = size_t (*)(std::span<const uint8_t>, const TCodecFrameInfo&, std::span<uint8_t>,
                                 std::string*);
  // Each source is a 128 x 128 frame, so the stream passes the 1024-byte check that keeps the
  // overwritten window inside it.
  const struct {
    TCodecFrameInfo info;
    Encoder encode;
    SpanDecoder decode;
    int process;
  } sources[] = {
      {Frame(128, 128, 1, 8, 8), EncodeJpeg8, DecodeJpeg8, kJpegProcessBaseline},
      {Frame(128, 128, 1, 8, 8), EncodeJpeg8, DecodeJpeg8, kJpegProcessLossless},
      {Frame(128, 128, 1, 16, 12), EncodeJpeg12, DecodeJpeg12, kJpegProcessLossless},
      {Frame(128, 128, 1, 16, 16), EncodeJpeg16, DecodeJpeg16, kJpegProcessLossless},
  };
  for (const auto& s : sources) {
    SCOPED_TRACE(std::to_string(s.info.BitsStored) + " bits, process " + std::to_string(s.process));
    const Bytes whole = s.encode(SyntheticFrame(s.info), s.info, s.process, 90);
    ASSERT_GT(whole.size(), 1024u);
    Bytes overwritten = whole;
    const size_t middle = whole.size() / 2 - 128;
    // The window is 256 bytes centred on the stream's middle; its values run 0 to 254 under % 255,
    // so no 0xFF byte is written and no false marker appears.
    for (size_t i = 0; i < 256; ++i) overwritten[middle + i] = static_cast<uint8_t>((i * 37 + 11) % 255);
    const Bytes truncated(whole.begin(), whole.begin() + long(whole.size() / 2));
    const struct {
      const Bytes& stream;
      const char* error;  // the start of the data error; "" for none
    } cases[] = {{whole, ""}, {overwritten, "Corrupt JPEG data"}, {truncated, "Premature end of JPEG file"}};
    for (const auto& c : cases) {
      CapturedMessages messages;
      Bytes dest(CodecFrameSize(s.info));
      // A sentinel, so an untouched string would fail both the prefix and the empty-text checks.
      std::string error = "not set";
      EXPECT_EQ(s.decode(c.stream, s.info, dest, &error), dest.size());
      // rfind at position 0 is a starts-with check; every string starts with "", so the whole
      // stream also needs the equality check below.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      if (*c.error == 0) {
        EXPECT_EQ(error, "");
      }
      // A whole stream yields no message; a damaged one yields exactly one.
      EXPECT_EQ(messages.Texts.size(), *c.error == 0 ? 0u : 1u);
    }
    // The vector form tells the same.
    CapturedMessages quiet;
    std::string error;
    if (s.info.BitsStored == 8) DecodeJpeg8(truncated, s.info, &error);
    if (s.info.BitsStored == 12) DecodeJpeg12(truncated, s.info, &error);
    if (s.info.BitsStored == 16) DecodeJpeg16(truncated, s.info, &error);
    EXPECT_EQ(error, "Premature end of JPEG file");
  }
}

// The header check before allocation reads markers as the library does and lets through what the library
// decodes: stray bytes between markers, and a colour stream read as one sample (its luminance).
TEST(Jpeg, HeaderCheckLetsThroughWhatTheLibraryDecodes) {
  const TCodecFrameInfo rgb = Frame(24, 16, 3, 8, 8, false, 6);
  Bytes stream = EncodeJpeg8(SyntheticFrame(rgb), rgb, kJpegProcessBaseline, 90);
  // Three stray bytes after the start of image come before the next marker.
  stream.insert(stream.begin() + 2, {0x00, 0x42, 0x42});
  CapturedMessages messages;
  EXPECT_NO_THROW(CheckJpegFrame(stream, rgb));
  EXPECT_EQ(DecodeJpeg8(stream, rgb).size(), CodecFrameSize(rgb));
  const TCodecFrameInfo gray = Frame(24, 16, 1, 8, 8, false, 1);
  // The YCbCr stream is also let through for a one-sample description.
  EXPECT_NO_THROW(CheckJpegFrame(stream, gray));
  EXPECT_EQ(DecodeJpeg8(stream, gray).size(), CodecFrameSize(gray));
  ExpectJpegError([&] { CheckJpegFrame(stream, Frame(24, 16, 4, 8, 8)); },
                  "JPEG frame decodes to 24 x 16 with 3 samples, expected 24 x 16 with 4 samples");
  // Cut inside its frame header, the stream has none.
  size_t sof = 2;
  while (sof + 1 < stream.size() && !(stream[sof] == 0xFF && stream[sof + 1] == 0xC0)) ++sof;
  ASSERT_LT(sof + 1, stream.size());
  // Six bytes from the C0 marker keep only the marker, length, precision and one height byte, so
  // the frame header is incomplete.
  ExpectJpegError([&] { CheckJpegFrame(Bytes(stream.begin(), stream.begin() + sof + 6), rgb); },
                  kJpegFatalErrorText);
}

TEST(Jpeg, FrameLargerThanTheDescriptionFailsWithoutWritingPastTheBuffer) {
  const TCodecFrameInfo big = Frame(64, 64, 1, 8, 8);
  const Bytes stream = EncodeJpeg8(SyntheticFrame(big), big, kJpegProcessBaseline, 90);
  Bytes dest(CodecFrameSize(Frame(32, 32, 1, 8, 8)));  // exact size: ASan sees any overrun
  ExpectJpegError([&] { DecodeJpeg8(stream, Frame(32, 32, 1, 8, 8), dest); },
                  "JPEG frame is 64 x 64 with 1 sample, expected 32 x 32 with 1 sample");
  // A one-component stream cannot fill three samples per pixel, so the decode is refused.
  ExpectJpegError([&] { DecodeJpeg8(stream, Frame(64, 64, 3, 8, 8)); },
                  "JPEG frame decodes to 64 x 64 with 1 sample, expected 64 x 64 with 3 samples");
}

TEST(Jpeg, WiderLosslessDataIsRefusedInsteadOfScaledDown) {
  const TCodecFrameInfo info = Frame(16, 16, 1, 16, 12);
  const Bytes stream = EncodeJpeg12(SyntheticFrame(info), info, kJpegProcessLossless, 100);
  // A 12-bit lossless frame is refused by the 8-bit build instead of being scaled.
  ExpectJpegError([&] { DecodeJpeg8(stream, info); },
                  "JPEG frame of 12-bit precision cannot be decoded into 8-bit samples");
  // The 16-bit build refuses it too when the description asks for 8-bit samples.
  ExpectJpegError([&] { DecodeJpeg16(stream, Frame(16, 16, 1, 8, 8)); },
                  "JPEG frame of 12-bit precision cannot be decoded into 8-bit samples");
}

// The DCT processes are defined for 8 and 12 bits; a stream declaring another precision (GDCM writes 16 for
// a lossy 12-bit image) is refused by every build before anything is decoded. Lossless keeps its range.
TEST(Jpeg, DctStreamsOfOtherPrecisionsAreRefused) {
  const TCodecFrameInfo info = Frame(16, 16, 1, 16, 12);
  const Bytes extended = EncodeJpeg12(SyntheticFrame(info), info, kJpegProcessExtended, 90);
  size_t sof = 2;
  while (sof + 4 < extended.size() && !(extended[sof] == 0xFF && extended[sof + 1] == 0xC1)) ++sof;
  ASSERT_LT(sof + 4, extended.size());
  for (int precision : {16, 10, 4}) {
    Bytes stream = extended;
    // Four bytes after the C1 marker, past the two-byte length, is the frame's precision byte.
    stream[sof + 4] = static_cast<uint8_t>(precision);
    const std::string text = "JPEG frame of a DCT process has a sample precision of " +
                             std::to_string(precision) + " bits; only 8 and 12 bits are defined";
    ExpectJpegError([&] { CheckJpegFrame(stream, info); }, text);
    for (Decoder d : {static_cast<Decoder>(DecodeJpeg8), static_cast<Decoder>(DecodeJpeg12),
                      static_cast<Decoder>(DecodeJpeg16)}) {
      // Every build gives the same text as the header check, before any decoding.
      ExpectJpegError([&] { d(stream, info); }, text);
    }
  }
  const Bytes lossless = EncodeJpeg16(SyntheticFrame(Frame(16, 16, 1, 16, 16)), Frame(16, 16, 1, 16, 16),
                                      kJpegProcessLossless, 100);
  // A 16-bit lossless stream passes the same check.
  EXPECT_NO_THROW(CheckJpegFrame(lossless, Frame(16, 16, 1, 16, 16)));
}

TEST(Jpeg, JpegLsIsReportedAsNotDecodable) {
  const Bytes stream = {0xFF, 0xD8, 0xFF, 0xF7, 0x00, 0x0B, 0x10, 0x00,
                        0x04, 0x00, 0x04, 0x01, 0x01, 0x11, 0x00};
  for (Decoder d : {static_cast<Decoder>(DecodeJpeg8), static_cast<Decoder>(DecodeJpeg12),
                    static_cast<Decoder>(DecodeJpeg16)}) {
    // Each build gives the same text for this frame header.
    ExpectJpegError([&] { d(stream, Frame(4, 4, 1, 16, 16)); }, "JPEG-LS frames cannot be decoded");
  }
}

TEST(Jpeg, DecoderRefusesASmallBuffer) {
  Bytes dest(10);
  // Ten bytes are too few for a 4 x 4 8-bit frame, so the buffer is refused before the two-byte
  // stream is read.
  EXPECT_THROW(DecodeJpeg8(Bytes{0xFF, 0xD8}, Frame(4, 4, 1, 8, 8), dest), ECodecError);
}

TEST(Jpeg, EncodersRefuseWhatTheyCannotCode) {
  const TCodecFrameInfo wide = Frame(8, 8, 1, 16, 14);
  const Bytes data = SyntheticFrame(wide);
  // Fourteen stored bits cannot use the extended DCT process, cannot be coded baseline by the
  // 16-bit build, and cannot be coded lossless by the 8-bit build.
  EXPECT_THROW(EncodeJpeg12(data, wide, kJpegProcessExtended, 90), ECodecError);
  EXPECT_THROW(EncodeJpeg16(data, wide, kJpegProcessBaseline, 90), ECodecError);
  EXPECT_THROW(EncodeJpeg8(data, wide, kJpegProcessLossless, 90), ECodecError);
  // Three bytes are too few for an 8 x 8 frame.
  EXPECT_THROW(EncodeJpeg12(Bytes(3), wide, kJpegProcessLossless, 90), ECodecError);
  // The library's own refusal (grey colour space with three samples) comes back as its message.
  const TCodecFrameInfo odd = Frame(8, 8, 3, 8, 8, false, 1);
  ExpectJpegError([&] { EncodeJpeg8(SyntheticFrame(odd), odd, kJpegProcessBaseline, 90); },
                  "Bogus input colorspace");
}

// Damaged streams either decode or fail with a codec error, never touching memory outside their buffers.
TEST(Jpeg, DamagedStreamsFailCleanly) {
  struct Source {
    TCodecFrameInfo info;
    Encoder encode;
    Decoder decode;
    int process;
  };
  const std::vector<Source> sources = {
      {Frame(40, 24, 1, 8, 8), EncodeJpeg8, DecodeJpeg8, kJpegProcessBaseline},
      {Frame(40, 24, 3, 8, 8), EncodeJpeg8, DecodeJpeg8, kJpegProcessLossless},
      {Frame(40, 24, 1, 16, 12), EncodeJpeg12, DecodeJpeg12, kJpegProcessExtended},
      {Frame(40, 24, 1, 16, 16), EncodeJpeg16, DecodeJpeg16, kJpegProcessLossless},
  };
  CapturedMessages quiet;
  std::mt19937 random(3);
  for (const Source& s : sources) {
    const Bytes good = s.encode(SyntheticFrame(s.info), s.info, s.process, 90);
    for (int trial = 0; trial < 150; ++trial) {
      Bytes bad = good;
      // Every third trial also truncates, possibly to an empty stream; the flip loop then stops at
      // once.
      if (trial % 3 == 0) bad.resize(random() % bad.size());
      const int flips = 1 + static_cast<int>(random() % 6);
      for (int k = 0; k < flips && !bad.empty(); ++k)
        bad[random() % bad.size()] = static_cast<uint8_t>(random());
      Bytes dest(CodecFrameSize(s.info));
      try {
        // The vector decoders must either return a frame of the full size or throw an ECodecError;
        // any other exception fails the test.
        EXPECT_EQ(s.decode(bad, s.info).size(), dest.size());
      } catch (const ECodecError&) {
      }
    }
  }
}

}  // namespace
