/*
 * Builds the waveform model from item 0 of the Waveform Sequence. The constructor copies the
 * sample and channel counts, the sampling frequency and the bits allocated, and makes one channel
 * per channel-definition item. The sample bytes are never copied: GetData and GetDataSize go back
 * through WaveformItem and DataStream to the element list on every call. RegisterDicomWaveForms
 * puts a create and free pair for this class into the data layer's factory.
 */
#include "DCM_WaveForm.h"

#include <cmath>
#include <utility>

#include "DCM_Attributes.h"
#include "DCM_ValueText.h"
#include "Hooks.h"

namespace {

constexpr uint16_t kWaveformGroup = 0x5400;
constexpr uint16_t kChannelGroup = 0x003A;

// The element when it has at least one value, else nullptr.
TDicomAttribute* WithValue(TDicomAttributes* List, uint16_t Group, uint16_t Element) {
  if (List == nullptr) return nullptr;
  TDicomAttribute* a = List->Find(Group, Element);
  return a != nullptr && a->GetCount() > 0 ? a : nullptr;
}

// Item 0 of the sequence element, found only when the element exists and has at least one value.
TDicomAttributes* FirstItem(TDicomAttributes* List, uint16_t Group, uint16_t Element) {
  TDicomAttribute* a = WithValue(List, Group, Element);
  return a != nullptr ? a->GetItem(0) : nullptr;
}

// Value 0 as a number into Value when the element has one that is finite; Value is left otherwise.
void ReadFloat(TDicomAttributes* List, uint16_t Group, uint16_t Element, double& Value) {
  // A NaN or infinite value is ignored, so a field such as SensitivityCorrection keeps its default
  // of 1.0.
  if (TDicomAttribute* a = WithValue(List, Group, Element); a != nullptr) {
    const double v = a->GetAsFloat(0);
    if (std::isfinite(v)) Value = v;
  }
}

}  // namespace

TDicomWaveForm::TDicomWaveForm(TDicomAttributes* List) : FList(List) {
  TDicomAttributes* item = WaveformItem();
  if (item == nullptr) return;
  NumberOfSamples = item->GetInteger(kChannelGroup, 0x0010);
  NumberOfChannels = item->GetInteger(kChannelGroup, 0x0005);
  ReadFloat(item, kChannelGroup, 0x001A, SamplingFrequency);
  if (TDicomAttribute* definitions = item->Find(kChannelGroup, 0x0200); definitions != nullptr) {
    for (int i = 0; i < definitions->GetCount(); ++i) {
      TDicomAttributes* definition = definitions->GetItem(i);
      // The channel is added before the null check, so Channels keeps one entry per sequence item
      // even for an item that cannot be read; that entry holds only defaults.
      TDicomWaveformChannel* channel = AddChannel();
      if (definition == nullptr) continue;
      ReadFloat(definition, kChannelGroup, 0x0213, channel->Baseline);
      ReadFloat(definition, kChannelGroup, 0x0212, channel->SensitivityCorrection);
      ReadFloat(definition, kChannelGroup, 0x0214, channel->TimeSkew);
      if (TDicomAttributes* units = FirstItem(definition, kChannelGroup, 0x0211); units != nullptr)
        channel->Units = Trim33(units->GetString(0x0008, 0x0100));
      if (TDicomAttributes* source = FirstItem(definition, kChannelGroup, 0x0208); source != nullptr)
        channel->Source = Trim33(source->GetString(0x0008, 0x0104));
    }
  }
  // Only the presence of the element is checked, not whether it has a value; when it is absent
  // both fields keep their empty and zero defaults.
  if (item->Find(kWaveformGroup, 0x1004) != nullptr) {
    BitsAllocatedText = Trim33(item->GetString(kWaveformGroup, 0x1004));
    BitsAllocated = item->GetInteger(kWaveformGroup, 0x1004);
  }
}

TDicomWaveForm::~TDicomWaveForm() = default;

// Channels holds unique_ptrs, so the pointer returned here stays valid when later push_backs
// reallocate the vector.
TDicomWaveformChannel* TDicomWaveForm::AddChannel() {
  Channels.push_back(std::make_unique<TDicomWaveformChannel>());
  return Channels.back().get();
}

TDicomAttributes* TDicomWaveForm::WaveformItem() const {
  return FirstItem(FList, kWaveformGroup, 0x0100);
}

TOBStream* TDicomWaveForm::DataStream() const {
  TDicomAttribute* data = WithValue(WaveformItem(), kWaveformGroup, 0x1010);
  return data != nullptr ? data->GetStream(0) : nullptr;
}

const uint8_t* TDicomWaveForm::GetData() const {
  TOBStream* s = DataStream();
  // GetData gives nullptr for an empty stream and GetDataSize gives 0 when there is no memory, so
  // a caller never sees a pointer with size 0 or a size with no pointer.
  return s != nullptr && s->GetSize() > 0 ? static_cast<const uint8_t*>(s->GetMemory()) : nullptr;
}

int64_t TDicomWaveForm::GetDataSize() const {
  TOBStream* s = DataStream();
  return s != nullptr && s->GetMemory() != nullptr ? s->GetSize() : 0;
}

void RegisterDicomWaveForms() {
  TDicomImageFactory f;
  // The pair matches new with delete inside this library, so the data layer must free a waveform
  // through FreeWaveForm.
  f.CreateWaveForm = [](TDicomAttributes* List) -> TDicomWaveForm* { return new TDicomWaveForm(List); };
  f.FreeWaveForm = [](TDicomWaveForm* WaveForm) { delete WaveForm; };
  // Only the two waveform members of f are named as the members to install.
  InstallDefaultHookMembers(SetDicomImageFactory, std::move(f), &TDicomImageFactory::CreateWaveForm,
                            &TDicomImageFactory::FreeWaveForm);
}
