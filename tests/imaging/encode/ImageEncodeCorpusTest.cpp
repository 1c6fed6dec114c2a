// Real files: every corpus image that this library decodes is saved in each lossless syntax the encoder
// writes, read back, and shows the same samples (YBR images kept in their YBR form within the rounding of
// the colour conversion). A refusal is allowed only for a layout the target cannot hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corpus.h"
#include "EncodeTestSupport.h"
#include "Notify.h"

using namespace encodetest;

namespace {

// Texts of the refusals for layouts a syntax cannot hold (bit depths, sample counts, 1-bit data).
bool IsLayoutRefusal(const std::string& message) {
  return message.find(" takes ") != std::string::npos ||
         message.find("only be written in a native transfer syntax") != std::string::npos ||
         message.find("cannot code colour samples") != std::string::npos;
}

TEST(EncodeCorpus, EveryDecodedImageSurvivesEachLosslessSyntax) {
  REQUIRE_CORPUS();
  RegisterDicomImaging();
  pixeltest::CapturedMessages quiet;  // codec messages of damaged files
  int checked = 0;
  for (const auto& path : corpus::AllFiles()) {
    const std::string name = path.filename().string();
    if (path.extension() != ".dcm") continue;
    TDicomDataset ds;
    TDicomImage* image = nullptr;
    try {
      ds.LoadFromFile(path.string());
      image = ds.GetAttributes()->GetImageData();
    } catch (const Exception&) {
      continue;
    }
    if (image == nullptr) continue;
    // The frames shown (at most three of them) are the reference.
    const int frames = std::min(image->GetFrameCount(), 3);
    bool decoded = frames > 0;
    for (int f = 0; f < frames && decoded; ++f) {
      try {
        decoded = image->DecompressFrame(f);
      } catch (const Exception&) {
        decoded = false;
      }
    }
    if (!decoded) continue;
    std::vector<std::vector<int>> reference;
    for (int f = 0; f < frames; ++f) reference.push_back(DecodedSamples(ds, f));

    for (int ts : {tsExplicitVRLittleEndian, tsExplicitVRBigEndian, tsRleLossless, tsJpegLosslessSV1,
                   tsJpeg2000LosslessOnly}) {
      SCOPED_TRACE(name + " as " + DicomUIDTable().FindByCode(ts).Description);
      // Its JPEG 2000 samples are unsigned while the header says signed 13-bit: the JPEG decoder extends
      // the sign from bit 12 as the header asks, so only the syntaxes that keep whole words compare equal.
      if (name == "J2K_pixelrep_mismatch.dcm" && ts == tsJpegLosslessSV1) continue;
      Bytes file;
      try {
        file = Save(ds, ts);
      } catch (const Exception& e) {
        EXPECT_TRUE(IsLayoutRefusal(e.Message)) << e.Message;
        continue;
      }
      std::unique_ptr<TDicomDataset> copy;
      ASSERT_NO_THROW(copy = Load(file));
      const std::string photometric = copy->GetAttributes()->GetString(0x0028, 0x0004);
      const int tolerance = photometric.rfind("YBR", 0) == 0 ? 3 : 0;
      ASSERT_GE(FrameCount(*copy), frames);
      for (int f = 0; f < frames; ++f) {
        const ErrorStats e = Compare(DecodedSamples(*copy, f), reference[static_cast<size_t>(f)]);
        EXPECT_LE(e.Max, tolerance) << "frame " << f << ", " << photometric;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
