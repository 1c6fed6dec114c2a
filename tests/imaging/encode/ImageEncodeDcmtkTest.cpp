// Files written by the pixel encoder, read by another toolkit: DCMTK's dcmdump must parse each file, and
// dcmdrle, dcmdjpeg or dcmconv turn it into native pixel data whose samples are compared with what this
// library decodes from the same file. Skipped when DCMTK is not installed, except under CI.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Corpus.h"
#include "EncodeTestSupport.h"
#include "RunProgram.h"
#include "TempFolder.h"

using namespace encodetest;

namespace {

// Looks for an executable file called name in each directory of PATH, using "/usr/bin:/bin" when
// PATH is unset. For example, "/a::/b" gives the directories "/a", "" and "/b", and the empty one
// is skipped.
bool HaveTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The condition allows `start == size` so that a trailing empty segment is visited once. The
  // loop ends through the npos break after the last directory.
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    // When no colon remains, npos takes the rest of the string as the last directory.
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Runs a tool with an argument vector; answers the exit status and collects stdout and stderr.
int RunCommand(const std::vector<std::string>& Args, std::string& Output) {
  // The exit status is returned as is. Callers compare it with 0 and print Output when a tool
  // fails.
  return testprocess::RunProgram(Args, &Output);
}

// Opens the file in binary mode, which truncates any earlier file of that name, so a path can be
// written again on a later pass.
void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator stop this line from being parsed as a function
  // declaration.
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One row of the parameter table. Name also becomes the test name, so each row needs a distinct
// Name made only of letters, digits and underscores.
struct DcmtkCase {
  const char* Name;
  ImageDesc Image;
  int Frames;
  int TransferSyntax;
  const char* Tool;  // the DCMTK program that makes the file native
  int MaxError;      // largest difference allowed between DCMTK's samples and ours (0: identical)
};

std::string DcmtkName(const ::testing::TestParamInfo<DcmtkCase>& info) {
  return info.param.Name;
}

class DcmtkReadsOurFiles : public ::testing::TestWithParam<DcmtkCase> {
 protected:
  // Each of the four DCMTK tools must be on PATH. When one is missing, the test fails if CI
  // requires the tools and is skipped otherwise.
  void SetUp() override {
    RegisterDicomImaging();
    for (const char* tool : {"dcmdump", "dcmdrle", "dcmdjpeg", "dcmconv"}) {
      if (HaveTool(tool)) continue;
      if (corpus::RequiredByCi()) FAIL() << tool << " (package dcmtk) is not installed";
      GTEST_SKIP() << tool << " (package dcmtk) is not installed";
    }
  }
};

TEST_P(DcmtkReadsOurFiles, SamplesMatchAfterDcmtkDecodesThem) {
  const DcmtkCase& c = GetParam();
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::filesystem::path ours = folder.Path() / "ours.dcm";
  const std::filesystem::path theirs = folder.Path() / "theirs.dcm";
  // Lossy targets get smooth image content (the third argument of MakeDataset). Their samples are
  // also not compared with the generated ones further down.
  const bool lossy = c.TransferSyntax == tsJpegBaseline || c.TransferSyntax == tsJpegExtended_2_4;
  const Bytes file = Save(*MakeDataset(c.Image, c.Frames, lossy), c.TransferSyntax);
  WriteFile(ours, file);

  std::string output;
  ASSERT_EQ(RunCommand({"dcmdump", "-Un", ours.string()}, output), 0) << output;
  // Any line containing "E: " or "W: " in the dump fails the check. This is how DCMTK marks its
  // errors and warnings.
  EXPECT_EQ(output.find("E: "), std::string::npos) << output;
  EXPECT_EQ(output.find("W: "), std::string::npos) << output;
  // The dump must name the target transfer syntax UID, so the file's meta header carries the
  // syntax it was saved in.
  EXPECT_NE(output.find(DicomUIDTable().FindByCode(c.TransferSyntax).UID), std::string::npos) << output;

  const std::string tool = c.Tool;
  std::vector<std::string> args{tool, ours.string(), theirs.string()};
  // dcmdrle and dcmdjpeg take an input path and an output path. dcmconv also needs +te before them
  // so that it writes explicit VR little endian.
  if (tool == "dcmconv") args.insert(args.begin() + 1, "+te");
  ASSERT_EQ(RunCommand(args, output), 0) << output;
  EXPECT_EQ(output.find("E: "), std::string::npos) << output;

  auto mine = Load(file);
  auto decoded = Load(ReadFile(theirs));
  // Whatever tool produced the native file, the result must be explicit VR little endian with the
  // same photometric interpretation.
  EXPECT_EQ(FileTransferSyntax(*decoded), "1.2.840.10008.1.2.1");
  EXPECT_EQ(decoded->GetAttributes()->GetString(0x0028, 0x0004), c.Image.Photometric);
  ASSERT_EQ(FrameCount(*decoded), c.Frames);
  for (int f = 0; f < c.Frames; ++f) {
    const std::vector<int> reference = DecodedSamples(*decoded, f);
    const std::vector<int> ours_ = DecodedSamples(*mine, f);
    // With MaxError 0, DCMTK's samples and ours must be identical. For lossless targets they must
    // also equal the generated image, so both decoders agree with the source.
    if (c.MaxError == 0) {
      EXPECT_EQ(ours_, reference) << "frame " << f;
      if (!lossy) {
        EXPECT_EQ(reference, MakeSamples(c.Image, f)) << "frame " << f;
      }
    } else {
      // Lossy cases allow each sample to differ by up to MaxError, for example 1 unit between the
      // two JPEG decoders.
      EXPECT_LE(Compare(ours_, reference).Max, c.MaxError) << "frame " << f;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DcmtkReadsOurFiles,
    ::testing::Values(DcmtkCase{"RleGray8", kGray8, 1, tsRleLossless, "dcmdrle", 0},
                      DcmtkCase{"RleGray16MultiFrame", kGray16, 2, tsRleLossless, "dcmdrle", 0},
                      DcmtkCase{"RleSigned16", kSigned16, 1, tsRleLossless, "dcmdrle", 0},
                      DcmtkCase{"RleRgb8MultiFrame", kRgb8, 2, tsRleLossless, "dcmdrle", 0},
                      DcmtkCase{"RleRgbPlanar", kRgb8Planar, 1, tsRleLossless, "dcmdrle", 0},
                      DcmtkCase{"JpegLosslessGray8", kGray8, 1, tsJpegLosslessSV1, "dcmdjpeg", 0},
                      DcmtkCase{"JpegLosslessGray12MultiFrame", kGray12, 2, tsJpegLosslessSV1, "dcmdjpeg", 0},
                      DcmtkCase{"JpegLosslessGray16", kGray16, 1, tsJpegLosslessSV1, "dcmdjpeg", 0},
                      DcmtkCase{"JpegLosslessProcess14Gray16", kGray16, 1, tsJpegLossless_14, "dcmdjpeg", 0},
                      DcmtkCase{"JpegLosslessRgb8", kRgb8, 1, tsJpegLosslessSV1, "dcmdjpeg", 0},
                      DcmtkCase{"JpegBaselineGray8", kSmoothGray8, 2, tsJpegBaseline, "dcmdjpeg", 1},
                      DcmtkCase{"JpegBaselineRgb8", kSmoothRgb8, 1, tsJpegBaseline, "dcmdjpeg", 1},
                      DcmtkCase{"JpegExtendedGray12", kSmoothGray12, 1, tsJpegExtended_2_4, "dcmdjpeg", 1},
                      DcmtkCase{"BigEndianGray16MultiFrame", kGray16, 2, tsExplicitVRBigEndian, "dcmconv", 0},
                      DcmtkCase{"BigEndianGray8", kGray8, 1, tsExplicitVRBigEndian, "dcmconv", 0},
                      DcmtkCase{"BigEndianRgb8", kRgb8, 1, tsExplicitVRBigEndian, "dcmconv", 0},
                      DcmtkCase{"ImplicitGray16", kGray16, 1, tsImplicitVRLittleEndian, "dcmconv", 0}),
    DcmtkName);

// DCMTK has no JPEG 2000 decoder: its dump must still read every element and the fragments.
TEST(DcmtkDumpsOurFiles, Jpeg2000FilesParse) {
  RegisterDicomImaging();
  if (!HaveTool("dcmdump")) {
    if (corpus::RequiredByCi()) FAIL() << "dcmdump (package dcmtk) is not installed";
    GTEST_SKIP() << "dcmdump (package dcmtk) is not installed";
  }
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  // The same path is rewritten on each pass. Three frames of kGray16 give three fragments plus the
  // offset table item, which is why the dump must report 4 items.
  for (int ts : {tsJpeg2000LosslessOnly, tsJpeg2000}) {
    const std::filesystem::path ours = folder.Path() / "j2k.dcm";
    WriteFile(ours, Save(*MakeDataset(kGray16, 3), ts));
    std::string output;
    ASSERT_EQ(RunCommand({"dcmdump", "-Un", ours.string()}, output), 0) << output;
    EXPECT_EQ(output.find("E: "), std::string::npos) << output;
    EXPECT_NE(output.find(DicomUIDTable().FindByCode(ts).UID), std::string::npos) << output;
    // The offset table item and three fragments.
    EXPECT_NE(output.find("PixelSequence #=4"), std::string::npos) << output;
  }
}

// pydicom reads 1-bit frames as one run of bits: frame 2 of 5 x 3 pixels starts at bit 15.
TEST(PydicomReadsOurFiles, OneBitFramesFollowEachOtherBitAfterBit) {
  RegisterDicomImaging();
  // A fixed interpreter path is used. The first run only checks that pydicom and numpy import, so
  // a missing package skips the test rather than failing inside the script.
  const char* python = "/usr/bin/python3";
  std::string output;
  if (RunCommand({python, "-c", "import pydicom, numpy"}, output) != 0) {
    if (corpus::RequiredByCi()) FAIL() << "pydicom (package python3-pydicom) is not installed: " << output;
    GTEST_SKIP() << "pydicom (package python3-pydicom) is not installed";
  }
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::filesystem::path ours = folder.Path() / "bits.dcm";
  const int frames = 3;
  // Three rows by five columns makes 15 pixels per frame. Frame 1 therefore begins at bit 15 and
  // frame 2 at bit 30 of one packed value.
  WriteFile(ours, Save(*MakeOneBitDataset(3, 5, frames), tsExplicitVRLittleEndian));
  const std::string script =
      "import sys, pydicom; d = pydicom.dcmread(sys.argv[1]); "
      "print(''.join(str(int(v)) for v in d.pixel_array.reshape(-1)))";
  // The script flattens every frame's pixels into one line of digits, 45 digits here for 3 frames.
  ASSERT_EQ(RunCommand({python, "-c", script, ours.string()}, output), 0) << output;
  std::string expected;
  // The expected line joins BitSamples(15, f) for f = 0, 1, 2 in frame order. print adds the
  // newline that is compared below.
  for (int f = 0; f < frames; ++f)
    for (int v : BitSamples(15, f)) expected += static_cast<char>('0' + v);
  EXPECT_EQ(output, expected + "\n");
}

// DCMTK's dump2dcm +tb writes byte samples given as OW words in explicit VR big endian: each word's bytes
// swapped, the odd last sample sharing its word with the pad. The samples read back are the source image,
// as dcmconv gives them.
TEST(DcmtkWritesBigEndian, ByteSamplesAsWordsReadBackAsTheSourceImage) {
  RegisterDicomImaging();
  for (const char* tool : {"dump2dcm", "dcmconv"}) {
    if (HaveTool(tool)) continue;
    if (corpus::RequiredByCi()) FAIL() << tool << " (package dcmtk) is not installed";
    GTEST_SKIP() << tool << " (package dcmtk) is not installed";
  }
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  for (const ImageDesc& image :
       {ImageDesc{3, 3, 8, 8, 1, "MONOCHROME2", 0, 0}, ImageDesc{5, 3, 8, 8, 3, "RGB", 0, 0}}) {
    const Bytes samples = RawBytes(image, MakeSamples(image, 0));
    std::string words;
    // Packs two byte samples per word, with the second sample as the high byte. For example,
    // samples 0x12 and 0x34 give the word "3412". The 9 bytes of a 3 x 3 image make 5 words, and
    // the last word's high byte is the 0 pad.
    for (size_t i = 0; i < samples.size(); i += 2) {
      const unsigned high = i + 1 < samples.size() ? samples[i + 1] : 0;
      // Eight characters hold the widest entry: a backslash, four hex digits and the terminator.
      char word[8];
      std::snprintf(word, sizeof word, "%s%02x%02x", i == 0 ? "" : "\\", high, samples[i]);
      words += word;
    }
    // The dump lists the meta transfer syntax, SOP class, an instance UID and the 8-bit image
    // description. Planar configuration 0 is written only for colour images.
    std::ofstream dump(folder.Path() / "image.dump");
    dump << "(0002,0010) UI =BigEndianExplicit\n"
         << "(0008,0016) UI =SecondaryCaptureImageStorage\n"
         << "(0008,0018) UI [1.2.826.0.1.3680043.8.71.99.2]\n"
         << "(0028,0002) US " << image.Samples << "\n"
         << "(0028,0004) CS [" << image.Photometric << "]\n"
         << (image.Samples > 1 ? "(0028,0006) US 0\n" : "") << "(0028,0010) US " << image.Rows << "\n"
         << "(0028,0011) US " << image.Columns << "\n"
         << "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
         << "(7fe0,0010) OW " << words << "\n";
    // Closing flushes the text before dump2dcm reads the file.
    dump.close();
    const std::filesystem::path big = folder.Path() / "big.dcm";
    const std::filesystem::path little = folder.Path() / "little.dcm";
    std::string output;
    ASSERT_EQ(RunCommand({"dump2dcm", "+tb", (folder.Path() / "image.dump").string(), big.string()}, output), 0)
        << output;
    // dcmconv converts DCMTK's big-endian file to little endian. Both files must then read back as
    // the generated frame 0.
    ASSERT_EQ(RunCommand({"dcmconv", "+te", big.string(), little.string()}, output), 0) << output;
    auto ours = Load(ReadFile(big));
    // The UID checked here is explicit VR big endian, as requested with +tb.
    EXPECT_EQ(FileTransferSyntax(*ours), "1.2.840.10008.1.2.2");
    EXPECT_EQ(DecodedSamples(*ours, 0), MakeSamples(image, 0)) << image.Photometric;
    EXPECT_EQ(DecodedSamples(*Load(ReadFile(little)), 0), MakeSamples(image, 0)) << image.Photometric;
  }
}

// GDCM's gdcmconv --jpeg --lossy codes a 12-bit image with the extended DCT process at a precision of 16,
// which the JPEG standard does not define: the frame is refused with its precision named, and its stored
// bytes are kept and written again unchanged.
TEST(GdcmWritesLossyJpeg, SixteenBitDctFrameIsRefusedAndKept) {
  RegisterDicomImaging();
  if (!HaveTool("gdcmconv")) {
    if (corpus::RequiredByCi()) FAIL() << "gdcmconv (package libgdcm-tools) is not installed";
    GTEST_SKIP() << "gdcmconv (package libgdcm-tools) is not installed";
  }
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::filesystem::path ours = folder.Path() / "gray12.dcm";
  const std::filesystem::path lossy = folder.Path() / "lossy.dcm";
  // A smooth 16 x 16 image with 16 bits allocated and 12 stored is saved natively. This is the
  // input gdcmconv compresses.
  WriteFile(ours, Save(*MakeDataset(ImageDesc{16, 16, 16, 12, 1, "MONOCHROME2", 0, 0}, 1, true),
                       tsExplicitVRLittleEndian));
  std::string output;
  ASSERT_EQ(RunCommand({"gdcmconv", "--jpeg", "--lossy", "-q", "90", ours.string(), lossy.string()}, output), 0)
      << output;
  auto ds = Load(ReadFile(lossy));
  // The UID checked here is the extended JPEG process (2 and 4) that gdcmconv chose for the 12-bit
  // input.
  ASSERT_EQ(FileTransferSyntax(*ds), "1.2.840.10008.1.2.4.51");
  TDicomImage* image = ds->GetAttributes()->GetImageData();
  ASSERT_NE(image, nullptr);
  TDicomImageData* frame = image->GetFrame(0);
  ASSERT_NE(frame, nullptr);
  // The stored bytes are copied before decoding is attempted, so they can be compared after the
  // refusal.
  const Bytes stored(frame->GetData(), frame->GetData() + frame->Size);
  // Captures the decoder's messages for this refused frame.
  pixeltest::CapturedMessages messages;
  EXPECT_FALSE(image->DecompressFrame(0));
  EXPECT_NE(image->GetDecodeError(0).find("sample precision of 16 bits"), std::string::npos)
      << image->GetDecodeError(0);
  // The failed decode must leave the frame's stored bytes untouched.
  EXPECT_EQ(Bytes(frame->GetData(), frame->GetData() + frame->Size), stored);
  // A save in the frame's own syntax copies the refused stream as is, without decoding it, so the
  // item bytes must be identical.
  auto copy = Load(Save(*ds, tsJpegExtended_2_4));
  TDicomImageData* again = copy->GetAttributes()->GetImageData()->GetFrame(0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Bytes(again->GetData(), again->GetData() + again->Size), stored);
}

}  // namespace
