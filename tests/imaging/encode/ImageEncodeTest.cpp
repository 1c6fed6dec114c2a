// Pixel-data encoding on write: data sets saved in every transfer syntax the encoder writes and read back,
// the copy rules, the photometric rule, the byte-order copy, re-pointing with KeepStream, failures that
// leave nothing behind, and the colour conversion table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Corpus.h"
#include "DCM_Stream.h"
#include "Dcmjpeg8.h"
#include "DcmjpegCommon.h"
#include "EncodeTestSupport.h"
#include "Exception.h"
#include "RleCodec.h"
#include "TempFolder.h"

using namespace encodetest;

namespace {

class EncodeTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterDicomImaging(); }
};

Bytes ReadWholeFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> FolderEntries(const std::filesystem::path& Folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---- Lossless round trips ----

struct RoundTripCase {
  const char* Name;
  ImageDesc Image;
  int Frames;
  int TransferSyntax;
};

std::string CaseName(const ::testing::TestParamInfo<RoundTripCase>& info) {
  return info.param.Name;
}

const ImageDesc kSigned12{6, 5, 16, 12, 1, "MONOCHROME2", 1, 0};
const ImageDesc kRgb16{4, 3, 16, 16, 3, "RGB", 0, 0};
const ImageDesc kGray32{3, 4, 32, 32, 1, "MONOCHROME2", 0, 0};

class LosslessRoundTrip : public EncodeTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Saved from native frames (the stored form) and read back; then the decoded frames of that copy saved again
// in the same syntax (the decoded form) and read back. Both copies hold the original samples.
TEST_P(LosslessRoundTrip, SamplesSurviveSaveAndReload) {
  const RoundTripCase& c = GetParam();
  auto source = MakeDataset(c.Image, c.Frames);
  const std::string uid = DicomUIDTable().FindByCode(c.TransferSyntax).UID;

  auto first = Load(Save(*source, c.TransferSyntax));
  if (c.TransferSyntax != tsImplicitVRLittleEndian) {
    EXPECT_EQ(FileTransferSyntax(*first), uid);
  }
  ASSERT_EQ(FrameCount(*first), c.Frames);
  for (int f = 0; f < c.Frames; ++f)
    EXPECT_EQ(DecodedSamples(*first, f), MakeSamples(c.Image, f)) << "stored form, frame " << f;

  // Every frame of `first` is decoded now: they are encoded from their raw form.
  auto second = Load(Save(*first, c.TransferSyntax));
  ASSERT_EQ(FrameCount(*second), c.Frames);
  for (int f = 0; f < c.Frames; ++f)
    EXPECT_EQ(DecodedSamples(*second, f), MakeSamples(c.Image, f)) << "decoded form, frame " << f;
  EXPECT_EQ(second->GetAttributes()->GetString(0x0028, 0x0004), c.Image.Photometric);
}

INSTANTIATE_TEST_SUITE_P(
    Syntaxes, LosslessRoundTrip,
    ::testing::Values(RoundTripCase{"ImplicitGray8", kGray8, 1, tsImplicitVRLittleEndian},
                      RoundTripCase{"ImplicitGray16MultiFrame", kGray16, 3, tsImplicitVRLittleEndian},
                      RoundTripCase{"ExplicitGray12", kGray12, 1, tsExplicitVRLittleEndian},
                      RoundTripCase{"ExplicitRgbPlanarMultiFrame", kRgb8Planar, 2, tsExplicitVRLittleEndian},
                      RoundTripCase{"BigEndianGray8", kGray8, 1, tsExplicitVRBigEndian},
                      RoundTripCase{"BigEndianGray16MultiFrame", kGray16, 3, tsExplicitVRBigEndian},
                      RoundTripCase{"BigEndianSigned12", kSigned12, 1, tsExplicitVRBigEndian},
                      RoundTripCase{"BigEndianRgb8", kRgb8, 2, tsExplicitVRBigEndian},
                      RoundTripCase{"BigEndianRgb16", kRgb16, 1, tsExplicitVRBigEndian},
                      RoundTripCase{"BigEndianGray32", kGray32, 2, tsExplicitVRBigEndian},
                      RoundTripCase{"RleGray8", kGray8, 1, tsRleLossless},
                      RoundTripCase{"RleGray12MultiFrame", kGray12, 3, tsRleLossless},
                      RoundTripCase{"RleGray16", kGray16, 1, tsRleLossless},
                      RoundTripCase{"RleSigned16", kSigned16, 1, tsRleLossless},
                      RoundTripCase{"RleRgb8MultiFrame", kRgb8, 2, tsRleLossless},
                      RoundTripCase{"RleRgbPlanar", kRgb8Planar, 1, tsRleLossless},
                      RoundTripCase{"RleRgb16", kRgb16, 1, tsRleLossless},
                      RoundTripCase{"RleGray32", kGray32, 1, tsRleLossless},
                      RoundTripCase{"JpegLosslessGray8", kGray8, 1, tsJpegLosslessSV1},
                      RoundTripCase{"JpegLosslessGray8MultiFrame", kGray8, 3, tsJpegLosslessSV1},
                      RoundTripCase{"JpegLosslessGray12", kGray12, 1, tsJpegLosslessSV1},
                      RoundTripCase{"JpegLosslessGray16", kGray16, 1, tsJpegLosslessSV1},
                      RoundTripCase{"JpegLosslessGray16MultiFrame", kGray16, 2, tsJpegLossless_14},
                      RoundTripCase{"JpegLosslessSigned16", kSigned16, 1, tsJpegLosslessSV1},
                      RoundTripCase{"JpegLosslessSigned12", kSigned12, 1, tsJpegLosslessSV1},
                      RoundTripCase{"JpegLosslessRgb8", kRgb8, 1, tsJpegLosslessSV1},
                      RoundTripCase{"JpegLosslessRgb8MultiFrame", kRgb8, 2, tsJpegLossless_14},
                      RoundTripCase{"JpegLosslessRgbPlanar", kRgb8Planar, 1, tsJpegLosslessSV1},
                      RoundTripCase{"Jpeg2000Gray8", kGray8, 1, tsJpeg2000LosslessOnly},
                      RoundTripCase{"Jpeg2000Gray12MultiFrame", kGray12, 3, tsJpeg2000LosslessOnly},
                      RoundTripCase{"Jpeg2000Gray16", kGray16, 1, tsJpeg2000LosslessOnly},
                      RoundTripCase{"Jpeg2000Signed16", kSigned16, 1, tsJpeg2000},
                      RoundTripCase{"Jpeg2000Rgb8", kRgb8, 1, tsJpeg2000LosslessOnly},
                      RoundTripCase{"Jpeg2000Rgb8MultiFrame", kRgb8, 2, tsJpeg2000}),
    CaseName);

// ---- Lossy JPEG within a bound ----

struct LossyCase {
  const char* Name;
  ImageDesc Image;
  int Frames;
  int TransferSyntax;
  int Quality;
  int MaxError;      // largest difference of one sample
  double MeanError;  // mean absolute difference
};

class LossyRoundTrip : public EncodeTest, public ::testing::WithParamInterface<LossyCase> {};

std::string LossyName(const ::testing::TestParamInfo<LossyCase>& info) {
  return info.param.Name;
}

TEST_P(LossyRoundTrip, SamplesStayWithinTheBound) {
  const LossyCase& c = GetParam();
  auto source = MakeDataset(c.Image, c.Frames, true);
  auto copy = Load(Save(*source, c.TransferSyntax, c.Quality));
  EXPECT_EQ(FileTransferSyntax(*copy), DicomUIDTable().FindByCode(c.TransferSyntax).UID);
  ASSERT_EQ(FrameCount(*copy), c.Frames);
  for (int f = 0; f < c.Frames; ++f) {
    const ErrorStats e = Compare(DecodedSamples(*copy, f), MakeSamples(c.Image, f, true));
    EXPECT_LE(e.Max, c.MaxError) << "frame " << f;
    EXPECT_LE(e.Mean, c.MeanError) << "frame " << f;
  }
}

// Gradients coded at quality 100 lose at most a few units (of 255 or 4095); at quality 50 a little more.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, LossyRoundTrip,
    ::testing::Values(LossyCase{"BaselineGray8", kSmoothGray8, 1, tsJpegBaseline, 100, 3, 1.0},
                      LossyCase{"BaselineGray8Quality50", kSmoothGray8, 2, tsJpegBaseline, 50, 12, 3.0},
                      LossyCase{"BaselineRgb8", kSmoothRgb8, 2, tsJpegBaseline, 100, 3, 1.0},
                      LossyCase{"ExtendedGray8", kSmoothGray8, 1, tsJpegExtended_2_4, 100, 3, 1.0},
                      LossyCase{"ExtendedGray12", kSmoothGray12, 2, tsJpegExtended_2_4, 100, 24, 8.0},
                      LossyCase{"ExtendedRgb8", kSmoothRgb8, 1, tsJpegExtended_2_4, 100, 3, 1.0}),
    LossyName);

// ---- Helpers for the single cases ----

TDicomImage& ImageOf(TDicomDataset& ds) {
  return *ds.GetAttributes()->GetImageData();
}
TDicomAttribute& PixelOf(TDicomDataset& ds) {
  return *ds.GetAttributes()->Find(0x7FE0, 0x0010);
}

// The encapsulated items of the pixel data of a file: each item's value (offset table first).
std::vector<Bytes> EncapsulatedItems(const Bytes& file) {
  // (7FE0,0010) OB, reserved, undefined length, then items.
  const uint8_t tag[] = {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  auto it = std::search(file.begin(), file.end(), std::begin(tag), std::end(tag));
  std::vector<Bytes> items;
  if (it == file.end()) return items;
  size_t at = static_cast<size_t>(it - file.begin()) + sizeof tag;
  while (at + 8 <= file.size()) {
    const uint32_t group = file[at] | file[at + 1] << 8;
    const uint32_t element = file[at + 2] | file[at + 3] << 8;
    const uint32_t length =
        file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | static_cast<uint32_t>(file[at + 7]) << 24;
    at += 8;
    if (group != 0xFFFE || element != 0xE000 || at + length > file.size()) break;
    items.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  return items;
}

Bytes JpegOf(const ImageDesc& s, int Process, int Photometric, const std::vector<int>& samples) {
  TCodecFrameInfo info;
  info.Columns = s.Columns;
  info.Rows = s.Rows;
  info.SamplesPerPixel = s.Samples;
  info.BitsAllocated = s.BitsAllocated;
  info.BitsStored = s.BitsStored;
  info.PhotometricCode = Photometric;
  return EncodeJpeg8(RawBytes(s, samples), info, Process, 90);
}

// A data set whose one frame is stored as the given JPEG stream.
std::unique_ptr<TDicomDataset> JpegDataset(const ImageDesc& s, int TransferSyntax, const Bytes& jpeg) {
  auto a = MakeList(s, 0);
  pixeltest::AddFrame(*a, TransferSyntax, jpeg);
  return std::make_unique<TDicomDataset>(std::move(a));
}

int SofMarker(const Bytes& jpeg) {
  return kestra::detail::ScanJpegFrameHeader(jpeg).Marker;
}

// ---- Copy rules ----

TEST_F(EncodeTest, BaselineFrameIsCopiedToExtendedAndReencodedForLossless) {
  const ImageDesc s = kSmoothGray8;
  const Bytes jpeg = JpegOf(s, kJpegProcessBaseline, 1, MakeSamples(s, 0, true));
  auto ds = JpegDataset(s, tsJpegBaseline, jpeg);

  const std::vector<Bytes> extended = EncapsulatedItems(Save(*ds, tsJpegExtended_2_4));
  ASSERT_EQ(extended.size(), 2u);
  EXPECT_EQ(extended[1], jpeg);  // copied without decoding
  EXPECT_FALSE(PixelOf(*ds).GetFrame(0)->Decoded);

  const std::vector<Bytes> lossless = EncapsulatedItems(Save(*ds, tsJpegLosslessSV1));
  ASSERT_EQ(lossless.size(), 2u);
  EXPECT_EQ(SofMarker(lossless[1]), 0xC3);  // decoded and coded with the lossless process
  EXPECT_TRUE(PixelOf(*ds).GetFrame(0)->Decoded);
}

TEST_F(EncodeTest, ExtendedFrameGoesToBaselineOnlyWhenItIsBaseline) {
  const ImageDesc s = kSmoothGray8;
  // An 8-bit extended-process stream (SOF1) must be coded again for a baseline stream.
  Bytes sof1 = JpegOf(s, kJpegProcessBaseline, 1, MakeSamples(s, 0, true));
  for (size_t i = 0; i + 1 < sof1.size(); ++i) {
    if (sof1[i] == 0xFF && sof1[i + 1] == 0xC0) {
      sof1[i + 1] = 0xC1;
      break;
    }
  }
  ASSERT_EQ(SofMarker(sof1), 0xC1);
  auto ds = JpegDataset(s, tsJpegExtended_2_4, sof1);
  const std::vector<Bytes> items = EncapsulatedItems(Save(*ds, tsJpegBaseline));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(SofMarker(items[1]), 0xC0);

  const Bytes sof0 = JpegOf(s, kJpegProcessBaseline, 1, MakeSamples(s, 0, true));
  auto copy = JpegDataset(s, tsJpegExtended_2_4, sof0);
  const std::vector<Bytes> copied = EncapsulatedItems(Save(*copy, tsJpegBaseline));
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied[1], sof0);
}

TEST_F(EncodeTest, StoredJpegIsCopiedToItsOwnSyntaxAndDecodedFramesAreEncodedAgain) {
  const ImageDesc s = kSmoothGray8;
  const Bytes jpeg = JpegOf(s, kJpegProcessLossless, 1, MakeSamples(s, 0, true));
  auto ds = JpegDataset(s, tsJpegLosslessSV1, jpeg);
  EXPECT_EQ(EncapsulatedItems(Save(*ds, tsJpegLosslessSV1)).at(1), jpeg);
  // A decoded frame that was changed in memory is what is written.
  ASSERT_TRUE(ImageOf(*ds).DecompressFrame(0));
  TDicomImageData* frame = PixelOf(*ds).GetFrame(0);
  std::reverse(frame->Data.get(), frame->Data.get() + frame->Size);
  auto turned = Load(Save(*ds, tsJpegLosslessSV1));
  std::vector<int> expected = MakeSamples(s, 0, true);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(DecodedSamples(*turned, 0), expected);
}

// ---- Byte order ----

TEST_F(EncodeTest, BigEndianSaveSwapsACopyAndLeavesTheFrameAlone) {
  const ImageDesc s = kGray16;
  auto ds = MakeDataset(s, 1);
  ASSERT_TRUE(ImageOf(*ds).DecompressFrame(0));
  TDicomImageData* frame = PixelOf(*ds).GetFrame(0);
  const Bytes before = pixeltest::FrameBytes(frame);

  const Bytes first = Save(*ds, tsExplicitVRBigEndian);
  EXPECT_EQ(pixeltest::FrameBytes(frame), before);
  const Bytes second = Save(*ds, tsExplicitVRBigEndian);
  EXPECT_EQ(first, second);

  // The value holds the samples most significant byte first.
  const Bytes raw = RawBytes(s, MakeSamples(s, 0));
  Bytes swapped = raw;
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  EXPECT_NE(std::search(first.begin(), first.end(), swapped.begin(), swapped.end()), first.end());
  EXPECT_EQ(DecodedSamples(*Load(first), 0), MakeSamples(s, 0));
}

TEST_F(EncodeTest, StoredBigEndianFramesAreWrittenLittleEndian) {
  const ImageDesc s = kGray16;
  auto big = Load(Save(*MakeDataset(s, 2), tsExplicitVRBigEndian));
  auto little = Load(Save(*big, tsExplicitVRLittleEndian));
  for (int f = 0; f < 2; ++f) EXPECT_EQ(DecodedSamples(*little, f), MakeSamples(s, f));
}

// ---- KeepStream ----

// Saving with KeepStream points every frame, decoded or stored before, at its bytes in the target, in the
// target's syntax; read back from there, each frame gives the original samples.
struct KeepStreamCase {
  const char* Name;
  int TransferSyntax;
  std::vector<int> DecodedBefore;  // frames decoded before saving; the others stay stored
};

class KeepStreamSave : public EncodeTest, public ::testing::WithParamInterface<KeepStreamCase> {};

TEST_P(KeepStreamSave, PointsTheWrittenFramesIntoTheTarget) {
  const KeepStreamCase& c = GetParam();
  const ImageDesc s = kGray12;
  auto ds = MakeDataset(s, 2);
  for (int f : c.DecodedBefore) ASSERT_TRUE(ImageOf(*ds).DecompressFrame(f)) << f;
  TMemoryStream target;
  ds->SaveToStream(&target, true, c.TransferSyntax, 100, true, -1);
  const Bytes file = StreamBytes(target);
  const bool encapsulated = c.TransferSyntax == tsRleLossless;
  for (int f = 0; f < 2; ++f) {
    TDicomImageData* frame = PixelOf(*ds).GetFrame(f);
    EXPECT_EQ(frame->Stream, &target) << "frame " << f;
    EXPECT_EQ(frame->TransferSyntax, c.TransferSyntax) << "frame " << f;
    ASSERT_LE(frame->Position + frame->Length, static_cast<int64_t>(file.size())) << "frame " << f;
    const Bytes stored(file.begin() + frame->Position, file.begin() + frame->Position + frame->Length);
    const Bytes expected = encapsulated ? EncapsulatedItems(file).at(static_cast<size_t>(f) + 1)
                                        : RawBytes(s, MakeSamples(s, f));
    EXPECT_EQ(stored, expected) << "frame " << f;
  }
  ImageOf(*ds).UnloadFrames();
  for (int f = 0; f < 2; ++f) EXPECT_EQ(DecodedSamples(*ds, f), MakeSamples(s, f)) << "frame " << f;
}

INSTANTIATE_TEST_SUITE_P(
    Encode, KeepStreamSave,
    ::testing::Values(KeepStreamCase{"RleOneFrameDecoded", tsRleLossless, {0}},
                      KeepStreamCase{"RleNoFrameDecoded", tsRleLossless, {}},
                      KeepStreamCase{"NativeEveryFrameDecoded", tsExplicitVRLittleEndian, {0, 1}},
                      KeepStreamCase{"NativeOneFrameDecoded", tsExplicitVRLittleEndian, {1}}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Frames never skipped, pads ----

TEST_F(EncodeTest, TinyFramesAreAllWritten) {
  for (int ts : {tsExplicitVRLittleEndian, tsRleLossless, tsJpegLosslessSV1, tsJpeg2000LosslessOnly}) {
    SCOPED_TRACE(ts);
    const ImageDesc s{1, 1, 8, 8, 1, "MONOCHROME2", 0, 0};
    auto copy = Load(Save(*MakeDataset(s, 4), ts));
    ASSERT_EQ(FrameCount(*copy), 4);
    for (int f = 0; f < 4; ++f) EXPECT_EQ(DecodedSamples(*copy, f), MakeSamples(s, f));
  }
}

TEST_F(EncodeTest, OddFramesGetAZeroPadAndAnEvenLength) {
  // 3 x 1 bytes natively; the item values of the encapsulated syntaxes are all even.
  const ImageDesc s{1, 3, 8, 8, 1, "MONOCHROME2", 0, 0};
  const Bytes native = Save(*MakeDataset(s, 1), tsExplicitVRLittleEndian);
  const Bytes raw = RawBytes(s, MakeSamples(s, 0));
  // (7FE0,0010) OB or OW, reserved, length 4.
  const uint8_t tag[] = {0xE0, 0x7F, 0x10, 0x00};
  auto at = std::search(native.begin(), native.end(), std::begin(tag), std::end(tag));
  ASSERT_GE(native.end() - at, 12);
  EXPECT_EQ((Bytes(at + 6, at + 12)), (Bytes{0, 0, 4, 0, 0, 0}));
  const size_t header = 12;
  const Bytes value(at + header, native.end());
  EXPECT_EQ(value, (Bytes{raw[0], raw[1], raw[2], 0}));
  for (int ts : {tsRleLossless, tsJpegBaseline, tsJpegLosslessSV1, tsJpeg2000LosslessOnly}) {
    for (const Bytes& item : EncapsulatedItems(Save(*MakeDataset(s, 2), ts)))
      EXPECT_EQ(item.size() % 2, 0u) << ts;
  }
}

// ---- 13 to 16 bits under lossless JPEG ----

TEST_F(EncodeTest, SixteenBitLosslessJpegUsesTheSixteenBitPrecision) {
  for (int stored : {13, 14, 16}) {
    SCOPED_TRACE(stored);
    const ImageDesc s{5, 6, 16, stored, 1, "MONOCHROME2", 0, 0};
    const Bytes file = Save(*MakeDataset(s, 1), tsJpegLosslessSV1);
    const Bytes jpeg = EncapsulatedItems(file).at(1);
    EXPECT_EQ(kestra::detail::ScanJpegFrameHeader(jpeg).Marker, 0xC3);
    EXPECT_EQ(kestra::detail::ScanJpegFrameHeader(jpeg).Precision, 16);  // the 16-bit build
    EXPECT_EQ(DecodedSamples(*Load(file), 0), MakeSamples(s, 0));
  }
}

TEST_F(EncodeTest, SamplesBeyondTheBitsStoredAreKeptNotCut) {
  // 12 bits stored, but the samples use 13: coded with the whole sample width instead of being masked.
  const ImageDesc s{2, 3, 16, 12, 1, "MONOCHROME2", 0, 0};
  const std::vector<int> samples{0, 4095, 4096, 5000, 8191, 17};
  for (int ts : {tsJpegLosslessSV1, tsJpeg2000LosslessOnly, tsRleLossless}) {
    SCOPED_TRACE(ts);
    auto a = MakeList(s, 0);
    pixeltest::AddFrame(*a, tsExplicitVRLittleEndian, RawBytes(s, samples));
    TDicomDataset ds(std::move(a));
    EXPECT_EQ(DecodedSamples(*Load(Save(ds, ts)), 0), samples);
  }
  auto a = MakeList(s, 0);
  pixeltest::AddFrame(*a, tsExplicitVRLittleEndian,
                      RawBytes(ImageDesc{2, 3, 16, 16, 1, "MONOCHROME2", 0, 0}, {0, 1, 2, 3, 4, 65535}));
  TDicomDataset ds(std::move(a));
  EXPECT_THROW(Save(ds, tsJpegExtended_2_4), Exception);
}

TEST_F(EncodeTest, BigEndianByteSamplesAreWrittenAsBytes) {
  const ImageDesc s = kGray8;
  auto ds = MakeDataset(s, 1);
  TMemoryStream target;
  ds->SaveToStream(&target, true, tsExplicitVRBigEndian, 100, true, -1);
  const Bytes file = StreamBytes(target);
  const Bytes raw = RawBytes(s, MakeSamples(s, 0));
  EXPECT_EQ(Bytes(file.end() - static_cast<std::ptrdiff_t>(raw.size()), file.end()), raw);
  // Kept in the target, the frame is read back as the bytes it is, and written again unchanged.
  EXPECT_EQ(PixelOf(*ds).GetFrame(0)->TransferSyntax, tsExplicitVRBigEndian);
  auto little = Load(Save(*ds, tsExplicitVRLittleEndian));
  EXPECT_EQ(DecodedSamples(*little, 0), MakeSamples(s, 0));
}

// Byte samples stored with VR OW in explicit VR big endian: the value is a run of 16-bit words, each pair of
// bytes swapped in the file, the last sample paired with the pad byte when the count is odd.
struct OwBigEndianCase {
  const char* Name;
  ImageDesc Image;
  int Frames;
};

class OwBigEndianBytes : public EncodeTest, public ::testing::WithParamInterface<OwBigEndianCase> {};

TEST_P(OwBigEndianBytes, AreReadAsWordsAndWrittenInOrder) {
  const OwBigEndianCase& c = GetParam();
  Bytes samples;
  for (int f = 0; f < c.Frames; ++f) {
    const Bytes frame = RawBytes(c.Image, MakeSamples(c.Image, f));
    samples.insert(samples.end(), frame.begin(), frame.end());
  }
  Bytes value = samples;
  if (value.size() % 2 != 0) value.push_back(0);
  for (size_t i = 0; i + 1 < value.size(); i += 2) std::swap(value[i], value[i + 1]);
  // The description in big endian from our writer, then the pixel data element by hand.
  TMemoryStream file;
  auto description = MakeList(c.Image, 0);
  if (c.Frames > 1) description->SetString(0x0028, 0x0008, std::to_string(c.Frames));
  WriteData(*description, &file, tsExplicitVRBigEndian);
  const Bytes header{0x7F,
                     0xE0,
                     0x00,
                     0x10,
                     'O',
                     'W',
                     0,
                     0,
                     0,
                     0,
                     static_cast<uint8_t>(value.size() >> 8),
                     static_cast<uint8_t>(value.size())};
  file.Write(header.data(), static_cast<int64_t>(header.size()));
  file.Write(value.data(), static_cast<int64_t>(value.size()));
  for (bool keep : {false, true}) {
    file.Seek(0, soBeginning);
    auto list = std::make_unique<TDicomAttributes>();
    ReadData(*list, 0, &file, tsExplicitVRBigEndian, keep);
    TDicomDataset ds(std::move(list));
    ASSERT_EQ(FrameCount(ds), c.Frames);
    for (int f = 0; f < c.Frames; ++f) EXPECT_EQ(DecodedSamples(ds, f), MakeSamples(c.Image, f)) << f << keep;
    // The stored frames, and the decoded ones, saved in every native syntax and read back.
    for (bool decoded : {false, true}) {
      if (!decoded) ImageOf(ds).UnloadFrames();
      for (int ts : {tsExplicitVRLittleEndian, tsImplicitVRLittleEndian, tsExplicitVRBigEndian}) {
        auto back = Load(Save(ds, ts));
        for (int f = 0; f < c.Frames; ++f)
          EXPECT_EQ(DecodedSamples(*back, f), MakeSamples(c.Image, f)) << f << " " << ts << keep << decoded;
        if (decoded) {
          for (int f = 0; f < c.Frames; ++f) ASSERT_TRUE(ImageOf(ds).DecompressFrame(f));
        }
      }
    }
    // In little endian the value is the samples in their order.
    ImageOf(ds).UnloadFrames();
    const Bytes written = Save(ds, tsExplicitVRLittleEndian);
    const size_t padded = samples.size() + samples.size() % 2;
    ASSERT_GE(written.size(), padded);
    EXPECT_EQ(Bytes(written.end() - static_cast<std::ptrdiff_t>(padded),
                    written.end() - static_cast<std::ptrdiff_t>(padded - samples.size())),
              samples);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Images, OwBigEndianBytes,
    ::testing::Values(OwBigEndianCase{"GrayOddCount", ImageDesc{3, 3, 8, 8, 1, "MONOCHROME2", 0, 0}, 1},
                      OwBigEndianCase{"GrayEvenCount", ImageDesc{4, 3, 8, 8, 1, "MONOCHROME2", 0, 0}, 1},
                      OwBigEndianCase{"Rgb", ImageDesc{1, 3, 8, 8, 3, "RGB", 0, 0}, 1},
                      OwBigEndianCase{"GrayFramesSharingWords", ImageDesc{3, 1, 8, 8, 1, "MONOCHROME2", 0, 0},
                                      3}),
    [](const ::testing::TestParamInfo<OwBigEndianCase>& info) { return info.param.Name; });

// ---- The photometric rule ----

// YBR_FULL samples of an R,G,B by pixel list.
std::vector<int> YbrOf(const std::vector<int>& rgb) {
  std::vector<uint8_t> bytes(rgb.begin(), rgb.end());
  const std::vector<uint8_t> ybr =
      EncodeColorForWrite(bytes, static_cast<int64_t>(rgb.size() / 3), 0, "YBR_FULL");
  return std::vector<int>(ybr.begin(), ybr.end());
}

TEST_F(EncodeTest, YbrFullShownAsRgbIsWrittenBackAsYbrInItsOwnSyntax) {
  const ImageDesc s{4, 6, 8, 8, 3, "YBR_FULL", 0, 0};
  // Colours well inside the RGB cube, so that the way back loses only rounding.
  std::vector<int> stored;
  for (int p = 0; p < 24; ++p) {
    stored.push_back(60 + 5 * p);
    stored.push_back(128 + p % 7 - 3);
    stored.push_back(128 - p % 5 + 2);
  }
  auto a = MakeList(s, 0);
  pixeltest::AddFrame(*a, tsExplicitVRLittleEndian, Bytes(stored.begin(), stored.end()));
  auto ds = std::make_unique<TDicomDataset>(std::move(a));
  ASSERT_TRUE(ImageOf(*ds).DecompressFrame(0));  // now R,G,B colour for display
  auto copy = Load(Save(*ds, tsExplicitVRLittleEndian));
  EXPECT_EQ(copy->GetAttributes()->GetString(0x0028, 0x0004), "YBR_FULL");
  // The bytes are YCbCr again, within the rounding of the two conversions.
  TDicomImageData* frame = PixelOf(*copy).GetFrame(0);
  const std::vector<int> written(frame->GetData(), frame->GetData() + frame->Size);
  const ErrorStats e = Compare(written, stored);
  EXPECT_LE(e.Max, 2);
}

TEST_F(EncodeTest, ConvertedColourWrittenInAnotherSyntaxBecomesRgb) {
  // A decoded YBR_FULL frame written as RLE, and a JPEG YBR_FULL_422 frame written natively: the
  // description becomes RGB by pixel and the samples are the colours shown.
  {
    const ImageDesc s{4, 6, 8, 8, 3, "YBR_FULL", 0, 1};
    auto ds = MakeDataset(s, 2, true);
    ASSERT_TRUE(ImageOf(*ds).DecompressFrame(0));
    const std::vector<int> shown = DecodedSamples(*ds, 0);
    auto copy = Load(Save(*ds, tsRleLossless));
    TDicomAttributes& a = *copy->GetAttributes();
    EXPECT_EQ(a.GetString(0x0028, 0x0004), "RGB");
    EXPECT_EQ(a.GetInteger(0x0028, 0x0006), 0);
    EXPECT_EQ(DecodedSamples(*copy, 0), shown);
    EXPECT_EQ(DecodedSamples(*copy, 1), DecodedSamples(*ds, 1));
    // The data set in memory says what it holds now.
    EXPECT_EQ(ds->GetAttributes()->GetString(0x0028, 0x0004), "RGB");
  }
  {
    const ImageDesc s{8, 16, 8, 8, 3, "YBR_FULL_422", 0, 0};
    const Bytes jpeg = JpegOf(s, kJpegProcessBaseline, 4,
                              YbrOf(MakeSamples(ImageDesc{8, 16, 8, 8, 3, "RGB", 0, 0}, 0, true)));
    auto ds = JpegDataset(s, tsJpegBaseline, jpeg);
    const std::vector<int> shown = DecodedSamples(*ds, 0);
    auto copy = Load(Save(*ds, tsExplicitVRLittleEndian));
    EXPECT_EQ(copy->GetAttributes()->GetString(0x0028, 0x0004), "RGB");
    EXPECT_EQ(DecodedSamples(*copy, 0), shown);
  }
}

TEST_F(EncodeTest, Ybr422ToLossyJpegKeepsItsFormWithHalvedChroma) {
  const ImageDesc s{8, 16, 8, 8, 3, "YBR_FULL_422", 0, 0};
  const Bytes jpeg =
      JpegOf(s, kJpegProcessBaseline, 4, YbrOf(MakeSamples(ImageDesc{8, 16, 8, 8, 3, "RGB", 0, 0}, 0, true)));
  auto ds = JpegDataset(s, tsJpegBaseline, jpeg);
  const std::vector<int> shown = DecodedSamples(*ds, 0);  // decoded: written from the decoded form
  const Bytes file = Save(*ds, tsJpegBaseline);
  auto copy = Load(file);
  EXPECT_EQ(copy->GetAttributes()->GetString(0x0028, 0x0004), "YBR_FULL_422");
  const Bytes item = EncapsulatedItems(file).at(1);
  // SOF0: FF C0, length, precision, rows, columns, 3 components; component 1 sampling 2 x 1.
  const uint8_t marker[] = {0xFF, 0xC0};
  auto at = std::search(item.begin(), item.end(), std::begin(marker), std::end(marker));
  ASSERT_NE(at, item.end());
  EXPECT_EQ(at[9], 3);
  EXPECT_EQ(at[11], 0x21);
  EXPECT_EQ(at[14], 0x11);
  EXPECT_LE(Compare(DecodedSamples(*copy, 0), shown).Mean, 3.0);
}

TEST_F(EncodeTest, Ybr422ShownAsRgbIsSubsampledAgainInItsNativeSyntax) {
  // Native 4:2:2: Y1 Y2 Cb Cr per pair.
  const ImageDesc s{2, 4, 8, 8, 3, "YBR_FULL_422", 0, 0};
  auto a = MakeList(s, 0);
  const Bytes pairs{100, 110, 120, 135, 200, 190, 128, 128, 60, 70, 140, 120, 128, 128, 128, 128};
  pixeltest::AddFrame(*a, tsExplicitVRLittleEndian, pairs);
  TDicomDataset ds(std::move(a));
  ASSERT_TRUE(ImageOf(ds).DecompressFrame(0));
  auto copy = Load(Save(ds, tsExplicitVRLittleEndian));
  EXPECT_EQ(copy->GetAttributes()->GetString(0x0028, 0x0004), "YBR_FULL_422");
  TDicomImageData* frame = PixelOf(*copy).GetFrame(0);
  ASSERT_EQ(frame->Size, 16);
  const Bytes written(frame->GetData(), frame->GetData() + 16);
  for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(written[i], pairs[i], 2) << i;
}

// YBR frames decoded for display and saved again in their own syntax: a frame nobody changed is written
// with its stored samples, exactly; a frame changed since is converted back.
struct StoredYbrCase {
  const char* Name;
  ImageDesc Image;
  int64_t StoredBytes;  // of one frame
  int Frames;
};

class StoredYbr : public EncodeTest, public ::testing::WithParamInterface<StoredYbrCase> {};

TEST_P(StoredYbr, UnchangedFramesAreWrittenWithTheirStoredSamples) {
  const StoredYbrCase& c = GetParam();
  // Samples all over the cube: most of them do not come back from RGB the same.
  std::vector<Bytes> stored;
  auto a = MakeList(c.Image, 0);
  if (c.Frames > 1) a->SetString(0x0028, 0x0008, std::to_string(c.Frames));
  uint32_t seed = 7;
  for (int f = 0; f < c.Frames; ++f) {
    Bytes frame(static_cast<size_t>(c.StoredBytes));
    for (uint8_t& b : frame) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>(seed >> 16);
    }
    stored.push_back(frame);
    pixeltest::AddFrame(*a, tsExplicitVRLittleEndian, frame);
  }
  TDicomDataset ds(std::move(a));
  for (int f = 0; f < c.Frames; ++f) ASSERT_TRUE(ImageOf(ds).DecompressFrameForDisplay(f));
  ASSERT_TRUE(PixelOf(ds).GetFrame(0)->ColorConverted);
  for (int round = 0; round < 2; ++round) {
    auto copy = Load(Save(ds, tsExplicitVRLittleEndian));
    EXPECT_EQ(copy->GetAttributes()->GetString(0x0028, 0x0004), c.Image.Photometric);
    for (int f = 0; f < c.Frames; ++f) {
      TDicomImageData* frame = PixelOf(*copy).GetFrame(f);
      ASSERT_EQ(frame->Size, c.StoredBytes);
      EXPECT_EQ(Bytes(frame->GetData(), frame->GetData() + frame->Size), stored[f]) << f << " " << round;
    }
  }
  // Pixel 0 made black in place (as a filter does): frame 0 is converted back and shows the change (Y 0),
  // the other frames keep their stored samples.
  TDicomImageData* shown = PixelOf(ds).GetFrame(0);
  const int64_t pixels = Pixels(c.Image);
  for (int k = 0; k < 3; ++k) shown->Data[static_cast<size_t>(shown->ColorLayout == 1 ? k * pixels : k)] = 0;
  auto copy = Load(Save(ds, tsExplicitVRLittleEndian));
  EXPECT_EQ(PixelOf(*copy).GetFrame(0)->GetData()[0], 0);
  EXPECT_NE(
      Bytes(PixelOf(*copy).GetFrame(0)->GetData(), PixelOf(*copy).GetFrame(0)->GetData() + c.StoredBytes),
      stored[0]);
  for (int f = 1; f < c.Frames; ++f) {
    TDicomImageData* frame = PixelOf(*copy).GetFrame(f);
    EXPECT_EQ(Bytes(frame->GetData(), frame->GetData() + frame->Size), stored[f]) << f;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, StoredYbr,
    ::testing::Values(StoredYbrCase{"Full", ImageDesc{3, 5, 8, 8, 3, "YBR_FULL", 0, 0}, 45, 2},
                      StoredYbrCase{"FullPlanar", ImageDesc{3, 5, 8, 8, 3, "YBR_FULL", 0, 1}, 45, 2},
                      StoredYbrCase{"Full422", ImageDesc{3, 4, 8, 8, 3, "YBR_FULL_422", 0, 0}, 24, 1}),
    [](const ::testing::TestParamInfo<StoredYbrCase>& info) { return info.param.Name; });

// pydicom's native 4:2:2 file, shown and saved again, keeps every stored byte.
TEST_F(EncodeTest, CorpusYbr422ShownAndSavedKeepsItsBytes) {
  REQUIRE_CORPUS();
  TDicomDataset ds;
  ds.LoadFromFile(corpus::File("SC_ybr_full_422_uncompressed.dcm").string());
  TDicomImageData* frame = PixelOf(ds).GetFrame(0);
  const Bytes stored(frame->GetData(), frame->GetData() + frame->Size);
  ASSERT_TRUE(ImageOf(ds).DecompressFrameForDisplay(0));
  ASSERT_TRUE(frame->ColorConverted);
  auto copy = Load(Save(ds, tsExplicitVRLittleEndian));
  EXPECT_EQ(copy->GetAttributes()->GetString(0x0028, 0x0004), "YBR_FULL_422");
  TDicomImageData* written = PixelOf(*copy).GetFrame(0);
  EXPECT_EQ(Bytes(written->GetData(), written->GetData() + written->Size), stored);
}

std::unique_ptr<TDicomDataset> PaletteDataset() {
  const ImageDesc s{2, 3, 8, 8, 1, "PALETTE COLOR", 0, 0};
  auto a = MakeList(s, 0);
  pixeltest::AddFrame(*a, tsExplicitVRLittleEndian, Bytes{0, 1, 2, 3, 2, 1});
  // Four entries from 0, 16 bits each (the high byte is the colour).
  for (uint16_t e : {0x1101, 0x1102, 0x1103}) {
    TDicomAttribute* d = a->FindOrAdd(0x0028, e);
    d->SetAsInteger(0, 4);
    d->SetAsInteger(1, 0);
    d->SetAsInteger(2, 16);
  }
  pixeltest::AddBinary(*a, 0x0028, 0x1201, pixeltest::Words({0x0000, 0xFF00, 0x0000, 0x8000}));
  pixeltest::AddBinary(*a, 0x0028, 0x1202, pixeltest::Words({0x0000, 0x0000, 0xFF00, 0x8000}));
  pixeltest::AddBinary(*a, 0x0028, 0x1203, pixeltest::Words({0x0000, 0x0000, 0x0000, 0xFF00}));
  return std::make_unique<TDicomDataset>(std::move(a));
}

TEST_F(EncodeTest, PaletteIndicesAreKeptWhenTheyWereNotDecoded) {
  auto ds = PaletteDataset();
  auto copy = Load(Save(*ds, tsRleLossless));
  TDicomAttributes& a = *copy->GetAttributes();
  EXPECT_EQ(a.GetString(0x0028, 0x0004), "PALETTE COLOR");
  EXPECT_EQ(a.GetInteger(0x0028, 0x0002), 1);
  TDicomImage& image = ImageOf(*copy);
  // The RLE frame decodes to the indices; the image shows them through the palette.
  const std::vector<uint8_t> indices =
      DecodeRleFrame(std::span<const uint8_t>(PixelOf(*copy).GetFrame(0)->GetData(),
                                              static_cast<size_t>(PixelOf(*copy).GetFrame(0)->Size)),
                     image.GetCodecFrameInfo());
  EXPECT_EQ(Bytes(indices.begin(), indices.end()), (Bytes{0, 1, 2, 3, 2, 1}));
}

// Palette indices kept in a compressed syntax decode to the indices, and the palette colours them exactly
// as it colours the native and RLE forms of the same image.
TEST_F(EncodeTest, CompressedPaletteIndicesAreColouredByThePalette) {
  const std::vector<int> shown = DecodedSamples(*PaletteDataset(), 0);
  for (int ts : {tsRleLossless, tsJpegLosslessSV1, tsJpegLossless_14, tsJpeg2000LosslessOnly}) {
    auto copy = Load(Save(*PaletteDataset(), ts));
    EXPECT_EQ(copy->GetAttributes()->GetString(0x0028, 0x0004), "PALETTE COLOR") << ts;
    EXPECT_EQ(DecodedSamples(*copy, 0), shown) << ts;
    EXPECT_TRUE(PixelOf(*copy).GetFrame(0)->ColorConverted) << ts;
  }
}

TEST_F(EncodeTest, DecodedPaletteFramesAreWrittenAsRgb) {
  auto ds = PaletteDataset();
  const std::vector<int> shown = DecodedSamples(*ds, 0);
  EXPECT_EQ(shown, (std::vector<int>{0, 0, 0, 255, 0, 0, 0, 255, 0, 128, 128, 255, 0, 255, 0, 255, 0, 0}));
  for (int ts : {tsExplicitVRLittleEndian, tsJpegLosslessSV1}) {
    SCOPED_TRACE(ts);
    auto copy = Load(Save(*ds, ts));
    TDicomAttributes& a = *copy->GetAttributes();
    EXPECT_EQ(a.GetString(0x0028, 0x0004), "RGB");
    EXPECT_EQ(a.GetInteger(0x0028, 0x0002), 3);
    EXPECT_EQ(a.GetInteger(0x0028, 0x0100), 8);
    EXPECT_EQ(a.Find(0x0028, 0x1201), nullptr);
    EXPECT_EQ(a.Find(0x0028, 0x1101), nullptr);
    EXPECT_EQ(DecodedSamples(*copy, 0), shown);
  }
}

// ---- Failures leave nothing written ----

struct FailureCase {
  const char* Name;
  ImageDesc Image;
  int TransferSyntax;
  const char* Message;  // a part of the exception's text
};

class EncodeFailure : public EncodeTest, public ::testing::WithParamInterface<FailureCase> {};

std::string FailureName(const ::testing::TestParamInfo<FailureCase>& info) {
  return info.param.Name;
}

TEST_P(EncodeFailure, RaisesBeforeAnythingIsWritten) {
  const FailureCase& c = GetParam();
  auto ds = MakeDataset(c.Image, 2);
  TMemoryStream m;
  try {
    ds->SaveToStream(&m, false, c.TransferSyntax, 100, false, -1);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message.find(c.Message), std::string::npos) << e.Message;
  }
  EXPECT_EQ(m.GetSize(), 0);
  // The data set is as it was.
  EXPECT_EQ(ds->GetAttributes()->GetString(0x0028, 0x0004), c.Image.Photometric);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, EncodeFailure,
    ::testing::Values(
        FailureCase{"JpegLs", kGray8, tsJpegLsLossless, "it Not Finish JPEGLossless80/81"},
        FailureCase{"JpegLsNearLossless", kGray8, tsJpegLsNearLossless, "it Not Finish JPEGLossless80/81"},
        FailureCase{"Progressive", kGray8, tsJpegFullProgression_10_12, "cannot be encoded as"},
        FailureCase{"Private", kGray8, tsPrivate, "cannot be encoded as"},
        FailureCase{"Lossy16Bit", kGray16, tsJpegBaseline, "at most 12 bits stored"},
        FailureCase{"JpegOf32Bit", kGray32, tsJpegLosslessSV1, "at most 16 bits allocated"},
        FailureCase{"Jpeg2000Of32Bit", kGray32, tsJpeg2000LosslessOnly, "at most 16 bits stored"},
        FailureCase{"RleOfOneBit", ImageDesc{8, 8, 1, 1, 1, "MONOCHROME2", 0, 0}, tsRleLossless,
                    "only be written in a native transfer syntax"},
        FailureCase{"JpegOfTwoSamples", ImageDesc{4, 4, 8, 8, 2, "RGB", 0, 0}, tsJpegLosslessSV1,
                    "1 or 3 samples per pixel"}),
    FailureName);

// A save that raises leaves the file it was saving over as it was, and no other file in the folder.
TEST_F(EncodeTest, AFailedSaveLeavesTheOldFileAndNoTemporaryOne) {
  TempFolder temp;
  const std::filesystem::path& folder = temp.Path();
  const std::string target = (folder / "image.dcm").string();
  auto ds = MakeDataset(kGray8, 2);
  ds->SaveToFile(target, true, tsExplicitVRLittleEndian);
  ::chmod(target.c_str(), 0640);
  const Bytes before = ReadWholeFile(target);
  ASSERT_GT(before.size(), 128u);
  for (int ts : {tsJpegLsLossless, tsPrivate}) {
    EXPECT_THROW(ds->SaveToFile(target, true, ts), Exception) << ts;
    EXPECT_EQ(ReadWholeFile(target), before) << ts;
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"image.dcm"}) << ts;
  }
  // A new name gets no file at all.
  EXPECT_THROW(ds->SaveToFile((folder / "new.dcm").string(), true, tsJpegLsLossless), Exception);
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"image.dcm"});
  // A save that succeeds replaces the file and keeps its permissions.
  ds->SaveToFile(target, true, tsRleLossless);
  EXPECT_NE(ReadWholeFile(target), before);
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_read);
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"image.dcm"});
}

TEST_F(EncodeTest, AFrameThatCannotBeDecodedStopsTheWriteBeforeItStarts) {
  const ImageDesc s = kGray8;
  auto a = MakeList(s, 0);
  pixeltest::AddFrame(*a, tsJpeg2000LosslessOnly, Bytes{0xFF, 0x4F, 0xFF, 0x51, 0, 0});
  TDicomDataset ds(std::move(a));
  pixeltest::CapturedMessages messages;
  TMemoryStream m;
  EXPECT_THROW(ds.SaveToStream(&m, false, tsExplicitVRLittleEndian, 100, false, -1), Exception);
  EXPECT_EQ(m.GetSize(), 0);
  // Copied unchanged to its own syntax.
  EXPECT_EQ(EncapsulatedItems(Save(ds, tsJpeg2000LosslessOnly)).at(1), (Bytes{0xFF, 0x4F, 0xFF, 0x51, 0, 0}));
}

TEST_F(EncodeTest, ACodecFailureStopsTheWriteBeforeItStarts) {
  // The second of two RLE frames names 9 segments for 1-byte gray samples: its decoder fails.
  const ImageDesc s = kGray8;
  auto a = MakeList(s, 0);
  a->SetString(0x0028, 0x0008, "2");
  pixeltest::AddFrame(*a, tsRleLossless, EncapsulatedItems(Save(*MakeDataset(s, 1), tsRleLossless)).at(1));
  Bytes bad(64, 0);
  bad[0] = 9;
  pixeltest::AddFrame(*a, tsRleLossless, bad);
  TDicomDataset ds(std::move(a));
  for (int ts : {tsExplicitVRLittleEndian, tsJpeg2000LosslessOnly}) {
    TMemoryStream m;
    EXPECT_THROW(ds.SaveToStream(&m, false, ts, 100, false, -1), Exception) << ts;
    EXPECT_EQ(m.GetSize(), 0) << ts;
  }
}

// ---- Decoded frames written to a little-endian native stream ----

struct DecodedWriteCase {
  const char* Name;
  ImageDesc Image;
  int Frames;
  int Source;  // the syntax the file is read from
  int Target;  // a little-endian native syntax
};

std::string DecodedWriteName(const ::testing::TestParamInfo<DecodedWriteCase>& info) {
  return info.param.Name;
}

class DecodedNativeWrite : public EncodeTest, public ::testing::WithParamInterface<DecodedWriteCase> {};

// A file read once with its frames left stored and once with every frame decoded: both copies saved in the
// target syntax are the same file, byte for byte, and its pixel value is what the encoder makes of each
// frame.
TEST_P(DecodedNativeWrite, GivesTheFileOfTheStoredFrames) {
  const DecodedWriteCase& c = GetParam();
  const Bytes source = Save(*MakeDataset(c.Image, c.Frames), c.Source);
  auto stored = Load(source);
  auto decoded = Load(source);
  for (int f = 0; f < c.Frames; ++f) ASSERT_TRUE(ImageOf(*decoded).DecompressFrame(f)) << f;
  const Bytes expected = Save(*stored, c.Target);
  const Bytes written = Save(*decoded, c.Target);
  EXPECT_EQ(written, expected);

  Bytes frames;
  for (int f = 0; f < c.Frames; ++f) {
    const Bytes one = PrepareFrameBytes(ImageOf(*decoded), f);
    frames.insert(frames.end(), one.begin(), one.end());
  }
  if (frames.size() % 2 != 0) frames.push_back(0);
  ASSERT_GE(written.size(), frames.size());
  EXPECT_EQ(Bytes(written.end() - static_cast<std::ptrdiff_t>(frames.size()), written.end()), frames);

  auto back = Load(written);
  ASSERT_EQ(FrameCount(*back), c.Frames);
  for (int f = 0; f < c.Frames; ++f) EXPECT_EQ(DecodedSamples(*back, f), MakeSamples(c.Image, f)) << f;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DecodedNativeWrite,
    ::testing::Values(
        DecodedWriteCase{"OddGray8", ImageDesc{3, 5, 8, 8, 1, "MONOCHROME2", 0, 0}, 1,
                         tsExplicitVRLittleEndian, tsExplicitVRLittleEndian},
        DecodedWriteCase{"Gray12MultiFrame", kGray12, 3, tsExplicitVRLittleEndian, tsExplicitVRLittleEndian},
        DecodedWriteCase{"Signed12ToImplicit", kSigned12, 2, tsExplicitVRLittleEndian,
                         tsImplicitVRLittleEndian},
        DecodedWriteCase{"Gray32", kGray32, 2, tsImplicitVRLittleEndian, tsExplicitVRLittleEndian},
        DecodedWriteCase{"Rgb8", kRgb8, 2, tsExplicitVRLittleEndian, tsExplicitVRLittleEndian},
        DecodedWriteCase{"Rgb8Planar", kRgb8Planar, 2, tsExplicitVRLittleEndian, tsImplicitVRLittleEndian},
        DecodedWriteCase{"BigEndianGray16", kGray16, 2, tsExplicitVRBigEndian, tsExplicitVRLittleEndian},
        DecodedWriteCase{"BigEndianRgb16", kRgb16, 1, tsExplicitVRBigEndian, tsExplicitVRLittleEndian},
        DecodedWriteCase{"RleGray12MultiFrame", kGray12, 3, tsRleLossless, tsExplicitVRLittleEndian},
        DecodedWriteCase{"RleSigned16", kSigned16, 1, tsRleLossless, tsImplicitVRLittleEndian},
        DecodedWriteCase{"RleRgb8Planar", kRgb8Planar, 2, tsRleLossless, tsExplicitVRLittleEndian},
        DecodedWriteCase{"RleRgb16", kRgb16, 1, tsRleLossless, tsExplicitVRLittleEndian}),
    DecodedWriteName);

// ---- 1-bit frames ----

// The value of a native (7FE0,0010) in an explicit VR little-endian file.
Bytes NativePixelValue(const Bytes& file) {
  const uint8_t tag[] = {0xE0, 0x7F, 0x10, 0x00};
  auto at = std::search(file.begin(), file.end(), std::begin(tag), std::end(tag));
  if (file.end() - at < 12) return {};
  const uint32_t length = at[8] | at[9] << 8 | at[10] << 16 | static_cast<uint32_t>(at[11]) << 24;
  if (static_cast<uint64_t>(file.end() - at - 12) < length) return {};
  return Bytes(at + 12, at + 12 + length);
}

// Frames of 15 bits follow each other bit after bit (frame 2 starts at bit 15 of the value); frames of 8
// bits fill whole bytes. Written from the stored frames and from decoded ones, in each native syntax, and
// read back frame by frame.
TEST_F(EncodeTest, OneBitFramesArePackedOneAfterAnother) {
  struct Size {
    int Rows, Columns;
  };
  for (const Size size : {Size{3, 5}, Size{2, 4}, Size{1, 1}}) {
    const int frames = 3;
    const int64_t pixels = static_cast<int64_t>(size.Rows) * size.Columns;
    std::vector<int> all;
    for (int f = 0; f < frames; ++f) {
      const std::vector<int> bits = BitSamples(pixels, f);
      all.insert(all.end(), bits.begin(), bits.end());
    }
    Bytes expected = PackBits(all);
    if (expected.size() % 2 != 0) expected.push_back(0);
    for (const bool decode : {false, true}) {
      for (const int ts : {tsExplicitVRLittleEndian, tsImplicitVRLittleEndian, tsExplicitVRBigEndian}) {
        SCOPED_TRACE(::testing::Message()
                     << size.Rows << " x " << size.Columns << (decode ? " decoded " : " stored ") << ts);
        auto ds = MakeOneBitDataset(size.Rows, size.Columns, frames);
        if (decode) {
          for (int f = 0; f < frames; ++f) ASSERT_TRUE(ImageOf(*ds).DecompressFrame(f));
        }
        const Bytes file = Save(*ds, ts);
        if (ts == tsExplicitVRLittleEndian) {
          EXPECT_EQ(NativePixelValue(file), expected);
        }
        auto back = Load(file);
        ASSERT_EQ(FrameCount(*back), frames);
        for (int f = 0; f < frames; ++f) EXPECT_EQ(DecodedSamples(*back, f), BitSamples(pixels, f)) << f;
        // Saved again from what was read: the same file.
        EXPECT_EQ(Save(*back, ts), file);
      }
    }
  }
}

TEST_F(EncodeTest, OneBitFramesReadWithAKeptStreamStayWhole) {
  // Frames that start inside a byte cannot be read again from the stream: they are held in memory.
  const Bytes file = Save(*MakeOneBitDataset(3, 5, 3), tsExplicitVRLittleEndian);
  TMemoryStream kept;
  kept.Write(file.data(), static_cast<int64_t>(file.size()));
  kept.Seek(0, soBeginning);
  TDicomDataset ds;
  ASSERT_TRUE(ds.LoadFromStream(&kept, true, false));
  ASSERT_EQ(FrameCount(ds), 3);
  for (int f = 0; f < 3; ++f) EXPECT_EQ(DecodedSamples(ds, f), BitSamples(15, f)) << f;
  ImageOf(ds).UnloadFrames();
  for (int f = 0; f < 3; ++f) EXPECT_EQ(DecodedSamples(ds, f), BitSamples(15, f)) << f;
  TMemoryStream target;
  ds.SaveToStream(&target, true, tsExplicitVRLittleEndian, 100, true, -1);
  EXPECT_EQ(StreamBytes(target), file);
  for (int f = 0; f < 3; ++f) EXPECT_EQ(DecodedSamples(ds, f), BitSamples(15, f)) << f;
}

// Saving one frame of a three-frame image writes a one-frame object holding that frame (1-bit frames from
// their own first bit).
struct OneFrameCase {
  const char* Name;
  bool OneBit;  // 3 x 5 one-bit frames, else 12-bit gray ones
  int TransferSyntax;
  int Frame;
};

class OneFrameSave : public EncodeTest, public ::testing::WithParamInterface<OneFrameCase> {};

TEST_P(OneFrameSave, WritesThatFrameAlone) {
  const OneFrameCase& c = GetParam();
  auto ds = c.OneBit ? MakeOneBitDataset(3, 5, 3) : MakeDataset(kGray12, 3);
  const std::vector<int> expected = c.OneBit ? BitSamples(15, c.Frame) : MakeSamples(kGray12, c.Frame);
  const Bytes file = Save(*ds, c.TransferSyntax, 100, c.Frame);
  EXPECT_EQ(FrameCount(*ds), 3) << "the data set in memory keeps its frames";
  if (c.OneBit) {
    EXPECT_EQ(NativePixelValue(file), PackBits(expected));
  }
  auto back = Load(file);
  ASSERT_EQ(FrameCount(*back), 1);
  EXPECT_EQ(back->GetAttributes()->GetInteger(0x0028, 0x0008), 1);
  EXPECT_EQ(DecodedSamples(*back, 0), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Encode, OneFrameSave,
    ::testing::Values(OneFrameCase{"RleLastFrame", false, tsRleLossless, 2},
                      OneFrameCase{"NativeFirstFrame", false, tsExplicitVRLittleEndian, 0},
                      OneFrameCase{"BigEndianMiddleFrame", false, tsExplicitVRBigEndian, 1},
                      OneFrameCase{"OneBitLastFrame", true, tsExplicitVRLittleEndian, 2},
                      OneFrameCase{"OneBitMiddleFrame", true, tsExplicitVRLittleEndian, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EncodeTest, OneBitValueShorterThanItsFramesIsAReadError) {
  // 45 bits in 6 bytes; 4 frames would need 60.
  Bytes file = Save(*MakeOneBitDataset(3, 5, 3), tsExplicitVRLittleEndian);
  const uint8_t frames[] = {0x28, 0x00, 0x08, 0x00, 'I', 'S', 2, 0, '3', ' '};
  auto at = std::search(file.begin(), file.end(), std::begin(frames), std::end(frames));
  ASSERT_NE(at, file.end());
  at[8] = '4';
  EXPECT_THROW(Load(file), Exception);
}

// ---- Colour conversion table ----

struct ColorCase {
  const char* Name;
  Bytes Rgb;  // R,G,B by pixel
  const char* Photometric;
  Bytes Expected;
};

class ColorForWrite : public ::testing::TestWithParam<ColorCase> {};

std::string ColorName(const ::testing::TestParamInfo<ColorCase>& info) {
  return info.param.Name;
}

TEST_P(ColorForWrite, GivesTheYbrBytes) {
  const ColorCase& c = GetParam();
  EXPECT_EQ(EncodeColorForWrite(c.Rgb, static_cast<int64_t>(c.Rgb.size() / 3), 0, c.Photometric), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ColorForWrite,
    ::testing::Values(
        ColorCase{"BlackFull", {0, 0, 0}, "YBR_FULL", {0, 128, 128}},
        ColorCase{"WhiteFull", {255, 255, 255}, "YBR_FULL", {255, 128, 128}},
        ColorCase{"GrayFull", {77, 77, 77}, "YBR_FULL", {77, 128, 128}},
        ColorCase{"RedFull", {255, 0, 0}, "YBR_FULL", {76, 85, 255}},
        ColorCase{"BlueFull", {0, 0, 255}, "YBR_FULL", {29, 255, 107}},
        ColorCase{"BlackPartial422", {0, 0, 0, 0, 0, 0}, "YBR_PARTIAL_422", {16, 16, 128, 128}},
        ColorCase{"WhitePartial422", {255, 255, 255, 255, 255, 255}, "YBR_PARTIAL_422", {235, 235, 128, 128}},
        // A pair takes the mean chroma of its two pixels: red and blue.
        ColorCase{"PairFull422", {255, 0, 0, 0, 0, 255}, "YBR_FULL_422", {76, 29, 170, 181}},
        // A last pixel without partner pairs with itself.
        ColorCase{"OddFull422",
                  {0, 0, 0, 0, 0, 0, 255, 255, 255},
                  "YBR_FULL_422",
                  {0, 0, 128, 128, 255, 255, 128, 128}}),
    ColorName);

TEST(ColorForWriteLayouts, PlanesStayPlanesAndReversedPixelsAreRead) {
  // Black and white pixels given as planes, and as B,G,R by pixel.
  EXPECT_EQ(EncodeColorForWrite(Bytes{0, 255, 0, 255, 0, 255}, 2, 1, "YBR_FULL"),
            (Bytes{0, 255, 128, 128, 128, 128}));
  EXPECT_EQ(EncodeColorForWrite(Bytes{255, 0, 0}, 1, 2, "YBR_FULL"), (Bytes{29, 255, 107}));
  EXPECT_THROW(EncodeColorForWrite(Bytes{0, 0}, 1, 0, "YBR_FULL"), Exception);
  EXPECT_THROW(EncodeColorForWrite(Bytes{0, 0, 0}, 1, 0, "RGB"), Exception);
}

}  // namespace

TEST_F(EncodeTest, ATurnedImageWhoseFramesWereUnloadedIsWrittenAsShown) {
  // Frames kept in their file come back unturned after UnloadFrames; the writer must turn them again.
  const ImageDesc s{.Rows = 2, .Columns = 3, .BitsAllocated = 8, .BitsStored = 8};
  auto source = MakeDataset(s, 2);
  const Bytes file = Save(*source, tsExplicitVRLittleEndian);
  TMemoryStream kept;
  kept.Write(file.data(), static_cast<int64_t>(file.size()));
  kept.Seek(0, soBeginning);
  TDicomDataset ds;
  ASSERT_TRUE(ds.LoadFromStream(&kept, true, false));
  TDicomImage* image = ds.GetAttributes()->GetImageData();
  ASSERT_NE(image, nullptr);
  image->Rotate(1);
  const std::vector<int> turned0 = DecodedSamples(ds, 0);
  const std::vector<int> turned1 = DecodedSamples(ds, 1);
  image->UnloadFrames();
  ASSERT_FALSE(image->GetFrame(1)->Decoded);

  for (int ts : {tsExplicitVRLittleEndian, tsRleLossless}) {
    SCOPED_TRACE(ts);
    auto back = Load(Save(ds, ts));
    EXPECT_EQ(back->GetAttributes()->GetInteger(0x0028, 0x0010), 3);
    EXPECT_EQ(back->GetAttributes()->GetInteger(0x0028, 0x0011), 2);
    EXPECT_EQ(DecodedSamples(*back, 0), turned0);
    EXPECT_EQ(DecodedSamples(*back, 1), turned1);
  }
}
