// The real files of the corpus: every image decodes, decodes to what pydicom and DCMTK make of it, and the
// same image in several encodings decodes to the same samples.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "Corpus.h"
#include "DamagedJpeg.h"
#include "DCM_Dataset.h"
#include "DCM_Datasets.h"
#include "PixelTestSupport.h"
#include "RunProgram.h"

using namespace pixeltest;

namespace {

struct LoadedImage {
  std::unique_ptr<TDicomDataset> Dataset;
  TDicomImage* Image = nullptr;
};

// Registers the imaging support before asking the attributes for image data. Load failures from
// LoadFromFile propagate as exceptions to the calling test, and Image is left null only if
// GetImageData returns null.
LoadedImage Load(const std::filesystem::path& Path) {
  RegisterDicomImaging();
  LoadedImage l;
  l.Dataset = std::make_unique<TDicomDataset>();
  l.Dataset->LoadFromFile(Path.string());
  l.Image = l.Dataset->GetAttributes()->GetImageData();
  return l;
}

// Every frame decoded, frame after frame; colour samples interleaved R, G, B whatever the frame's layout.
Bytes Samples(TDicomImage& Image) {
  // Frames are appended in frame order into one sequence, so a two-frame image yields frame 0's
  // samples followed by frame 1's.
  Bytes out;
  for (int i = 0; i < Image.GetFrameCount(); ++i) {
    EXPECT_TRUE(Image.DecompressFrame(i)) << "frame " << i << ": " << Image.GetDecodeError(i);
    const TDicomImageData* f = Image.GetFrame(i);
    // A missing or undecoded frame drops everything collected so far and returns empty. Callers
    // catch this through their emptiness or size checks rather than through a partial sequence.
    if (f == nullptr || !f->Decoded) return {};
    const Bytes raw = FrameBytes(f);
    // A frame counts as colour either because the image has three samples per pixel or because the
    // decoder converted it, such as palette indices expanded to colour.
    const bool colour = Image.SamplesPerPixel == 3 || f->ColorConverted;
    // Greyscale frames, and colour frames whose ColorLayout is 0, are copied unchanged.
    if (!colour || f->ColorLayout == 0) {
      out.insert(out.end(), raw.begin(), raw.end());
      continue;
    }
    const size_t pixels = static_cast<size_t>(Image.Columns) * Image.Rows;
    // Bytes per sample come from the decoded size rather than from BitsAllocated. For example, a
    // 4x4 RGB frame of 96 bytes gives 96 / (3 * 16) = 2.
    const size_t bytes = raw.size() / (3 * pixels);
    for (size_t p = 0; p < pixels; ++p)
      for (size_t s = 0; s < 3; ++s) {
        // Layout 1 is planar: all R, then all G, then all B. Any other non-zero layout is
        // interleaved with the samples reversed. Take 2x1 pixels of one byte each. In planar raw
        // R0 R1 G0 G1 B0 B1, p=1 and s=1 give offset 3, which is G1. In reversed raw B0 G0 R0 B1
        // G1 R1, p=0 and s=0 give offset 2, which is R0.
        const size_t from = f->ColorLayout == 1 ? (s * pixels + p) * bytes : (p * 3 + (2 - s)) * bytes;
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(from),
                   raw.begin() + static_cast<std::ptrdiff_t>(from + bytes));
      }
  }
  return out;
}

// Names a file in the temp directory and deletes it when it goes out of scope. Construction
// creates nothing. The process id in the name keeps concurrent test processes from sharing a path.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& Name)
      : FPath(std::filesystem::temp_directory_path() /
              ("pixel-corpus-" + std::to_string(::getpid()) + "-" + Name)) {}
  ~ScratchFile() {
    // The error_code overload keeps the destructor from throwing when the file was never written
    // or is already gone.
    std::error_code ec;
    std::filesystem::remove(FPath, ec);
  }
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

Bytes ReadFile(const std::filesystem::path& Path) {
  // Returns the whole file as bytes. A file that cannot be opened reads as an empty sequence.
  std::ifstream in(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Outside CI a missing oracle skips the test; under CI it fails it.
#define SKIP_OR_FAIL(message)     \
  do {                            \
    if (corpus::RequiredByCi()) { \
      FAIL() << (message);        \
    } else {                      \
      GTEST_SKIP() << (message);  \
    }                             \
  } while (0)

const char* const kPython = "/usr/bin/python3";

// Reference samples from pixel_reference.py; nullopt when the oracle is missing (exit 77 or 78).
std::optional<Bytes> Reference(const std::filesystem::path& File, const std::string& Mode, std::string& Why) {
  // The script writes its samples into this scratch file. The file is read back before the
  // ScratchFile destructor deletes it on return.
  ScratchFile out("reference.raw");
  const testprocess::TRun run = testprocess::Run(
      {kPython, KESTRA_PIXEL_REFERENCE_SCRIPT, "pixels", File.string(), out.Path().string(), Mode});
  // Exit statuses 77 and 78, and -1 from Run, are all reported as a missing toolkit. This lets the
  // caller decide between skipping and failing.
  if (run.Status == 77 || run.Status == 78 || run.Status == -1) {
    Why = "reference toolkit missing (" + std::to_string(run.Status) + ")";
    return std::nullopt;
  }
  // Any other non-zero status is recorded as a failure, but whatever the script left in the file
  // is still returned for comparison.
  EXPECT_EQ(run, 0) << "pixel_reference.py failed for " << File;
  return ReadFile(out.Path());
}

// Largest difference between two sample sequences of SampleBytes-byte samples; -1 when the sizes differ.
int64_t MaxDifference(const Bytes& A, const Bytes& B, int SampleBytes, bool Signed) {
  // Samples are assembled little-endian from SampleBytes bytes each.
  if (A.size() != B.size()) return -1;
  auto value = [&](const Bytes& v, size_t k) -> int64_t {
    uint64_t raw = 0;
    for (int b = 0; b < SampleBytes; ++b) raw |= static_cast<uint64_t>(v[k * SampleBytes + b]) << (8 * b);
    if (!Signed) return static_cast<int64_t>(raw);
    const int width = 8 * SampleBytes;
    // Sign extension: with SampleBytes 2, the bytes FE FF give raw 0xFFFE. Its top bit is set, so
    // the value is 65534 - 65536 = -2.
    return (raw >> (width - 1)) ? static_cast<int64_t>(raw) - (int64_t{1} << width)
                                : static_cast<int64_t>(raw);
  };
  // Starting at 0 means identical or empty sequences report 0, which keeps a real match distinct
  // from the -1 size mismatch.
  int64_t worst = 0;
  for (size_t k = 0; k < A.size() / SampleBytes; ++k)
    worst = std::max<int64_t>(worst, std::llabs(value(A, k) - value(B, k)));
  return worst;
}

// Storage width rounded up to 1, 2 or 4 bytes. For example, BitsAllocated 12 gives 2 and
// BitsAllocated 24 gives 4.
int SampleBytesOf(const TDicomImage& Image) {
  if (Image.BitsAllocated <= 8) return 1;
  return Image.BitsAllocated <= 16 ? 2 : 4;
}

}  // namespace

// ---- Every image of the corpus ----

TEST(PixelCorpus, EveryImageDecodesOrKeepsItsStoredBytes) {
  REQUIRE_CORPUS();
  // Both counters are checked against minimums at the end, so a corpus that quietly yields too few
  // decodable images fails the test.
  int images = 0, decoded = 0;
  for (const auto& path : corpus::AllFiles()) {
    SCOPED_TRACE(path.string());
    TDicomDataset dataset;
    try {
      dataset.LoadFromFile(path.string());
    } catch (const Exception&) {
      continue;  // not a DICOM file, or one the reader refuses (its own tests say which)
    }
    // Registration has to happen before GetImageData is asked for an image.
    RegisterDicomImaging();
    TDicomImage* image = nullptr;
    try {
      image = dataset.GetAttributes()->GetImageData();
    } catch (const Exception& e) {
      // Pixel data without an image description (nested_priv_SQ.dcm) makes no image, with a clear text.
      EXPECT_TRUE(e.Message == "Rows Attribute not found" || e.Message == "Columns Attribute not found" ||
                  e.Message == "Bits Allocated Attribute not found")
          << e.Message;
      continue;
    }
    // A null image is skipped and not counted.
    if (image == nullptr) continue;
    ++images;
    for (int i = 0; i < image->GetFrameCount(); ++i) {
      TDicomImageData* f = image->GetFrame(i);
      ASSERT_NE(f, nullptr);
      const int ts = f->TransferSyntax;
      const Bytes stored = FrameBytes(f);
      // For a transfer syntax the decoder does not handle, DecompressFrame may either return false
      // or throw an Exception whose message starts with the given prefix. Either way, the frame
      // must stay undecoded with its stored bytes untouched.
      if (!CanDecodeTransferSyntax(ts)) {
        bool ok = true;
        try {
          ok = image->DecompressFrame(i);
        } catch (const Exception& e) {
          // rfind with position 0 checks only for a match at the start, so this is a starts-with
          // test.
          EXPECT_EQ(e.Message.rfind("Not Suport image's format:", 0), 0u) << e.Message;
          ok = false;
        }
        EXPECT_FALSE(ok);
        EXPECT_FALSE(f->Decoded);
        EXPECT_EQ(FrameBytes(f), stored) << "stored bytes must survive a failed decode";
        continue;
      }
      if (path.filename() == "JPEG2000-embedded-sequence-delimiter.dcm") {
        // Its one fragment holds a sequence delimiter's bytes inside the codestream header: damaged data.
        CapturedMessages quiet;
        // The captured messages keep the codec's complaint about the damaged stream out of the
        // test output.
        EXPECT_FALSE(image->DecompressFrame(i));
        EXPECT_FALSE(f->Decoded);
        EXPECT_EQ(FrameBytes(f), stored) << "stored bytes must survive a failed decode";
        continue;
      }
      ASSERT_TRUE(image->DecompressFrame(i)) << image->GetDecodeError(i);
      // The decoder's real output: the raw frame, or colour bytes made from palette indices.
      const int64_t pixels = static_cast<int64_t>(image->Columns) * image->Rows;
      EXPECT_EQ(f->Size,
                image->PhotometricInterpretation == "PALETTE COLOR" ? 3 * pixels : image->GetRawFrameSize());
      ++decoded;
    }
  }
  EXPECT_GE(images, 40);
  EXPECT_GE(decoded, 60);
}

// ---- Against the other toolkits ----

struct ReferenceCase {
  // Name also becomes the test's name suffix through the instantiation's name generator.
  const char* Name;
  const char* File;
  const char* Mode;  // how pixel_reference.py decodes it
  int Tolerance;     // 0: exact
};

class PixelReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(PixelReferenceTest, DecodesAsThePeerToolkitsDo) {
  REQUIRE_CORPUS();
  const ReferenceCase& c = GetParam();
  const auto path = corpus::File(c.File);
  std::string why;
  // The reference is fetched first, so a missing oracle skips or fails the test before anything is
  // decoded.
  const std::optional<Bytes> reference = Reference(path, c.Mode, why);
  if (!reference) SKIP_OR_FAIL(why);
  LoadedImage l = Load(path);
  ASSERT_NE(l.Image, nullptr);
  const Bytes ours = Samples(*l.Image);
  // Sizes are asserted first because MaxDifference reports a size mismatch as -1, which would
  // otherwise pass EXPECT_LE.
  ASSERT_EQ(ours.size(), reference->size());
  // Sample width and signedness come from the image this code decoded, and the reference bytes are
  // read the same way.
  const int64_t worst = MaxDifference(ours, *reference, SampleBytesOf(*l.Image), !l.Image->IsUnsigned);
  EXPECT_LE(worst, c.Tolerance);
  if (c.Tolerance == 0) {
    EXPECT_TRUE(ours == *reference);
  }
}

// Lossy JPEG is held to 2 grey levels of DCMTK's decoding of the same stream (the two IJG builds may round
// an inverse DCT or an upsampled chroma sample differently); YBR converted by pydicom's float arithmetic to
// 1 level.
INSTANTIATE_TEST_SUITE_P(
    Corpus, PixelReferenceTest,
    ::testing::Values(
        ReferenceCase{"CT_small", "CT_small.dcm", "pydicom", 0},
        ReferenceCase{"MR_small", "MR_small.dcm", "pydicom", 0},
        ReferenceCase{"MR_small_padded", "MR_small_padded.dcm", "pydicom", 0},
        ReferenceCase{"MR_small_bigendian", "MR_small_bigendian.dcm", "pydicom", 0},
        ReferenceCase{"ExplVR_BigEnd", "ExplVR_BigEnd.dcm", "pydicom", 0},
        ReferenceCase{"SC_rgb_small_odd", "SC_rgb_small_odd.dcm", "pydicom", 0},
        ReferenceCase{"rtdose", "rtdose.dcm", "pydicom", 0},
        ReferenceCase{"rtdose_expb", "rtdose_expb.dcm", "pydicom", 0},
        ReferenceCase{"liver_1frame", "liver_1frame.dcm", "pydicom", 0},
        ReferenceCase{"liver_expb_1frame", "liver_expb_1frame.dcm", "pydicom", 0},
        ReferenceCase{"SC_ybr_full_422_uncompressed", "SC_ybr_full_422_uncompressed.dcm", "pydicom", 1},
        ReferenceCase{"MR_small_RLE", "MR_small_RLE.dcm", "pydicom", 0},
        ReferenceCase{"SC_rgb_rle", "SC_rgb_rle.dcm", "pydicom", 0},
        ReferenceCase{"SC_rgb_rle_2frame", "SC_rgb_rle_2frame.dcm", "pydicom", 0},
        ReferenceCase{"SC_rgb_rle_16bit", "SC_rgb_rle_16bit.dcm", "pydicom", 0},
        ReferenceCase{"SC_rgb_rle_16bit_2frame", "SC_rgb_rle_16bit_2frame.dcm", "pydicom", 0},
        ReferenceCase{"SC_rgb_rle_32bit", "SC_rgb_rle_32bit.dcm", "pydicom", 0},
        ReferenceCase{"SC_rgb_rle_32bit_2frame", "SC_rgb_rle_32bit_2frame.dcm", "pydicom", 0},
        ReferenceCase{"rtdose_rle", "rtdose_rle.dcm", "pydicom", 0},
        ReferenceCase{"JPGExtended", "JPGExtended.dcm", "photometric", 2},
        ReferenceCase{"JPEG_lossy", "JPEG-lossy.dcm", "photometric", 2},
        ReferenceCase{"SC_rgb_jpeg_gdcm", "SC_rgb_jpeg_gdcm.dcm", "photometric", 0},
        ReferenceCase{"SC_rgb_jpeg_dcmtk", "SC_rgb_jpeg_dcmtk.dcm", "photometric", 2},
        ReferenceCase{"SC_rgb_dcmtk_eb_cr", "SC_rgb_dcmtk_+eb+cr.dcm", "guess", 2},
        ReferenceCase{"SC_rgb_dcmtk_eb_cy_n1", "SC_rgb_dcmtk_+eb+cy+n1.dcm", "photometric", 2},
        ReferenceCase{"SC_rgb_dcmtk_eb_cy_n2", "SC_rgb_dcmtk_+eb+cy+n2.dcm", "photometric", 2},
        ReferenceCase{"SC_rgb_dcmtk_eb_cy_np", "SC_rgb_dcmtk_+eb+cy+np.dcm", "photometric", 2},
        ReferenceCase{"SC_rgb_dcmtk_eb_cy_s2", "SC_rgb_dcmtk_+eb+cy+s2.dcm", "photometric", 2},
        ReferenceCase{"SC_rgb_dcmtk_eb_cy_s4", "SC_rgb_dcmtk_+eb+cy+s4.dcm", "photometric", 2},
        ReferenceCase{"SC_rgb_jpeg_app14_dcmd", "SC_rgb_jpeg_app14_dcmd.dcm", "guess", 2},
        ReferenceCase{"SC_jpeg_no_color_transform", "SC_jpeg_no_color_transform.dcm", "photometric", 2},
        ReferenceCase{"SC_jpeg_no_color_transform_2", "SC_jpeg_no_color_transform_2.dcm", "guess", 2},
        ReferenceCase{"SC_rgb_small_odd_jpeg", "SC_rgb_small_odd_jpeg.dcm", "photometric", 2}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- One image, several encodings ----

struct SameImageCase {
  const char* Name;
  // The Reference file's image supplies the sample width and signedness used to compare both sets
  // of samples.
  const char* Reference;
  const char* Other;
  int Tolerance;
};

class SameImageTest : public ::testing::TestWithParam<SameImageCase> {};

TEST_P(SameImageTest, DecodesToTheSameSamples) {
  REQUIRE_CORPUS();
  LoadedImage a = Load(corpus::File(GetParam().Reference));
  LoadedImage b = Load(corpus::File(GetParam().Other));
  ASSERT_NE(a.Image, nullptr);
  ASSERT_NE(b.Image, nullptr);
  // A frame-count mismatch is only an expectation, because it also shows up as a size mismatch in
  // the samples.
  EXPECT_EQ(a.Image->GetFrameCount(), b.Image->GetFrameCount());
  const Bytes sa = Samples(*a.Image);
  const Bytes sb = Samples(*b.Image);
  // Requiring non-empty reference samples stops two failed decodes, both returning empty, from
  // comparing equal.
  ASSERT_FALSE(sa.empty());
  const int64_t worst = MaxDifference(sa, sb, SampleBytesOf(*a.Image), !a.Image->IsUnsigned);
  // A size mismatch gives -1, which EXPECT_LE alone would accept, so it is reported here.
  EXPECT_GE(worst, 0) << "sizes differ: " << sa.size() << " and " << sb.size();
  EXPECT_LE(worst, GetParam().Tolerance);
}

// Tolerance 0 is required wherever the other encoding is lossless. Only the YBR 4:2:2, JPEG and
// JPEG 2000 variants of the RLE RGB image are allowed 8 or 16 levels.
INSTANTIATE_TEST_SUITE_P(
    Corpus, SameImageTest,
    ::testing::Values(SameImageCase{"MR_implicit", "MR_small.dcm", "MR_small_implicit.dcm", 0},
                      SameImageCase{"MR_bigendian", "MR_small.dcm", "MR_small_bigendian.dcm", 0},
                      SameImageCase{"MR_expb", "MR_small.dcm", "MR_small_expb.dcm", 0},
                      SameImageCase{"MR_padded", "MR_small.dcm", "MR_small_padded.dcm", 0},
                      SameImageCase{"MR_rle", "MR_small.dcm", "MR_small_RLE.dcm", 0},
                      SameImageCase{"MR_jpeg2000", "MR_small.dcm", "MR_small_jp2klossless.dcm", 0},
                      SameImageCase{"Rgb_jpeg_lossless", "SC_rgb_rle.dcm", "SC_rgb_jpeg_gdcm.dcm", 0},
                      SameImageCase{"Rgb_ybr422", "SC_rgb_rle.dcm", "SC_ybr_full_422_uncompressed.dcm", 8},
                      SameImageCase{"Rgb_jpeg_ycc", "SC_rgb_rle.dcm", "SC_rgb_jpeg_dcmtk.dcm", 16},
                      SameImageCase{"Rgb_jpeg2000", "SC_rgb_rle.dcm", "SC_rgb_gdcm_KY.dcm", 16},
                      SameImageCase{"Dose_rle", "rtdose.dcm", "rtdose_rle.dcm", 0},
                      SameImageCase{"Dose_expb", "rtdose.dcm", "rtdose_expb.dcm", 0},
                      SameImageCase{"Dose_one_frame", "rtdose_1frame.dcm", "rtdose_rle_1frame.dcm", 0},
                      SameImageCase{"Dose_one_frame_expb", "rtdose_1frame.dcm", "rtdose_expb_1frame.dcm", 0},
                      SameImageCase{"Liver_expb", "liver_1frame.dcm", "liver_expb_1frame.dcm", 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PixelCorpus, RgbRleFamilyScalesWithTheSampleWidth) {
  REQUIRE_CORPUS();
  LoadedImage b8 = Load(corpus::File("SC_rgb_rle_2frame.dcm"));
  LoadedImage b16 = Load(corpus::File("SC_rgb_rle_16bit_2frame.dcm"));
  LoadedImage b32 = Load(corpus::File("SC_rgb_rle_32bit_2frame.dcm"));
  // The three files hold the same two frames at 8, 16 and 32 bits per sample, so each wider sample
  // is the 8-bit value repeated in every byte.
  const Bytes s8 = Samples(*b8.Image), s16 = Samples(*b16.Image), s32 = Samples(*b32.Image);
  ASSERT_EQ(s16.size(), 2 * s8.size());
  ASSERT_EQ(s32.size(), 4 * s8.size());
  for (size_t i = 0; i < s8.size(); ++i) {
    ASSERT_EQ(s16[2 * i], s8[i]);
    // Because both bytes are equal, byte order does not matter. For example, v = 0x12 becomes
    // 0x1212, which is 18 x 257 = 4626.
    ASSERT_EQ(s16[2 * i + 1], s8[i]);  // v x 257
    for (int b = 0; b < 4; ++b) ASSERT_EQ(s32[4 * i + static_cast<size_t>(b)], s8[i]);
  }
  // The second frame is the first one inverted.
  const size_t half = s8.size() / 2;
  // The two frames are the same size, so half the 8-bit samples is exactly the first frame.
  for (size_t i = 0; i < half; ++i) ASSERT_EQ(s8[half + i], 255 - s8[i]);
}

TEST(PixelCorpus, MrSmallAsJpegLosslessDecodesExactly) {
  REQUIRE_CORPUS();
  ScratchFile coded("mr_small_jpeg_lossless.dcm");
  // The script's jpeglossless mode re-encodes MR_small.dcm into the scratch path. Statuses 77, 78
  // and -1 mean the encoder is unavailable.
  const testprocess::TRun run =
      testprocess::Run({kPython, KESTRA_PIXEL_REFERENCE_SCRIPT, "jpeglossless",
                        corpus::File("MR_small.dcm").string(), coded.Path().string()});
  if (run.Status == 77 || run.Status == 78 || run.Status == -1) SKIP_OR_FAIL("dcmcjpeg missing");
  ASSERT_EQ(run, 0);
  LoadedImage original = Load(corpus::File("MR_small.dcm"));
  LoadedImage lossless = Load(coded.Path());
  ASSERT_NE(lossless.Image, nullptr);
  // Checking the transfer syntax makes the test fail if the script wrote some other encoding,
  // which would otherwise also compare equal.
  ASSERT_EQ(lossless.Image->GetFrame(0)->TransferSyntax, tsJpegLosslessSV1);
  const Bytes a = Samples(*original.Image);
  const Bytes b = Samples(*lossless.Image);
  ASSERT_FALSE(a.empty());
  // Lossless coding must reproduce the original samples byte for byte.
  EXPECT_TRUE(a == b);
}

// A lossless frame damaged in the middle of its scan: what the codec made of it is kept (as DCMTK and GDCM
// do), the frame counts as decoded, and the image says it was decoded with data errors; the codec's warning
// goes to the message notifier. The same file undamaged decodes without a word.
TEST(PixelCorpus, ADamagedLosslessScanIsDecodedWithDataErrors) {
  REQUIRE_CORPUS();
  ScratchFile coded("mr_small_damaged.dcm");
  ScratchFile damaged("mr_small_damaged_scan.dcm");
  // Writes the undamaged JPEG lossless coding to the coded path and returns the bytes of a damaged
  // copy. An empty string means no damaged copy could be made.
  const std::string bytes =
      damagedjpeg::LosslessWithDamagedScan(corpus::File("MR_small.dcm").string(), coded.Path().string());
  if (bytes.empty()) SKIP_OR_FAIL("dcmcjpeg missing or its scan too short");
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before it is loaded below.
  std::ofstream(damaged.Path(), std::ios::binary) << bytes;

  LoadedImage whole = Load(coded.Path());
  LoadedImage broken = Load(damaged.Path());
  ASSERT_NE(whole.Image, nullptr);
  ASSERT_NE(broken.Image, nullptr);
  // Capturing starts before the undamaged decode, so the empty check that follows shows that
  // decode produced no message.
  CapturedMessages shown;
  ASSERT_TRUE(whole.Image->DecompressFrame(0)) << whole.Image->GetDecodeError(0);
  EXPECT_EQ(whole.Image->GetDataError(0), "");
  EXPECT_TRUE(shown.Texts.empty());
  ASSERT_TRUE(broken.Image->DecompressFrame(0)) << broken.Image->GetDecodeError(0);
  // The damage is reported through the data error and the notifier, not the decode error, because
  // the frame still counts as decoded.
  EXPECT_EQ(broken.Image->GetDecodeError(0), "");
  EXPECT_EQ(broken.Image->GetDataError(0).rfind("Corrupt JPEG data", 0), 0u) << broken.Image->GetDataError(0);
  ASSERT_EQ(shown.Texts.size(), 1u);
  EXPECT_EQ(shown.Texts[0].rfind("Corrupt JPEG data", 0), 0u) << shown.Texts[0];
  // The picture up to the damage is the coded one; after it, not.
  const Bytes a = Samples(*whole.Image), b = Samples(*broken.Image);
  ASSERT_EQ(a.size(), b.size());
  // Only the first quarter of the samples has to match the undamaged decode, while the whole must
  // differ somewhere.
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + long(a.size() / 4), b.begin()));
  EXPECT_NE(a, b);
}

TEST(PixelCorpus, JpegLsFileKeepsItsPixelDataThroughASave) {
  REQUIRE_CORPUS();
  LoadedImage l = Load(corpus::File("MR_small_jpeg_ls_lossless.dcm"));
  ASSERT_NE(l.Image, nullptr);
  const Bytes stored = FrameBytes(l.Image->GetFrame(0));
  // This build cannot decode JPEG-LS, so the decode must fail with a non-empty reason while
  // leaving the stored frame in place.
  EXPECT_FALSE(l.Image->DecompressFrame(0));
  EXPECT_FALSE(l.Image->GetDecodeError(0).empty());
  TMemoryStream saved;
  // The dataset is saved in the same JPEG-LS transfer syntax, so the undecoded fragments have to
  // be written back as they were read.
  l.Dataset->SaveToStream(&saved, true, tsJpegLsLossless);
  // The stream is rewound so the reload reads from its start.
  saved.Seek(0, soBeginning);
  TDicomDataset again;
  again.LoadFromStream(&saved);
  RegisterDicomImaging();
  TDicomImage* image = again.GetAttributes()->GetImageData();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(FrameBytes(image->GetFrame(0)), stored);
}

// ---- Damaged frames ----

class DamagedFrameTest : public ::testing::TestWithParam<const char*> {};

// Real frames cut short or with bytes changed either decode to a whole raw frame or fail with an Exception;
// the sanitizers watch that nothing is read or written outside the buffers.
TEST_P(DamagedFrameTest, DecodesWholeOrFailsCleanly) {
  REQUIRE_CORPUS();
  LoadedImage l = Load(corpus::File(GetParam()));
  ASSERT_NE(l.Image, nullptr);
  const TDicomImage& src = *l.Image;
  const TDicomImageData* frame = src.GetFrame(0);
  ASSERT_NE(frame, nullptr);
  const Bytes stored = FrameBytes(frame);
  // The source image's geometry is copied so that each variant gets a fresh image with identical
  // attributes. PixelRepresentation 1 marks signed samples.
  const ImageSpec spec{.Rows = src.Rows,
                       .Columns = src.Columns,
                       .BitsAllocated = src.BitsAllocated,
                       .BitsStored = src.BitsStored,
                       .Samples = src.SamplesPerPixel,
                       .Photometric = src.PhotometricInterpretation,
                       .PixelRepresentation = src.IsUnsigned ? 0 : 1,
                       .Planar = src.PlanarConfiguration};
  std::vector<Bytes> variants;
  // These are truncations to 0, 1, 2, 10 and 64 bytes, to half, and to all but the last byte.
  // std::min stops a cut longer than a small frame from reading past its end.
  for (size_t cut :
       {size_t{0}, size_t{1}, size_t{2}, size_t{10}, size_t{64}, stored.size() / 2, stored.size() - 1})
    variants.emplace_back(stored.begin(),
                          stored.begin() + static_cast<std::ptrdiff_t>(std::min(cut, stored.size())));
  // Sixteen variants each invert one byte at evenly spaced offsets. A 1600-byte frame is hit at 0,
  // 100, ..., 1500.
  for (size_t k = 0; k < 16; ++k) {
    Bytes v = stored;
    v[k * v.size() / 16] ^= 0xFF;
    variants.push_back(std::move(v));
  }
  // The fixed seed makes the 24 random variants the same on every run. Each variant overwrites
  // four random positions with random values, giving 47 variants in all.
  std::mt19937 random(7);
  for (int k = 0; k < 24; ++k) {
    Bytes v = stored;
    for (int n = 0; n < 4; ++n) v[random() % v.size()] = static_cast<uint8_t>(random());
    variants.push_back(std::move(v));
  }
  CapturedMessages quiet;
  for (size_t k = 0; k < variants.size(); ++k) {
    SCOPED_TRACE("variant " + std::to_string(k));
    auto a = MakeImageList(spec, frame->TransferSyntax, variants[k]);
    TDicomImage image(a.get());
    bool decoded = false;
    // A thrown Exception counts as a failed decode, the same as a false return.
    try {
      decoded = image.DecompressFrame(0);
    } catch (const Exception&) {
    }
    const TDicomImageData* f = image.GetFrame(0);
    // A variant that decodes must fill a whole raw frame. One that fails must leave the bytes it
    // was given unchanged.
    if (decoded) {
      EXPECT_EQ(f->Size, image.GetRawFrameSize());
    } else {
      EXPECT_EQ(FrameBytes(f), variants[k]);
    }
  }
}

// Test names are the file name up to its first dot, with every non-alphanumeric character turned
// into an underscore. For example, "MR_small_RLE.dcm" becomes "MR_small_RLE".
INSTANTIATE_TEST_SUITE_P(Corpus, DamagedFrameTest,
                         ::testing::Values("SC_rgb_jpeg_dcmtk.dcm", "SC_rgb_jpeg_gdcm.dcm", "JPGExtended.dcm",
                                           "MR_small_jp2klossless.dcm", "SC_rgb_gdcm_KY.dcm",
                                           "MR_small_RLE.dcm", "SC_rgb_rle_16bit.dcm"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

// ---- Frames left in the file ----

class KeptStreamTest : public ::testing::TestWithParam<const char*> {};

TEST_P(KeptStreamTest, DeferredFramesDecodeAsFramesInMemoryAndAgainAfterUnloading) {
  REQUIRE_CORPUS();
  const auto path = corpus::File(GetParam());
  LoadedImage inMemory = Load(path);
  ASSERT_NE(inMemory.Image, nullptr);
  // The dataset loaded fully into memory supplies the expected samples for the deferred load.
  const Bytes expected = Samples(*inMemory.Image);
  ASSERT_FALSE(expected.empty());

  TDicomDataset kept;
  // Passing true leaves the frames in the file, as the Deferred check below shows.
  kept.LoadFromFile(path.string(), true);
  RegisterDicomImaging();
  TDicomImage* image = kept.GetAttributes()->GetImageData();
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->GetFrame(0), nullptr);
  EXPECT_TRUE(image->GetFrame(0)->Deferred);
  EXPECT_EQ(Samples(*image), expected);
  // After unloading, the frame must still be deferred but undecoded, so the second Samples call
  // has to read and decode it again.
  image->UnloadFrames();
  EXPECT_TRUE(image->GetFrame(0)->Deferred);
  EXPECT_FALSE(image->GetFrame(0)->Decoded);
  EXPECT_EQ(Samples(*image), expected);
}

// The files cover native, RLE, YBR, JPEG and JPEG 2000 frames. Names are built the same way as for
// DamagedFrameTest.
INSTANTIATE_TEST_SUITE_P(Corpus, KeptStreamTest,
                         ::testing::Values("MR_small.dcm", "rtdose.dcm", "SC_rgb_rle_2frame.dcm",
                                           "SC_ybr_full_422_uncompressed.dcm", "SC_rgb_jpeg_dcmtk.dcm",
                                           "MR_small_jp2klossless.dcm"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

// The list releases the decoded frames of every image it made, and only of those.
TEST(KeptStreamList, UnloadAllFramesReleasesTheDecodedFramesOfEveryImageMade) {
  REQUIRE_CORPUS();
  RegisterDicomImaging();
  TDicomDatasets list(nullptr);
  // All three datasets keep their frames in the file, but images are made only for the first two.
  for (const char* name : {"MR_small.dcm", "SC_rgb_rle_2frame.dcm", "CT_small.dcm"}) {
    auto dataset = std::make_unique<TDicomDataset>();
    dataset->LoadFromFile(corpus::File(name).string(), true);
    list.AddDataset(std::move(dataset));
  }
  ASSERT_EQ(list.GetCount(), 3);
  for (int i = 0; i < 2; ++i) {
    TDicomImage* image = list.GetItem(i)->GetAttributes()->GetImageData();
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->DecompressFrame(0));
    EXPECT_TRUE(image->GetFrame(0)->Decoded) << i;
  }
  // GetExistingImage does not create an image, so a null here confirms the third dataset has none
  // before the unload.
  ASSERT_EQ(list.GetItem(2)->GetAttributes()->GetExistingImage(), nullptr);
  list.UnloadAllFrames();
  for (int i = 0; i < 2; ++i) {
    // The images made earlier are fetched without creating new ones; their first frames must be
    // undecoded yet still deferred.
    const TDicomImage* image = list.GetItem(i)->GetAttributes()->GetExistingImage();
    EXPECT_FALSE(image->GetFrame(0)->Decoded) << i;
    EXPECT_TRUE(image->GetFrame(0)->Deferred) << i;
  }
  // After the unload, the third dataset must still have no image.
  EXPECT_EQ(list.GetItem(2)->GetAttributes()->GetExistingImage(), nullptr) << "no image is made to unload it";
}
