// The waveform model: a real 12-lead ECG checked against pydicom's decoding of the same file, and waveforms
// built in code for the missing parts (no sequence, no channel definitions, no factor, no data) and for data
// that changes under the model.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Corpus.h"
#include "DCM_Attributes.h"
#include "DCM_Dataset.h"
#include "DCM_WaveForm.h"
#include "PixelTestSupport.h"
#include "RunProgram.h"

namespace {

using pixeltest::AddBinary;
using pixeltest::Bytes;

// Each test saves the image factory in place, installs an empty TDicomImageFactory and then calls
// RegisterDicomWaveForms. TearDown puts the saved factory back, so one test's registrations do not
// reach the next.
class WaveFormTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetDicomImageFactory(TDicomImageFactory{});
    RegisterDicomWaveForms();
  }
  void TearDown() override { SetDicomImageFactory(previous_); }

 private:
  // The factory that was in place before SetUp, kept only so that TearDown can restore it.
  TDicomImageFactory previous_;
};

// pydicom's reading of the first multiplex group: the counts, then per channel its baseline, sensitivity,
// correction factor and the first samples raw and as waveform_array(0) gives them.
constexpr const char* kReference = R"(
import sys
import pydicom
from pydicom.waveforms.numpy_handler import multiplex_array
ds = pydicom.dcmread(sys.argv[1])
item = ds.WaveformSequence[0]
raw = multiplex_array(ds, 0, as_raw=True)
real = ds.waveform_array(0)
print(item.NumberOfWaveformChannels, item.NumberOfWaveformSamples, float(item.SamplingFrequency),
      item.WaveformBitsAllocated, len(item.WaveformData))
for c, ch in enumerate(item.ChannelDefinitionSequence):
    print(float(ch.get('ChannelBaseline', 0.0)), float(ch.get('ChannelSensitivity', 1.0)),
          float(ch.get('ChannelSensitivityCorrectionFactor', 1.0)),
          ' '.join(str(int(v)) for v in raw[:8, c]), ' '.join(repr(float(v)) for v in real[:8, c]))
)";

TEST_F(WaveFormTest, AnEcgMatchesPydicomsDecodingOfTheSameFile) {
  REQUIRE_CORPUS();
  const std::string file = corpus::File("waveform_ecg.dcm").string();
  std::string output;
  // The embedded script is run on the same corpus file. A nonzero exit fails the test where CI
  // requires the corpus; anywhere else the test is skipped, because pydicom or numpy may not be
  // installed.
  if (testprocess::RunProgram({"/usr/bin/python3", "-c", kReference, file}, &output) != 0) {
    if (corpus::RequiredByCi()) FAIL() << "pydicom failed: " << output;
    GTEST_SKIP() << "pydicom is not usable: " << output;
  }
  TDicomDataset dataset;
  dataset.LoadFromFile(file);
  TDicomWaveForm* wave = dataset.GetAttributes()->GetWaveForm();
  ASSERT_NE(wave, nullptr);

  std::istringstream in(output);
  int channels = 0, samples = 0, bits = 0;
  double frequency = 0;
  int64_t bytes = 0;
  in >> channels >> samples >> frequency >> bits >> bytes;
  EXPECT_EQ(wave->NumberOfChannels, channels);
  EXPECT_EQ(wave->NumberOfSamples, samples);
  EXPECT_DOUBLE_EQ(wave->SamplingFrequency, frequency);
  EXPECT_EQ(wave->BitsAllocated, bits);
  EXPECT_EQ(wave->BitsAllocatedText, std::to_string(bits));
  // This is an ASSERT because the sample loop below reads through GetData using offsets that come
  // from these counts.
  ASSERT_EQ(wave->GetDataSize(), bytes);
  ASSERT_EQ(static_cast<int>(wave->Channels.size()), channels);
  // The loop reads two-byte words, so the comparison only holds for 16-bit data.
  ASSERT_EQ(bits, 16);

  // Item 0 of (5400,0100) is the same first multiplex group that the script reads as
  // WaveformSequence[0].
  TDicomAttributes* definitions = dataset.GetAttributes()->Find(0x5400, 0x0100)->GetItem(0);
  for (int c = 0; c < channels; ++c) {
    SCOPED_TRACE(testing::Message() << "channel " << c);
    const TDicomWaveformChannel& channel = *wave->Channels[static_cast<size_t>(c)];
    double baseline = 0, sensitivity = 0, correction = 0;
    in >> baseline >> sensitivity >> correction;
    EXPECT_DOUBLE_EQ(channel.Baseline, baseline);
    EXPECT_DOUBLE_EQ(channel.SensitivityCorrection, correction);
    EXPECT_EQ(channel.Units, "uV");
    EXPECT_FALSE(channel.Source.empty());
    // The channel sensitivity is read straight from the channel definition item (003A,0210) of the
    // dataset, not from the model. It scales the expected real value below.
    const double fileSensitivity =
        definitions->Find(0x003A, 0x0200)->GetItem(c)->Find(0x003A, 0x0210)->GetAsFloat(0);
    std::vector<int> raw(8);
    std::vector<double> real(8);
    for (int& v : raw) in >> v;
    for (double& v : real) in >> v;
    // Samples are multiplexed: sample s of channel c is word s x channels + c.
    for (int s = 0; s < 8; ++s) {
      int16_t word = 0;
      // Example with 12 channels: sample 1 of channel 3 starts at byte 2 x (1 x 12 + 3) = 30.
      // memcpy reads the word without assuming alignment.
      std::memcpy(&word, wave->GetData() + 2 * (static_cast<size_t>(s) * channels + c), 2);
      EXPECT_EQ(word, raw[static_cast<size_t>(s)]) << "sample " << s;
      // The real value is expected to be (raw + baseline) x sensitivity x correction, and it must
      // equal pydicom's waveform_array value exactly.
      EXPECT_DOUBLE_EQ((word + channel.Baseline) * fileSensitivity * channel.SensitivityCorrection,
                       real[static_cast<size_t>(s)])
          << "sample " << s;
    }
  }
  // If the stream is still good, every number the script printed was parsed, so no comparison
  // above ran on a default zero.
  EXPECT_TRUE(in) << output;
  EXPECT_EQ(wave->Channels[0]->Source, "Lead I (Einthoven)");
}

TEST_F(WaveFormTest, AListWithoutAWaveformSequenceHasNoneOnEveryCall) {
  auto a = pixeltest::MakeImageList({}, 0, Bytes(4));
  // Calling twice checks that a missing sequence still gives nullptr on the later call, and that
  // no empty object was built after the first call.
  EXPECT_EQ(a->GetWaveForm(), nullptr);
  EXPECT_EQ(a->GetWaveForm(), nullptr);
}

// A waveform item built in code: samples, channels, frequency, bits and data, with two channel definitions.
TDicomAttributes* AddWaveformItem(TDicomAttributes& List) {
  // Ownership of the item moves into the sequence; p stays valid for filling it because the
  // sequence now owns the object.
  auto item = std::make_unique<TDicomAttributes>();
  TDicomAttributes* p = item.get();
  List.FindOrAdd(0x5400, 0x0100)->AddValue(std::move(item));
  // (003A,0010) is the sample count (4) and (003A,0005) is the channel count (2); the test checks
  // both against NumberOfSamples and NumberOfChannels.
  p->SetInteger(0x003A, 0x0010, 4);
  p->SetInteger(0x003A, 0x0005, 2);
  // The frequency is stored as the string "500" and is expected back as the number 500.0.
  p->SetString(0x003A, 0x001A, "500");
  p->SetInteger(0x5400, 0x1004, 16);
  // The 16 bytes are 4 samples x 2 channels x 2 bytes, so the last byte, 16, sits at index 15.
  AddBinary(*p, 0x5400, 0x1010, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  return p;
}

TEST_F(WaveFormTest, MissingChannelElementsKeepTheirDefaults) {
  auto a = std::make_unique<TDicomAttributes>();
  TDicomAttributes* item = AddWaveformItem(*a);
  // The first item added is bare, so it becomes channel 0 with every default; the second is full
  // and becomes channel 1.
  TDicomAttribute* definitions = item->FindOrAdd(0x003A, 0x0200);
  auto bare = std::make_unique<TDicomAttributes>();
  auto full = std::make_unique<TDicomAttributes>();
  // (003A,0213), (003A,0212) and (003A,0214) are expected to come back as Baseline,
  // SensitivityCorrection and TimeSkew.
  full->SetString(0x003A, 0x0213, "-2.5");
  full->SetString(0x003A, 0x0212, "0.75");
  full->SetString(0x003A, 0x0214, "0.001");
  auto units = std::make_unique<TDicomAttributes>();
  // The units are taken from the code value (0008,0100) of the item in (003A,0211).
  units->SetString(0x0008, 0x0100, "mV");
  full->FindOrAdd(0x003A, 0x0211)->AddValue(std::move(units));
  auto source = std::make_unique<TDicomAttributes>();
  // The source is taken from the code meaning (0008,0104) of the item in (003A,0208).
  source->SetString(0x0008, 0x0104, "Lead II");
  full->FindOrAdd(0x003A, 0x0208)->AddValue(std::move(source));
  definitions->AddValue(std::move(bare));
  definitions->AddValue(std::move(full));

  TDicomWaveForm* wave = a->GetWaveForm();
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->NumberOfSamples, 4);
  EXPECT_EQ(wave->NumberOfChannels, 2);
  EXPECT_DOUBLE_EQ(wave->SamplingFrequency, 500.0);
  EXPECT_EQ(wave->BitsAllocated, 16);
  ASSERT_EQ(wave->Channels.size(), 2u);
  const TDicomWaveformChannel& b = *wave->Channels[0];
  EXPECT_EQ(b.Baseline, 0.0);
  EXPECT_EQ(b.SensitivityCorrection, 1.0);
  EXPECT_EQ(b.TimeSkew, 0.0);
  EXPECT_EQ(b.Units, "");
  EXPECT_EQ(b.Source, "");
  const TDicomWaveformChannel& f = *wave->Channels[1];
  EXPECT_DOUBLE_EQ(f.Baseline, -2.5);
  EXPECT_DOUBLE_EQ(f.SensitivityCorrection, 0.75);
  EXPECT_DOUBLE_EQ(f.TimeSkew, 0.001);
  EXPECT_EQ(f.Units, "mV");
  EXPECT_EQ(f.Source, "Lead II");
  // Two calls, one object.
  EXPECT_EQ(a->GetWaveForm(), wave);
}

TEST_F(WaveFormTest, WithoutChannelDefinitionsOrDataTheRestIsStillRead) {
  auto a = std::make_unique<TDicomAttributes>();
  TDicomAttributes* item = AddWaveformItem(*a);
  TDicomWaveForm* wave = a->GetWaveForm();
  ASSERT_NE(wave, nullptr);
  EXPECT_TRUE(wave->Channels.empty());
  ASSERT_EQ(wave->GetDataSize(), 16);
  EXPECT_EQ(wave->GetData()[15], 16);

  // Once the data values are cleared, the existing waveform object reports no data. This shows the
  // bytes are not held by the waveform itself.
  item->Find(0x5400, 0x1010)->ClearValues();
  EXPECT_EQ(wave->GetData(), nullptr);
  EXPECT_EQ(wave->GetDataSize(), 0);

  auto empty = std::make_unique<TDicomAttributes>();
  // A sequence attribute with no items still yields a waveform object, with zero counts and no
  // data.
  empty->FindOrAdd(0x5400, 0x0100);
  TDicomWaveForm* none = empty->GetWaveForm();
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->NumberOfSamples, 0);
  EXPECT_EQ(none->GetData(), nullptr);
  EXPECT_EQ(none->GetDataSize(), 0);
}

// The data are looked up when used: after the value was replaced they are the new bytes, not freed memory.
TEST_F(WaveFormTest, DataFollowAReplacedValue) {
  auto a = std::make_unique<TDicomAttributes>();
  TDicomAttributes* item = AddWaveformItem(*a);
  TDicomWaveForm* wave = a->GetWaveForm();
  ASSERT_EQ(wave->GetDataSize(), 16);
  TDicomAttribute* data = item->Find(0x5400, 0x1010);
  data->ClearValues();
  // After the old value is cleared, a new four-byte stream takes its place; the waveform's size
  // and bytes must follow it.
  data->AddValue(TOBStream::CreateCopy("\x2A\x2B\x2C\x2D", 4));
  ASSERT_EQ(wave->GetDataSize(), 4);
  EXPECT_EQ(wave->GetData()[0], 0x2A);
  EXPECT_EQ(wave->GetData()[3], 0x2D);
}

}  // namespace
