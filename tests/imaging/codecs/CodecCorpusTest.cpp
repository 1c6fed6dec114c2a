// Real frames of the corpus decoded by our codecs and checked against other toolkits: pydicom (its own RLE
// and native decoding, run through tests/imaging/codecs/codec_frames.py) and DCMTK's dcmdjpeg/dcmdrle. What
// we encode is read back by those toolkits as well. Outside CI the tests skip when a tool is missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "Corpus.h"
#include "Dcmjpeg12.h"
#include "Dcmjpeg16.h"
#include "Dcmjpeg2000Ex.h"
#include "Dcmjpeg8.h"
#include "RleCodec.h"
#include "RunProgram.h"

// Decodes real corpus frames with the project's JPEG, RLE and JPEG 2000 decoders and compares the
// samples with those that pydicom or DCMTK produce; it also encodes frames and has those toolkits
// decode them. The CodecCorpus fixture keeps one pydicom session for the suite and gives each test
// its own temporary directory. ExtractFrame takes the coded frame and its geometry from the
// script, and Pixels takes the script's decoded samples. Wrap builds a DICOM file around a coded
// frame. DecodedBy runs a DCMTK decompressor and then reads the result back through Pixels, so
// every helper works only after SetUp has started the session.
extern char** environ;

using codec_test::CapturedMessages;
using codec_test::MaxDifference;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// Fixed absolute paths: HaveTool checks only that the path exists, so a program installed
// elsewhere counts as missing.
constexpr const char* kPython = "/usr/bin/python3";
// Comes from a macro that the build must define, otherwise this file does not compile.
constexpr const char* kScript = KESTRA_CODEC_FRAMES_SCRIPT;
constexpr const char* kDcmdjpeg = "/usr/bin/dcmdjpeg";
constexpr const char* kDcmcjpeg = "/usr/bin/dcmcjpeg";
constexpr const char* kDcmdrle = "/usr/bin/dcmdrle";
constexpr const char* kDcmcrle = "/usr/bin/dcmcrle";

// A file that cannot be opened yields an empty vector rather than an error; callers notice this
// through empty or size checks.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates any earlier file of that name, so leftovers from a previous call never remain at the
// end.
void WriteFile(const fs::path& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Answers the position of the text in the list: "RGB" gives 2 and "YBR_FULL" gives 6. Unknown or
// empty text falls back to 0, the same as "MONOCHROME1".
int PhotometricCode(const std::string& text) {
  static const std::vector<std::string> names = {"MONOCHROME1",  "MONOCHROME2",     "RGB",      "ARGB",
                                                 "YBR_FULL_422", "YBR_PARTIAL_422", "YBR_FULL", "CMYK"};
  for (size_t k = 0; k < names.size(); ++k)
    if (names[k] == text) return static_cast<int>(k);
  return 0;
}

// The photometric and transfer syntax texts are kept as the script wrote them, so Wrap can pass
// them on unchanged.
struct CorpusFrame {
  Bytes data;
  TCodecFrameInfo info;
  std::string photometric;
  std::string transferSyntax;
};

class CodecCorpus : public testing::Test {
 protected:
  // One pydicom process answers all the requests of a suite: its start costs more than most requests.
  static void TearDownTestSuite() { pydicom_.reset(); }

  // Order matters: corpus, then the interpreter, then the session (started once per suite), then
  // the script's "check" command.
  void SetUp() override {
    REQUIRE_CORPUS();
    RequireTool(kPython);
    if (!pydicom_)
      pydicom_ =
          std::make_unique<testprocess::TProgramSession>(std::vector<std::string>{kPython, kScript, "serve"});
    if (Pydicom({"check"}) != 0) {
      if (corpus::RequiredByCi()) FAIL() << "pydicom or numpy missing for " << kPython;
      GTEST_SKIP() << "pydicom or numpy missing for " << kPython;
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // The name carries the process id and the test name so that parallel runs and successive tests
    // do not share files. remove_all first clears anything left under the same name.
    dir_ = fs::temp_directory_path() / ("kestra-codec-" + std::to_string(getpid()) + "-" + test->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // dir_ stays empty when SetUp stopped before creating it, so nothing is removed in that case.
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Skips (or, under CI, fails) when a program is not installed; true when it is there.
  bool HaveTool(const char* path) {
    if (fs::exists(path)) return true;
    // Under CI this records a non-fatal failure but still answers false, so a caller such as the
    // RLE round trip goes on without the tool.
    if (corpus::RequiredByCi()) ADD_FAILURE() << path << " missing";
    return false;
  }
  void RequireTool(const char* path) {
    // GTEST_SKIP returns only from this helper; the skip is recorded for the test, and the
    // caller's code after the call still runs.
    if (!HaveTool(path)) GTEST_SKIP() << path << " missing";
  }

  fs::path Temp(const std::string& name) const { return dir_ / name; }

  // One command of codec_frames.py.
  static testprocess::TRun Pydicom(const std::vector<std::string>& Args) { return pydicom_->Call(Args); }

  // The script writes the coded bytes to frame.bin and ten whitespace-separated fields to
  // info.txt, read here in that order. The fixed names mean each call overwrites the previous
  // frame.
  CorpusFrame ExtractFrame(const fs::path& file, int index) {
    const fs::path data = Temp("frame.bin"), info = Temp("info.txt");
    EXPECT_EQ(Pydicom({"frame", file.string(), std::to_string(index), data.string(), info.string()}), 0)
        << file;
    CorpusFrame f;
    f.data = ReadFile(data);
    std::ifstream in(info);
    // A pixelRep of 1 marks signed samples; the frame count is read only to advance past it and is
    // then discarded.
    int pixelRep = 0, frames = 0;
    in >> f.info.Columns >> f.info.Rows >> f.info.SamplesPerPixel >> f.info.BitsAllocated >>
        f.info.BitsStored >> pixelRep >> f.photometric >> f.info.PlanarConfiguration >> frames >>
        f.transferSyntax;
    f.info.Signed = pixelRep == 1;
    f.info.PhotometricCode = PhotometricCode(f.photometric);
    return f;
  }

  Bytes Pixels(const fs::path& file, int index) {
    const fs::path out = Temp("pixels.bin");
    // Removed first so that a failed command yields empty bytes, not the samples of an earlier
    // call.
    fs::remove(out);
    EXPECT_EQ(Pydicom({"pixels", file.string(), std::to_string(index), out.string()}), 0) << file;
    return ReadFile(out);
  }

  // The argument order must match the script's "wrap" command. Planar configuration and the
  // numeric photometric code are not passed; only the photometric text is.
  fs::path Wrap(const Bytes& frame, const TCodecFrameInfo& info, const std::string& photometric,
                const std::string& transferSyntax) {
    const fs::path framePath = Temp("ours.bin"), out = Temp("ours.dcm");
    WriteFile(framePath, frame);
    EXPECT_EQ(Pydicom({"wrap", framePath.string(), std::to_string(info.Columns), std::to_string(info.Rows),
                       std::to_string(info.SamplesPerPixel), std::to_string(info.BitsAllocated),
                       std::to_string(info.BitsStored), info.Signed ? "1" : "0", photometric, transferSyntax,
                       out.string()}),
              0);
    return out;
  }

  // Decompresses a file with a DCMTK tool and answers its samples.
  Bytes DecodedBy(const char* tool, const fs::path& file) {
    const fs::path out = Temp("decoded.dcm");
    // Removed first for the same reason as in Pixels; the answer is frame 0 of the decompressed
    // file as pydicom reads it.
    fs::remove(out);
    EXPECT_EQ(testprocess::Run({tool, file.string(), out.string()}), 0) << tool << " " << file;
    return Pixels(out, 0);
  }

 private:
  // Inline static, so one session outlives the tests of a suite until TearDownTestSuite resets it.
  static inline std::unique_ptr<testprocess::TProgramSession> pydicom_;
  fs::path dir_;
};

enum class Codec { Jpeg, Rle, J2k };
enum class Reference { Dcmdjpeg, Pydicom, OtherFile, None };

Bytes Decode(Codec codec, const Bytes& frame, const TCodecFrameInfo& info) {
  switch (codec) {
    case Codec::Jpeg: {
      // As frame decompression does: the build follows the stream's own sample precision.
      const int precision = kestra::detail::ScanJpegFrameHeader(frame).Precision;
      // For example, precision 8 goes to DecodeJpeg8, 12 to DecodeJpeg12, and the 16 of a lossless
      // 16-bit stream to DecodeJpeg16.
      if (precision <= 8) return DecodeJpeg8(frame, info);
      if (precision <= 12) return DecodeJpeg12(frame, info);
      return DecodeJpeg16(frame, info);
    }
    case Codec::Rle:
      return DecodeRleFrame(frame, info);
    case Codec::J2k:
      return DecodeJpeg2000(frame, info);
  }
  // Reached only for a value outside the enum.
  return {};
}

// One parameterised case; tolerance is the largest sample difference MaxDifference may report
// against the reference.
struct CorpusCase {
  std::string name;
  std::string file;
  int frame;
  Codec codec;
  Reference reference;
  std::string other;                  // file whose samples are the reference (OtherFile), or empty
  std::vector<std::string> compress;  // DCMTK tool and options that first compress `file` (empty: none)
  // Any value other than -2 replaces the code derived from the file, as -1 does for the stream
  // without a colour transform.
  int photometricOverride;            // -2: from the file
  int64_t tolerance;
  bool codecWarns = false;  // the codec shows a warning about the stream (and still decodes it)
};

class CorpusFrames : public CodecCorpus, public testing::WithParamInterface<CorpusCase> {};

TEST_P(CorpusFrames, DecodeLikeTheReference) {
  const CorpusCase& c = GetParam();
  fs::path file = corpus::File(c.file);
  // DCMTK first compresses the corpus file: argv is the tool and its options, then the input and
  // output paths, and the compressed file replaces `file` for the rest of the test.
  if (!c.compress.empty()) {
    RequireTool(c.compress[0].c_str());
    const fs::path compressed = Temp("compressed.dcm");
    std::vector<std::string> argv = c.compress;
    argv.push_back(file.string());
    argv.push_back(compressed.string());
    ASSERT_EQ(testprocess::Run(argv), 0) << c.compress[0];
    file = compressed;
  }
  if (c.reference == Reference::Dcmdjpeg) RequireTool(kDcmdjpeg);
  CorpusFrame f = ExtractFrame(file, c.frame);
  ASSERT_FALSE(f.data.empty());
  if (c.photometricOverride != -2) f.info.PhotometricCode = c.photometricOverride;
  // Collects the messages shown while it lives, so it must be constructed before decoding.
  CapturedMessages messages;
  const Bytes ours = Decode(c.codec, f.data, f.info);
  // This size check and the message check run even for Reference::None, which stops right after
  // them.
  EXPECT_EQ(ours.size(), CodecFrameSize(f.info));
  if (!c.codecWarns) {
    EXPECT_THAT(messages.Texts, testing::IsEmpty());
  }

  Bytes reference;
  switch (c.reference) {
    case Reference::Dcmdjpeg:
      reference = DecodedBy(kDcmdjpeg, file);
      break;
    case Reference::Pydicom:
      reference = Pixels(file, c.frame);
      break;
    case Reference::OtherFile:
      reference = Pixels(corpus::File(c.other), c.frame);
      break;
    case Reference::None:
      return;
  }
  // Fatal size check first, so MaxDifference only ever compares buffers of equal length.
  ASSERT_EQ(reference.size(), ours.size());
  EXPECT_LE(MaxDifference(ours, reference, f.info), c.tolerance);
}

// The empty option list: no pre-compression step.
const std::vector<std::string> kNone;

// Each test is named after its case through the lambda, so names must be unique and valid
// test-name identifiers.
INSTANTIATE_TEST_SUITE_P(
    Corpus, CorpusFrames,
    testing::Values(
        CorpusCase{"JpegExtended12Bit", "JPGExtended.dcm", 0, Codec::Jpeg, Reference::Dcmdjpeg, "", kNone, -2,
                   0},
        CorpusCase{"JpegBaselineYbrFull", "SC_rgb_jpeg_dcmtk.dcm", 0, Codec::Jpeg, Reference::Dcmdjpeg, "",
                   kNone, -2, 0},
        CorpusCase{"JpegBaselineYbrFull422", "SC_rgb_dcmtk_+eb+cy+s2.dcm", 0, Codec::Jpeg,
                   Reference::Dcmdjpeg, "", kNone, -2, 0},
        CorpusCase{"JpegBaselineRgbWithoutTransform", "SC_jpeg_no_color_transform.dcm", 0, Codec::Jpeg,
                   Reference::Dcmdjpeg, "", kNone, -1, 0},
        CorpusCase{"JpegBaselineOddSize", "SC_rgb_small_odd_jpeg.dcm", 0, Codec::Jpeg, Reference::Dcmdjpeg,
                   "", kNone, -2, 0},
        CorpusCase{"JpegLosslessRgb", "SC_rgb_jpeg_gdcm.dcm", 0, Codec::Jpeg, Reference::OtherFile,
                   "SC_rgb_rle.dcm", kNone, -2, 0},
        CorpusCase{"JpegLosslessSigned16ByDcmtk",
                   "CT_small.dcm",
                   0,
                   Codec::Jpeg,
                   Reference::OtherFile,
                   "CT_small.dcm",
                   {kDcmcjpeg, "+e1"},
                   -2,
                   0},
        CorpusCase{"JpegLosslessOtherPredictorByDcmtk",
                   "MR_small.dcm",
                   0,
                   Codec::Jpeg,
                   Reference::OtherFile,
                   "MR_small.dcm",
                   {kDcmcjpeg, "+el", "+sv", "7"},
                   -2,
                   0},
        CorpusCase{"Rle16BitSigned", "MR_small_RLE.dcm", 0, Codec::Rle, Reference::OtherFile, "MR_small.dcm",
                   kNone, -2, 0},
        CorpusCase{"RleRgb", "SC_rgb_rle.dcm", 0, Codec::Rle, Reference::Pydicom, "", kNone, -2, 0},
        CorpusCase{"RleRgbSecondFrame", "SC_rgb_rle_2frame.dcm", 1, Codec::Rle, Reference::Pydicom, "", kNone,
                   -2, 0},
        CorpusCase{"RleRgb16Bit", "SC_rgb_rle_16bit.dcm", 0, Codec::Rle, Reference::Pydicom, "", kNone, -2,
                   0},
        CorpusCase{"RleRgb32Bit", "SC_rgb_rle_32bit_2frame.dcm", 1, Codec::Rle, Reference::Pydicom, "", kNone,
                   -2, 0},
        CorpusCase{"Rle32BitGray", "rtdose_rle_1frame.dcm", 0, Codec::Rle, Reference::Pydicom, "", kNone, -2,
                   0},
        CorpusCase{"Rle16BitByDcmtk",
                   "MR_small.dcm",
                   0,
                   Codec::Rle,
                   Reference::OtherFile,
                   "MR_small.dcm",
                   {kDcmcrle},
                   -2,
                   0},
        CorpusCase{"J2kLosslessSigned16", "MR_small_jp2klossless.dcm", 0, Codec::J2k, Reference::OtherFile,
                   "MR_small.dcm", kNone, -2, 0},
        CorpusCase{"J2kRgb", "SC_rgb_gdcm_KY.dcm", 0, Codec::J2k, Reference::OtherFile, "SC_rgb_rle.dcm",
                   kNone, -2, 2},
        CorpusCase{"J2kInJp2BoxesWithRct", "GDCMJ2K_TextGBR.dcm", 0, Codec::J2k, Reference::None, "", kNone,
                   -2, 0, true},
        CorpusCase{"J2kLossy14Bit", "693_J2KI.dcm", 0, Codec::J2k, Reference::None, "", kNone, -2, 0},
        CorpusCase{"J2kSigned16", "JPEG2000.dcm", 0, Codec::J2k, Reference::None, "", kNone, -2, 0},
        CorpusCase{"J2kSignMismatch", "J2K_pixelrep_mismatch.dcm", 0, Codec::J2k, Reference::None, "", kNone,
                   -2, 0}),
    [](const testing::TestParamInfo<CorpusCase>& info) { return info.param.name; });

TEST_F(CodecCorpus, JpegLsFrameIsReportedAsNotDecodable) {
  const CorpusFrame f = ExtractFrame(corpus::File("MR_small_jpeg_ls_lossless.dcm"), 0);
  // Any normal return fails the test; an exception of another type is not caught here and errors
  // the test instead.
  try {
    DecodeJpeg16(f.data, f.info);
    FAIL() << "decoded";
  } catch (const EJpegCodecError& e) {
    EXPECT_EQ(e.Message, "JPEG-LS frames cannot be decoded");
  }
}

// JPEG-lossy.dcm draws the library's warning "Invalid SOS parameters for sequential JPEG", a scan header the
// library reads through; JPGExtended.dcm is the same image with that header mended. Both decode to the same
// samples, and neither counts as damaged coded data; the warning is still shown.
TEST_F(CodecCorpus, AScanHeaderTheLibraryReadsThroughIsNoDataError) {
  const struct {
    const char* File;
    // An empty text means the decode must show no message at all.
    const char* Shown;  // the warning shown, "" for none
  } files[] = {{"JPEG-lossy.dcm", "Invalid SOS parameters for sequential JPEG"}, {"JPGExtended.dcm", ""}};
  std::vector<Bytes> decoded;
  for (const auto& file : files) {
    SCOPED_TRACE(file.File);
    const CorpusFrame f = ExtractFrame(corpus::File(file.File), 0);
    ASSERT_EQ(kestra::detail::ScanJpegFrameHeader(f.data).Precision, 12);
    CapturedMessages messages;
    // Starts as a non-empty text so the test can tell that the decoder really wrote an empty
    // string.
    std::string dataError = "not set";
    decoded.push_back(DecodeJpeg12(f.data, f.info, &dataError));
    EXPECT_EQ(dataError, "");
    EXPECT_EQ(messages.Texts,
              *file.Shown == 0 ? std::vector<std::string>{} : std::vector<std::string>{file.Shown});
  }
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_TRUE(decoded[0] == decoded[1]);
}

TEST_F(CodecCorpus, J2kSignMismatchKeepsTheCodestreamValues) {
  // The file says signed 13 bits; its codestream holds unsigned 13-bit values, which are kept as they are.
  const CorpusFrame f = ExtractFrame(corpus::File("J2K_pixelrep_mismatch.dcm"), 0);
  const Bytes ours = DecodeJpeg2000(f.data, f.info);
  uint16_t highest = 0;
  // Reads little-endian 16-bit samples. A highest value above 4095 needs more than 12 bits and one
  // of at most 8191 fits in 13 unsigned bits, so the values were not reinterpreted as signed.
  for (size_t k = 0; k + 1 < ours.size(); k += 2)
    highest = std::max<uint16_t>(highest, ours[k] | ours[k + 1] << 8);
  EXPECT_GT(highest, 4095);
  EXPECT_LE(highest, 8191);
}

// What we encode, other toolkits read back.
TEST_F(CodecCorpus, OurLosslessJpegDecodesInDcmtk) {
  RequireTool(kDcmdjpeg);
  const CorpusFrame f = ExtractFrame(corpus::File("CT_small.dcm"), 0);
  const Bytes raw = Pixels(corpus::File("CT_small.dcm"), 0);
  // The lossless process at quality 100 on the 16-bit CT samples must produce a stream whose
  // header gives precision 16.
  const Bytes stream = EncodeJpeg12(raw, f.info, kJpegProcessLossless, 100);
  EXPECT_EQ(kestra::detail::ScanJpegFrameHeader(stream).Precision, 16);
  const Bytes theirs = DecodedBy(kDcmdjpeg, Wrap(stream, f.info, f.photometric, "1.2.840.10008.1.2.4.70"));
  // Lossless, so DCMTK must return the pydicom samples byte for byte.
  EXPECT_EQ(theirs, raw);
}

TEST_F(CodecCorpus, OurLossyJpegDecodesInDcmtkAsInOurDecoder) {
  RequireTool(kDcmdjpeg);
  {
    const CorpusFrame f = ExtractFrame(corpus::File("SC_rgb_rle.dcm"), 0);
    const Bytes raw = Pixels(corpus::File("SC_rgb_rle.dcm"), 0);
    // The RGB samples are encoded at quality 90 and wrapped as "RGB". Our decoder, given
    // photometric code -1, must match DCMTK exactly, and both must stay within 40 of the original.
    const Bytes stream = EncodeJpeg8(raw, f.info, kJpegProcessBaseline, 90);
    const Bytes theirs = DecodedBy(kDcmdjpeg, Wrap(stream, f.info, "RGB", "1.2.840.10008.1.2.4.50"));
    TCodecFrameInfo baselineRgb = f.info;
    baselineRgb.PhotometricCode = -1;
    EXPECT_EQ(MaxDifference(DecodeJpeg8(stream, baselineRgb), theirs, f.info), 0);
    EXPECT_LE(MaxDifference(theirs, raw, f.info), 40);
  }
  {
    const CorpusFrame f = ExtractFrame(corpus::File("JPGExtended.dcm"), 0);
    // Here the original is our own decode of the 12-bit corpus frame, re-encoded with the extended
    // process at quality 95.
    const Bytes raw = DecodeJpeg12(f.data, f.info);
    const Bytes stream = EncodeJpeg12(raw, f.info, kJpegProcessExtended, 95);
    const Bytes theirs = DecodedBy(kDcmdjpeg, Wrap(stream, f.info, f.photometric, "1.2.840.10008.1.2.4.51"));
    EXPECT_EQ(MaxDifference(DecodeJpeg12(stream, f.info), theirs, f.info), 0);
    EXPECT_LE(MaxDifference(theirs, raw, f.info), 40);
  }
}

TEST_F(CodecCorpus, OurRleDecodesInPydicomAndDcmtk) {
  for (const char* name : {"SC_rgb_rle_16bit.dcm", "MR_small.dcm", "rtdose_rle_1frame.dcm"}) {
    const CorpusFrame f = ExtractFrame(corpus::File(name), 0);
    const Bytes raw = Pixels(corpus::File(name), 0);
    TCodecFrameInfo info = f.info;
    // Planar configuration 0 reaches only the encoder; Wrap passes no planar configuration.
    info.PlanarConfiguration = 0;
    const fs::path file = Wrap(EncodeRleFrame(raw, info), info, f.photometric, "1.2.840.10008.1.2.5");
    EXPECT_EQ(Pixels(file, 0), raw) << name << " in pydicom";
    // Without dcmdrle only the pydicom check runs (under CI a failure is recorded as well).
    if (HaveTool(kDcmdrle)) {
      EXPECT_EQ(DecodedBy(kDcmdrle, file), raw) << name << " in dcmdrle";
    }
  }
}

}  // namespace
