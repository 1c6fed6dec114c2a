#include "DCM_ImagePalette.h"

#include <algorithm>

#include "DCM_Image.h"
#include "DCM_UID.h"

// ---- TDicomImagePalette ----

TDicomImagePalette::TDicomImagePalette() : Red(256, 0), Green(256, 0), Blue(256, 0) {}

bool TDicomImagePalette::Contains(int X, int Y) const {
  if (Rect.Left == Rect.Right || Rect.Top == Rect.Bottom) return true;
  return Rect.Left <= X && X <= Rect.Right && Rect.Top <= Y && Y <= Rect.Bottom;
}

namespace {

uint8_t Entry(const std::vector<uint8_t>& table, int64_t index) {
  if (table.empty()) return 0;
  if (index < 0) return table.front();
  if (index >= static_cast<int64_t>(table.size())) return table.back();
  return table[static_cast<size_t>(index)];
}

}  // namespace

void TDicomImagePalette::Lookup(int Value, uint8_t& R, uint8_t& G, uint8_t& B) const {
  const int64_t index = static_cast<int64_t>(Value) - FirstMapped;
  R = Entry(Red, index);
  G = Entry(Green, index);
  B = Entry(Blue, index);
}

// ---- Segmented tables ----

namespace {

class SegmentDecoder {
 public:
  SegmentDecoder(std::span<const uint16_t> Data, std::span<uint16_t> Dest, bool ByteItems)
      : FData(Data), FDest(Dest), FByteItems(ByteItems) {}

  // Decodes segments from word Pos on: at most MaxSegments of them (all when negative), until the data
  // ends, a segment is cut off or the table is full. Indirect segments are followed only when AllowIndirect.
  void Run(size_t Pos, int64_t MaxSegments, bool AllowIndirect) {
    for (int64_t done = 0; MaxSegments < 0 || done < MaxSegments; ++done) {
      if (Pos >= FData.size() || Full() || ++FSteps > kMaxSteps) return;
      const uint16_t opcode = FData[Pos];
      switch (opcode) {
        case 0: {  // discrete: n, then n values
          if (Pos + 1 >= FData.size()) return;
          const size_t n = FData[Pos + 1];
          if (Pos + 2 + n > FData.size()) return;
          for (size_t k = 0; k < n && !Full(); ++k) Emit(FData[Pos + 2 + k]);
          Pos += 2 + n;
          break;
        }
        case 1: {  // linear: n, end value; steps from the previous entry
          if (Pos + 2 >= FData.size()) return;
          const int64_t n = FData[Pos + 1];
          const int64_t y0 = FLast;
          const int64_t y1 = FData[Pos + 2];
          for (int64_t k = 0; k < n && !Full(); ++k) Emit(static_cast<int>(y0 + ((k + 1) * (y1 - y0)) / n));
          Pos += 3;
          break;
        }
        case 2: {  // indirect: n segments found at a byte offset (least significant part first)
          const size_t parts = FByteItems ? 4 : 2;
          if (Pos + 1 + parts >= FData.size()) return;
          const int64_t n = FData[Pos + 1];
          size_t offset = 0;
          for (size_t k = parts; k-- > 0;) offset = (offset << (FByteItems ? 8 : 16)) | FData[Pos + 2 + k];
          if (!FByteItems) offset /= 2;
          if (AllowIndirect) Run(offset, n, false);
          Pos += 2 + parts;
          break;
        }
        default:
          Pos += 1;
          break;
      }
    }
  }

  int Produced() const { return static_cast<int>(std::min(FOut, FDest.size())); }

 private:
  // Bound on the segments visited, so that indirect segments cannot make the work grow without end.
  static constexpr int64_t kMaxSteps = int64_t{1} << 20;

  bool Full() const { return FOut >= FDest.size(); }
  void Emit(int Value) {
    FDest[FOut++] = static_cast<uint16_t>(Value);
    FLast = Value;
  }

  std::span<const uint16_t> FData;
  std::span<uint16_t> FDest;
  bool FByteItems;
  size_t FOut = 0;
  int FLast = 0;
  int64_t FSteps = 0;
};

}  // namespace

int DecodeSegmentedLUT(std::span<const uint16_t> Data, std::span<uint16_t> Dest, int EntryBits) {
  SegmentDecoder decoder(Data, Dest, EntryBits <= 8);
  decoder.Run(0, -1, true);
  return decoder.Produced();
}

// ---- The image's colour tables ----

void TDicomImage::ClearLUTs() {
  LUTs.clear();
}

TDicomImagePalette* TDicomImage::FindLUTAt(int X, int Y) const {
  for (auto it = LUTs.rbegin(); it != LUTs.rend(); ++it)
    if ((*it)->Contains(X, Y)) return it->get();
  return nullptr;
}

void TDicomImage::LoadLUT(TStream* Stream) {
  if (Frames == nullptr) return;
  RenderDirty = true;
  if (Stream == nullptr) {
    ClearLUTs();
    return;
  }
  auto palette = std::make_unique<TDicomImagePalette>();
  if (auto region = GetDrawObjectListHooks().CurrentLUTRegion) {
    TRect rect;
    if (region(*this, rect)) palette->Rect = rect;
  }
  // A whole-image table replaces a whole-image table and the regional ones on it; a regional table is
  // laid on top of what is there.
  const bool whole = palette->Rect.Left == palette->Rect.Right || palette->Rect.Top == palette->Rect.Bottom;
  if (whole && !LUTs.empty() && LUTs.front()->Rect.Left == LUTs.front()->Rect.Right) ClearLUTs();
  Stream->Seek(0, soBeginning);
  // A short stream leaves the rest of the tables as they were made.
  for (std::vector<uint8_t>* table : {&palette->Red, &palette->Green, &palette->Blue})
    if (Stream->Read(table->data(), 256) < 256) break;
  LUTs.push_back(std::move(palette));
}

namespace {

constexpr uint16_t kPaletteGroup = 0x0028;

// Words of a binary value as the data set holds them: little endian, or big endian in a big-endian file.
// Table data are OW, which the reader keeps little endian in memory whatever the file's byte order.
uint16_t WordAt(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Table entry of a 16-bit table word: the high byte of a 16-bit entry, by the descriptor's bits.
uint8_t EntryOfWord(uint16_t word, int bits) {
  const int shift = bits > 8 ? std::min(bits, 16) - 8 : 0;
  return static_cast<uint8_t>(word >> shift);
}

}  // namespace

void TDicomImage::LoadPaletteLUT() {
  if (Attributes == nullptr) return;
  TDicomAttributes& a = *Attributes;
  const bool segmented = a.Find(kPaletteGroup, 0x1201) == nullptr;
  for (int channel = 0; channel < 3; ++channel) {
    const uint16_t c = static_cast<uint16_t>(channel);
    TDicomAttribute* data = a.Find(kPaletteGroup, static_cast<uint16_t>((segmented ? 0x1221 : 0x1201) + c));
    if (data == nullptr || data->GetCount() < 1 || data->GetStream(0) == nullptr) return;
    TDicomAttribute* descriptor = a.Find(kPaletteGroup, static_cast<uint16_t>(0x1101 + c));
    if (descriptor == nullptr || descriptor->GetCount() < 3) return;
    const int count =
        (descriptor->GetAsInteger(0) & 0xFFFF) == 0 ? 65536 : descriptor->GetAsInteger(0) & 0xFFFF;
    int first = descriptor->GetAsInteger(1) & 0xFFFF;
    if (!IsUnsigned && first > 0x7FFF) first -= 0x10000;
    const int bits = descriptor->GetAsInteger(2);

    if (LUTs.empty()) LUTs.push_back(std::make_unique<TDicomImagePalette>());
    TDicomImagePalette& palette = *LUTs.front();
    std::vector<uint8_t>& table = channel == 0 ? palette.Red : channel == 1 ? palette.Green : palette.Blue;
    palette.FirstMapped = first;

    TOBStream* stream = data->GetStream(0);
    const auto* bytes = static_cast<const uint8_t*>(stream->GetMemory());
    const size_t size = bytes == nullptr ? 0 : static_cast<size_t>(std::max<int64_t>(stream->GetSize(), 0));
    table.clear();
    if (segmented) {
      // Entries of 8 bits are segmented in bytes, wider ones in 16-bit words.
      std::vector<uint16_t> items;
      if (bits <= 8) {
        items.assign(bytes, bytes + size);
      } else {
        items.resize(size / 2);
        for (size_t i = 0; i < items.size(); ++i) items[i] = WordAt(bytes + 2 * i);
      }
      std::vector<uint16_t> entries(static_cast<size_t>(count));
      entries.resize(static_cast<size_t>(DecodeSegmentedLUT(items, entries, bits)));
      table.reserve(entries.size());
      for (uint16_t e : entries) table.push_back(EntryOfWord(e, bits));
    } else if (size >= 2 * static_cast<size_t>(count)) {
      // One 16-bit word per entry.
      table.resize(static_cast<size_t>(count));
      for (size_t i = 0; i < table.size(); ++i) table[i] = EntryOfWord(WordAt(bytes + 2 * i), bits);
    } else {
      // 8-bit entries packed two to a word, as many as the data holds.
      table.assign(bytes, bytes + std::min(size, static_cast<size_t>(count)));
    }
  }
}
