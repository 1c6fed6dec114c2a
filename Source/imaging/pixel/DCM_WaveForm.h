// The waveform of an element list (an ECG, for example): the first item of the Waveform Sequence
// (5400,0100) with its channel definitions. The model only describes the recording; the samples stay as
// they are stored in Waveform Data (5400,1010), multiplexed channel by channel.
//
// An element list makes its waveform through the factory of the data layer; RegisterDicomWaveForms()
// installs this one (keeping the image factory that is installed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"

class TDicomAttributes;
class TOBStream;

class TDicomWaveformChannel : public TObject {
 public:
  double Baseline = 0.0;               // (003A,0213)
  double SensitivityCorrection = 1.0;  // (003A,0212)
  double TimeSkew = 0.0;               // (003A,0214)
  std::string Units;                   // Code Value of item 0 of (003A,0211)
  std::string Source;                  // Code Meaning of item 0 of (003A,0208)
};

class TDicomWaveForm : public TObject {
 public:
  // Reads item 0 of (5400,0100) of List; nothing but the empty channel list when List is nullptr or the
  // sequence has no item. List must outlive the waveform (it owns it).
  explicit TDicomWaveForm(TDicomAttributes* List);
  ~TDicomWaveForm() override;
  TDicomWaveForm(const TDicomWaveForm&) = delete;
  TDicomWaveForm& operator=(const TDicomWaveForm&) = delete;

  // A new channel appended to Channels.
  TDicomWaveformChannel* AddChannel();

  // The bytes of Waveform Data (5400,1010) of item 0, looked up at each call so that they are never those
  // of an element that has since changed or gone: nullptr and 0 when there is no such value.
  const uint8_t* GetData() const;
  int64_t GetDataSize() const;

  std::vector<std::unique_ptr<TDicomWaveformChannel>> Channels;  // one per item of (003A,0200)
  int NumberOfSamples = 0;                                       // (003A,0010)
  int NumberOfChannels = 0;                                      // (003A,0005)
  double SamplingFrequency = 0.0;                                // (003A,001A)
  std::string BitsAllocatedText;                                 // (5400,1004) as text
  int BitsAllocated = 0;                                         // (5400,1004)

 private:
  TDicomAttributes* WaveformItem() const;
  TOBStream* DataStream() const;

  TDicomAttributes* FList;
};

// Installs the waveform half of the data layer's factory (this library's waveforms), unless a program
// installed a waveform half of its own; the image half is left as it is. Call once at start-up; calling it
// again does no harm.
void RegisterDicomWaveForms();
