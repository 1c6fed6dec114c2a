// Fuzz target: reading a DICOM file or raw data set (TDicomDataset::LoadFromStream).
//
// Properties: reading never crashes, leaks, hangs or raises anything but the toolkit's Exception; every value
// that was read formats as text; and whatever loads can be saved (explicit VR little endian, or big endian
// when bit 1 of the last byte is set, or the stored transfer syntax of encapsulated frames, which only the
// pixel encoder could change) and loads again to the same elements with the same values.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "DCM_Attributes.h"
#include "DCM_Dataset.h"
#include "DCM_Dict.h"
#include "DCM_Stream.h"
#include "FuzzSupport.h"
#include "Notify.h"
#include "SysUtils.h"

namespace {

using kestra::fuzz::Fail;

std::string TagText(const TDicomAttribute& A) {
  return "(" + IntToHex(A.GetGroup(), 4) + "," + IntToHex(A.GetElement(), 4) + ")";
}

// Group lengths are recomputed by the writer and dropped by the top-level reader.
bool IsGroupLength(const TDicomAttribute& A) {
  return A.GetElement() == 0;
}

// Bytes of a raw-bytes or frame cell.
std::span<const uint8_t> CellBytes(const TDicomAttribute& A, int Index) {
  if (TOBStream* s = A.GetStream(Index)) {
    return {static_cast<const uint8_t*>(s->GetMemory()), static_cast<size_t>(s->GetSize())};
  }
  if (TDicomImageData* f = A.GetFrame(Index)) {
    const uint8_t* data = f->GetData();
    return {data, data != nullptr ? static_cast<size_t>(f->Size) : 0};
  }
  return {};
}

// The written form of a value may carry one zero byte of padding to an even length.
bool SameBytes(std::span<const uint8_t> Was, std::span<const uint8_t> Now) {
  if (Now.size() == Was.size() + 1 && Was.size() % 2 == 1 && Now.back() == 0) Now = Now.first(Was.size());
  return Was.size() == Now.size() && (Was.empty() || std::memcmp(Was.data(), Now.data(), Was.size()) == 0);
}

bool IsIntegerCell(const TDicomValue& V) {
  return CellKind(V) == vkInteger || CellKind(V) == vkShort;
}

int64_t IntegerOf(const TDicomValue& V) {
  return CellKind(V) == vkShort ? std::get<int16_t>(V) : std::get<int64_t>(V);
}

std::string Swapped(std::span<const uint8_t> Bytes, size_t Width) {
  std::string out(Bytes.begin(), Bytes.end());
  for (size_t i = 0; i + Width <= out.size(); i += Width) {
    std::reverse(out.begin() + static_cast<ptrdiff_t>(i), out.begin() + static_cast<ptrdiff_t>(i + Width));
  }
  return out;
}

std::span<const uint8_t> AsBytes(const std::string& S) {
  return {reinterpret_cast<const uint8_t*>(S.data()), S.size()};
}

// A native frame read from or written to big endian may come back with its bytes swapped, in 16-bit words or
// in 32-bit samples, by what the writer and the reader make of its VR (OW words or OB bytes) and of Bits
// Allocated; which is theirs to decide, so any of these counts here, as long as every byte is there.
bool SameFrame(const TDicomAttribute& Was, int Index, std::span<const uint8_t> Now, int SavedSyntax) {
  const std::span<const uint8_t> bytes = CellBytes(Was, Index);
  if (SameBytes(bytes, Now)) return true;
  const TDicomImageData* f = Was.GetFrame(Index);
  const bool wasBig = !f->Decoded && f->TransferSyntax == tsExplicitVRBigEndian;
  if (!IsNativeTransferSyntax(f->TransferSyntax) || (!wasBig && SavedSyntax != tsExplicitVRBigEndian))
    return false;
  return SameBytes(AsBytes(Swapped(bytes, 2)), Now) || SameBytes(AsBytes(Swapped(bytes, 4)), Now);
}

void CompareLists(TDicomAttributes& Was, TDicomAttributes& Now, const std::string& Where, bool TopLevel,
                  int SavedSyntax);

// An element kept as raw bytes because its VR was unknown, or its length did not fit its VR, is written as
// UN; reading UN takes the dictionary's VR for a known tag, so its bytes may come back as values of that VR.
bool IsReinterpreted(const TDicomAttribute& Was, const TDicomAttribute& Now) {
  const bool raw = Was.GetValueKind() == vkBinary && (Was.GetVR() == vrUNKNOWN || Was.GetVR() >= VRCodeCount);
  return raw && Now.GetVR() != Was.GetVR() && Now.GetValueKind() != vkBinary;
}

void CompareElements(TDicomAttribute& Was, TDicomAttribute& Now, const std::string& Where, int SavedSyntax) {
  const std::string at = Where + TagText(Was);
  if (IsReinterpreted(Was, Now)) return;
  if (Was.GetCount() != Now.GetCount()) {
    Fail(at + ": " + std::to_string(Was.GetCount()) + " values read, " + std::to_string(Now.GetCount()) +
         " after saving and reading again");
  }
  // The writer patches the group lengths inside items to the bytes it wrote.
  if (IsGroupLength(Was) && Was.GetVR() == vrUL && Was.GetCount() == 1) return;
  for (int i = 0; i < Was.GetCount(); ++i) {
    const std::string value = at + " value " + std::to_string(i);
    const TDicomValue& a = Was.GetValue(i);
    const TDicomValue& b = Now.GetValue(i);
    if (IsIntegerCell(a) && IsIntegerCell(b)) {
      if (IntegerOf(a) != IntegerOf(b)) {
        Fail(value + ": " + std::to_string(IntegerOf(a)) + " became " + std::to_string(IntegerOf(b)));
      }
      continue;
    }
    if (CellKind(a) != CellKind(b)) {
      Fail(value + ": value kind " + std::to_string(CellKind(a)) + " became " + std::to_string(CellKind(b)));
    }
    switch (CellKind(a)) {
      case vkString:
        if (std::get<std::string>(a) != std::get<std::string>(b)) {
          Fail(value + ": text '" + std::get<std::string>(a) + "' became '" + std::get<std::string>(b) + "'");
        }
        break;
      case vkSingle:
      case vkDouble:
        if (CellKind(a) == vkSingle
                ? std::memcmp(&std::get<float>(a), &std::get<float>(b), sizeof(float)) != 0
                : std::memcmp(&std::get<double>(a), &std::get<double>(b), sizeof(double)) != 0) {
          Fail(value + ": number " + Was.GetAsString(i) + " became " + Now.GetAsString(i));
        }
        break;
      case vkDate:
      case vkTime: {
        // What counts is the encoded text; the day fraction may differ in its last bits.
        std::string ta;
        std::string tb;
        GetValueText(Was, i, ta);
        GetValueText(Now, i, tb);
        if (ta != tb) Fail(value + ": date or time " + ta + " became " + tb);
        break;
      }
      case vkSequence: {
        TDicomAttributes* ia = Was.GetItem(i);
        TDicomAttributes* ib = Now.GetItem(i);
        if ((ia == nullptr) != (ib == nullptr)) Fail(value + ": an item appeared or vanished");
        if (ia != nullptr) CompareLists(*ia, *ib, value + " > ", false, SavedSyntax);
        break;
      }
      case vkBinary:
        if (!SameBytes(CellBytes(Was, i), CellBytes(Now, i))) Fail(value + ": bytes differ");
        break;
      case vkPixel:
        if (!SameFrame(Was, i, CellBytes(Now, i), SavedSyntax)) {
          Fail(value + ": frame of " + std::to_string(CellBytes(Was, i).size()) + " bytes came back as " +
               std::to_string(CellBytes(Now, i).size()) + " different bytes");
        }
        break;
      default:
        break;
    }
  }
}

void CompareLists(TDicomAttributes& Was, TDicomAttributes& Now, const std::string& Where, bool TopLevel,
                  int SavedSyntax) {
  Was.SortIfDirty();
  Now.SortIfDirty();
  int i = 0;
  int j = 0;
  for (;;) {
    if (TopLevel) {
      while (i < Was.GetCount() && IsGroupLength(*Was.GetItem(i))) ++i;
      while (j < Now.GetCount() && IsGroupLength(*Now.GetItem(j))) ++j;
    }
    if (i >= Was.GetCount() || j >= Now.GetCount()) break;
    TDicomAttribute& a = *Was.GetItem(i++);
    TDicomAttribute& b = *Now.GetItem(j++);
    if (a.GetTag() != b.GetTag()) Fail(Where + TagText(a) + " came back as " + TagText(b));
    CompareElements(a, b, Where, SavedSyntax);
  }
  // The file reader stops after the pixel data, so elements sorted behind it (read before it from an
  // unsorted file) are written but not read again.
  const auto behindPixelData = [&](int k) {
    return TopLevel && Was.GetItem(k)->GetTag() > 0x7FE00010u && Was.Find(0x7FE0, 0x0010) != nullptr;
  };
  if (i < Was.GetCount() && !behindPixelData(i)) Fail(Where + TagText(*Was.GetItem(i)) + " was lost");
  if (j < Now.GetCount()) Fail(Where + TagText(*Now.GetItem(j)) + " appeared");
}

// Formats every value of the list and of its items.
void FormatAll(TDicomAttributes& List, int Depth) {
  for (int i = 0; i < List.GetCount(); ++i) {
    TDicomAttribute* a = List.GetItem(i);
    for (int k = 0; k < a->GetCount(); ++k) {
      (void)a->GetAsString(k);
      (void)a->GetAsInteger(k);
      (void)a->GetAsFloat(k);
      if (TDicomAttributes* item = a->GetItem(k); item != nullptr && Depth < MaxSequenceNesting) {
        FormatAll(*item, Depth + 1);
      }
    }
  }
}

// The transfer syntax the frames of the list (and of its items) are stored in when one of them is
// encapsulated; 0 when none is.
int EncapsulatedSyntax(TDicomAttributes& List) {
  for (int i = 0; i < List.GetCount(); ++i) {
    TDicomAttribute* a = List.GetItem(i);
    for (int k = 0; k < a->GetCount(); ++k) {
      if (TDicomImageData* f = a->GetFrame(k); f != nullptr && !IsNativeTransferSyntax(f->TransferSyntax)) {
        return f->TransferSyntax;
      }
      if (TDicomAttributes* item = a->GetItem(k)) {
        if (const int ts = EncapsulatedSyntax(*item)) return ts;
      }
    }
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetMessageNotifier([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  kestra::fuzz::TInputStream input(Data, Size);
  // Both ways of holding frames: in memory, and left in the source until first use.
  const bool keepStream = Size > 0 && (Data[Size - 1] & 1) != 0;
  TDicomDataset dataset;
  try {
    dataset.LoadFromStream(&input, keepStream);
  } catch (const Exception&) {
    return 0;
  }
  FormatAll(*dataset.GetAttributes(), 0);
  FormatAll(*dataset.GetMetaAttributes(), 0);

  // Explicit VR little endian, or big endian to try the byte swapping of the writer and the reader.
  const int encapsulated = EncapsulatedSyntax(*dataset.GetAttributes());
  const bool bigEndian = Size > 0 && (Data[Size - 1] & 2) != 0;
  const int syntax = encapsulated != 0 ? encapsulated
                     : bigEndian       ? tsExplicitVRBigEndian
                                       : tsExplicitVRLittleEndian;
  TMemoryStream saved;
  try {
    dataset.SaveToStream(&saved, true, syntax);
  } catch (const Exception& e) {
    Fail("a data set that loaded does not save: " + e.Message);
  }
  TDicomDataset again;
  try {
    saved.Seek(0, soBeginning);
    again.LoadFromStream(&saved);
  } catch (const Exception& e) {
    Fail("a saved data set does not load again: " + e.Message);
  }
  CompareLists(*dataset.GetAttributes(), *again.GetAttributes(), "", true, syntax);
  return 0;
}
