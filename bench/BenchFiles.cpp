/*
 * Builds the benchmark test objects in memory through the toolkit's element list. Put turns texts
 * into values of an element's own kind, and AddPatientStudy and AddImageModule fill the header
 * with it. DentalFrame makes seeded pixel data, which AddNativeFrame copies into the pixel data
 * element. The dataset builders combine these steps, and CountElements and DumpElements walk the
 * finished list recursively through sequence items.
 */
#include "BenchFiles.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string_view>

#include "DCM_Dict.h"
#include "DCM_UID.h"
#include "DateUtils.h"
#include "SysUtils.h"

namespace kestra::bench {

namespace {

// SOP Class UID that AddPatientStudy puts in (0008,0016).
constexpr const char* kDigitalIntraoralXRay = "1.2.840.10008.5.1.4.1.1.1.3";
// Replaces the class above in ManyElementDataset, which carries no pixel data.
constexpr const char* kSecondaryCapture = "1.2.840.10008.5.1.4.1.1.7";

// Sets the values of an element from texts, in the element's own kind: dates "yyyymmdd" and times "hhmmss"
// are encoded, the other kinds take the text through SetAsString.
void Put(TDicomAttribute& A, std::initializer_list<std::string_view> Values) {
  // Value index: the n-th text becomes value n, so {"A", "F"} gives a two-valued element.
  int i = 0;
  for (std::string_view v : Values) {
    const std::string s(v);
    // Only an exact 8-character text counts as a date; it is split at offsets 4 and 6 into year,
    // month and day. Any other length falls through to SetAsString. std::stoi throws on non-digit
    // text.
    if (A.GetValueKind() == vkDate && s.size() == 8) {
      A.SetAsDateTime(
          i, EncodeDate(std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 2)), std::stoi(s.substr(6, 2))));
    } else if (A.GetValueKind() == vkTime && s.size() >= 6) {
      // Six characters or more count as a time. Only the first six are read as hour, minute and
      // second; anything after them is dropped and milliseconds are 0.
      A.SetAsDateTime(
          i, EncodeTime(std::stoi(s.substr(0, 2)), std::stoi(s.substr(2, 2)), std::stoi(s.substr(4, 2)), 0));
    } else {
      A.SetAsString(i, s);
    }
    ++i;
  }
}

void Put(TDicomAttributes& List, uint16_t Group, uint16_t Element,
         std::initializer_list<std::string_view> Values) {
  // FindOrAdd reuses an element that already exists, so a second Put on the same tag writes its
  // values from index 0 again.
  Put(*List.FindOrAdd(Group, Element), Values);
}

// An element of the given VR whatever the dictionary says (private tags).
TDicomAttribute& AddWithVR(TDicomAttributes& List, uint16_t Group, uint16_t Element, int VR) {
  // Built by hand so the VR comes from the caller, not the dictionary. The value kind is then
  // derived from that VR, so Put still encodes vrDA and vrTM elements as dates and times.
  auto a = std::make_unique<TDicomAttribute>(&List, Group, Element);
  a->SetVR(VR);
  a->SetValueKind(ValueKindOfVR(Group, Element, VR));
  return *List.Add(std::move(a));
}

// Example: Uid(3, 12) is the root followed by ".99.3.12". Kind keeps the families apart: 1 study,
// 2 series, 3 instance, 8 content item, 9 private value.
std::string Uid(int Kind, int Index) {
  return std::string(DicomUIDRoot) + ".99." + std::to_string(Kind) + "." + std::to_string(Index);
}

std::string Pad(int Value, int Width) {
  std::string s = std::to_string(Value);
  // Left-pads with zeros: Pad(7, 6) gives "000007". A number with more digits than Width comes
  // back unchanged because the pad length is clamped at 0.
  return std::string(static_cast<size_t>(std::max(0, Width - static_cast<int>(s.size()))), '0') + s;
}

constexpr char kHex[] = "0123456789ABCDEF";
void AppendHex4(std::string& Out, uint16_t V) {
  // Four upper-case digits, most significant first: 0x7FE0 gives "7FE0".
  char b[4] = {kHex[V >> 12], kHex[(V >> 8) & 15], kHex[(V >> 4) & 15], kHex[V & 15]};
  Out.append(b, 4);
}

}  // namespace

Bytes DentalFrame(int Columns, int Rows, int BitsStored, uint32_t Seed) {
  const int sampleBytes = BitsStored <= 8 ? 1 : 2;
  // The picture is designed on a 0..4095 scale and mapped to the stored range. For 12 bits, top is
  // 4095 and scale is 1; for 8 bits, top is 255 and scale is about 0.062.
  const double top = (1 << BitsStored) - 1;
  const double scale = top / 4095.0;
  Bytes out(static_cast<size_t>(Columns) * Rows * sampleBytes);
  std::mt19937 random(Seed);
  std::normal_distribution<double> noise(0.0, 12.0);
  const double cx = Columns / 2.0, cy = Rows / 2.0;
  // Band width is a column count, never below 8; 1600 columns give 88. Bands whose index is
  // divisible by 3 stay dark, giving two bright bands then one gap.
  const int toothWidth = std::max(8, Columns / 18);
  for (int y = 0; y < Rows; ++y)
    for (int x = 0; x < Columns; ++x) {
      // Offsets from the centre, normalised to an ellipse of 0.32 of the width and 0.34 of the
      // height.
      const double dx = (x - cx) / (0.32 * Columns), dy = (y - cy) / (0.34 * Rows);
      // Brightness is 2400 at the centre and falls to 1000 where dx² + dy² = 1, plus Gaussian
      // noise of standard deviation 12.
      double v = 2400 - 1400 * (dx * dx + dy * dy) + noise(random);
      // Teeth: bright bands with darker gaps, stronger in the middle rows.
      if ((x / toothWidth) % 3 != 0 && y > Rows / 5 && y < 4 * Rows / 5) v += 900 - 600 * std::abs(dy);
      // Clamped after scaling so every sample lies in [0, top]; the cast below truncates the
      // fraction.
      v = std::clamp(v * scale, 0.0, top);
      const auto s = static_cast<uint16_t>(v);
      const size_t k = static_cast<size_t>(y) * Columns + x;
      // Two-byte samples are stored little-endian, low byte first.
      if (sampleBytes == 1) {
        out[k] = static_cast<uint8_t>(s);
      } else {
        out[2 * k] = static_cast<uint8_t>(s);
        out[2 * k + 1] = static_cast<uint8_t>(s >> 8);
      }
    }
  return out;
}

void AddImageModule(TDicomAttributes& List, int Columns, int Rows, int BitsAllocated, int BitsStored) {
  const int top = (1 << BitsStored) - 1;
  List.SetInteger(0x0028, 0x0002, 1);
  Put(List, 0x0028, 0x0004, {"MONOCHROME2"});
  List.SetInteger(0x0028, 0x0010, Rows);
  List.SetInteger(0x0028, 0x0011, Columns);
  Put(List, 0x0028, 0x0030, {"0.019", "0.019"});
  List.SetInteger(0x0028, 0x0100, BitsAllocated);
  List.SetInteger(0x0028, 0x0101, BitsStored);
  // High bit is one below BitsStored, so samples sit in the low bits; the next line sets pixel
  // representation 0 (unsigned).
  List.SetInteger(0x0028, 0x0102, BitsStored - 1);
  List.SetInteger(0x0028, 0x0103, 0);
  Put(List, 0x0028, 0x1040, {"LIN"});
  // Window centre (top + 1) / 2 and width top + 1 cover the whole stored range: for 12 bits,
  // centre 2048 and width 4096 span 0..4095.
  List.SetInteger(0x0028, 0x1050, (top + 1) / 2);
  List.SetInteger(0x0028, 0x1051, top + 1);
  Put(List, 0x0028, 0x1052, {"0"});
  Put(List, 0x0028, 0x1053, {"1"});
  Put(List, 0x0028, 0x1054, {"US"});
  Put(List, 0x0028, 0x2110, {"00"});
}

void AddPatientStudy(TDicomAttributes& List, int Index) {
  const std::string n = std::to_string(Index);
  Put(List, 0x0008, 0x0005, {"ISO_IR 100"});
  Put(List, 0x0008, 0x0008, {"ORIGINAL", "PRIMARY"});
  Put(List, 0x0008, 0x0012, {"20240115"});
  Put(List, 0x0008, 0x0013, {"101530"});
  Put(List, 0x0008, 0x0016, {kDigitalIntraoralXRay});
  // Per-image instance UID. Study and series UIDs below divide Index, so four consecutive indexes
  // share a study and two share a series: Index 5 gives study 1 and series 2.
  Put(List, 0x0008, 0x0018, {Uid(3, Index)});
  Put(List, 0x0008, 0x0020, {"20240115"});
  Put(List, 0x0008, 0x0021, {"20240115"});
  Put(List, 0x0008, 0x0023, {"20240115"});
  Put(List, 0x0008, 0x0030, {"101500"});
  Put(List, 0x0008, 0x0031, {"101510"});
  Put(List, 0x0008, 0x0033, {"101530"});
  Put(List, 0x0008, 0x0050, {"ACC" + Pad(Index, 6)});
  Put(List, 0x0008, 0x0060, {"IO"});
  Put(List, 0x0008, 0x0064, {"WSD"});
  Put(List, 0x0008, 0x0068, {"FOR PRESENTATION"});
  Put(List, 0x0008, 0x0070, {"Kestra Dental Imaging"});
  Put(List, 0x0008, 0x0080, {"Riverside Dental Practice"});
  Put(List, 0x0008, 0x0081, {"12 Harbour Road, Seaton"});
  Put(List, 0x0008, 0x0090, {"Molar^Maria^^Dr."});
  Put(List, 0x0008, 0x1010, {"CHAIR" + Pad(Index % 7, 2)});
  Put(List, 0x0008, 0x1030, {"Bitewing series"});
  Put(List, 0x0008, 0x103E, {"Left bitewing " + n});
  Put(List, 0x0008, 0x1040, {"Radiology"});
  Put(List, 0x0008, 0x1050, {"Incisor^Ian"});
  Put(List, 0x0008, 0x1090, {"IO Sensor 2"});
  Put(List, 0x0010, 0x0010, {"Patient^Number" + n + "^^Mr."});
  Put(List, 0x0010, 0x0020, {"PID" + Pad(Index, 8)});
  Put(List, 0x0010, 0x0030, {"19790423"});
  // Even indexes give "F", odd ones "M".
  Put(List, 0x0010, 0x0040, {Index % 2 == 0 ? "F" : "M"});
  Put(List, 0x0010, 0x1010, {"045Y"});
  Put(List, 0x0010, 0x1020, {"1.75"});
  Put(List, 0x0010, 0x1030, {"72.5"});
  Put(List, 0x0010, 0x4000, {"No known allergies. Previous restorations on 36 and 46."});
  Put(List, 0x0018, 0x0015, {"JAW"});
  Put(List, 0x0018, 0x0060, {"70"});
  // Index * 37 modulo 100000, padded to six digits, so neighbouring files get far-apart serial
  // numbers.
  Put(List, 0x0018, 0x1000, {"SN" + Pad(Index * 37 % 100000, 6)});
  Put(List, 0x0018, 0x1020, {"1.4.2", "fw 3.1"});
  Put(List, 0x0018, 0x1150, {"125"});
  Put(List, 0x0018, 0x1151, {"7"});
  Put(List, 0x0018, 0x1152, {"1"});
  Put(List, 0x0018, 0x1164, {"0.019", "0.019"});
  Put(List, 0x0018, 0x5101, {"LL"});
  Put(List, 0x0020, 0x000D, {Uid(1, Index / 4)});
  Put(List, 0x0020, 0x000E, {Uid(2, Index / 2)});
  Put(List, 0x0020, 0x0010, {"S" + Pad(Index / 4, 5)});
  // Series number alternates 1 and 2 with the index's parity.
  Put(List, 0x0020, 0x0011, {std::to_string(Index % 2 + 1)});
  Put(List, 0x0020, 0x0013, {n});
  Put(List, 0x0020, 0x0020, {"A", "F"});
  Put(List, 0x0020, 0x0060, {"L"});
  Put(List, 0x0040, 0x0244, {"20240115"});
  Put(List, 0x0040, 0x0245, {"101500"});
  Put(List, 0x0040, 0x0253, {"PS" + n});
  Put(List, 0x0040, 0x0254, {"Intraoral radiograph"});
}

void AddNativeFrame(TDicomAttributes& List, const Bytes& Data, int TransferSyntax) {
  // The bytes are copied into a buffer the image data object owns, so the caller's Data stays
  // untouched.
  auto buffer = std::make_unique<uint8_t[]>(Data.size());
  std::memcpy(buffer.get(), Data.data(), Data.size());
  List.FindOrAdd(0x7FE0, 0x0010)
      ->AddValue(std::make_unique<TDicomImageData>(TransferSyntax, std::move(buffer),
                                                   static_cast<int64_t>(Data.size())));
}

std::unique_ptr<TDicomDataset> SmallDataset(int Index) {
  auto d = std::make_unique<TDicomDataset>();
  TDicomAttributes& list = *d->GetAttributes();
  AddPatientStudy(list, Index);
  AddImageModule(list, 64, 64, 16, 12);
  // Seeded with Index, so each small file differs in its pixels as well as its header.
  AddNativeFrame(list, DentalFrame(64, 64, 12, static_cast<uint32_t>(Index)), tsExplicitVRLittleEndian);
  return d;
}

std::unique_ptr<TDicomDataset> ManyElementDataset(int PrivateGroups, int PerGroup, int Items) {
  auto d = std::make_unique<TDicomDataset>();
  TDicomAttributes& list = *d->GetAttributes();
  AddPatientStudy(list, 1);
  // Replaces the class that AddPatientStudy just wrote.
  Put(list, 0x0008, 0x0016, {kSecondaryCapture});
  static constexpr int kVRs[] = {vrLO, vrSH, vrDS, vrIS, vrUS, vrUL, vrFL, vrFD,
                                 vrDA, vrTM, vrPN, vrCS, vrUI, vrSS, vrSL, vrLT};
  for (int g = 0; g < PrivateGroups; ++g) {
    // Odd group numbers 0x0009, 0x000B, and so on, stepping by two, as private groups are odd.
    const auto group = static_cast<uint16_t>(0x0009 + 2 * g);
    // Private creator at (gggg,0010), which reserves the block (gggg,10xx) that the elements below
    // use.
    Put(AddWithVR(list, group, 0x0010, vrLO), {"KESTRA BENCH " + std::to_string(g)});
    for (int e = 0; e < PerGroup; ++e) {
      const auto element = static_cast<uint16_t>(0x1000 + e);
      // The VR rotates with g + e, so each group starts one VR further on: g = 1, e = 0 gives
      // vrSH.
      const int vr = kVRs[(g + e) % std::size(kVRs)];
      TDicomAttribute& a = AddWithVR(list, group, element, vr);
      // Distinct per element while PerGroup stays below 1000.
      const std::string k = std::to_string(g * 1000 + e);
      switch (vr) {
        case vrLO:
          Put(a, {"Value of element " + k});
          break;
        case vrSH:
          Put(a, {"SH" + k});
          break;
        case vrDS:
          Put(a, {"1.5", "-2.25", k + ".125"});
          break;
        case vrIS:
          Put(a, {k, "42"});
          break;
        case vrUS:
          Put(a, {std::to_string(e), std::to_string(g)});
          break;
        case vrUL:
          Put(a, {std::to_string(100000 + e)});
          break;
        case vrFL:
          Put(a, {"0.5", "3.25"});
          break;
        case vrFD:
          Put(a, {"6.0221408e23"});
          break;
        case vrDA:
          Put(a, {"20231231"});
          break;
        case vrTM:
          Put(a, {"235959"});
          break;
        case vrPN:
          Put(a, {"Family" + k + "^Given^Middle"});
          break;
        case vrCS:
          Put(a, {"CODE_" + std::to_string(e % 10), "SECOND"});
          break;
        case vrUI:
          Put(a, {Uid(9, g * 1000 + e)});
          break;
        case vrSS:
          Put(a, {std::to_string(-e)});
          break;
        case vrSL:
          Put(a, {std::to_string(-100000 - e)});
          break;
        // Reached only by vrLT, the one table entry without its own case.
        default:
          Put(a, {"Text of element " + k + " that runs a little longer than the others do"});
          break;
      }
    }
  }
  // Content Sequence: text and numeric items as a structured report holds them.
  TDicomAttribute* seq = list.FindOrAdd(0x0040, 0xA730);
  // Each item is a separate element list handed to the sequence element; items alternate between
  // TEXT and NUM value types.
  for (int i = 0; i < Items; ++i) {
    auto item = std::make_unique<TDicomAttributes>();
    const std::string k = std::to_string(i);
    Put(*item, 0x0040, 0xA010, {"CONTAINS"});
    Put(*item, 0x0040, 0xA040, {i % 2 == 0 ? "TEXT" : "NUM"});
    Put(*item, 0x0008, 0x0100, {"C" + k});
    Put(*item, 0x0008, 0x0102, {"99KESTRA"});
    Put(*item, 0x0008, 0x0104, {"Finding number " + k});
    Put(*item, 0x0040, 0xA160, {"Caries lesion on the distal surface, depth grade " + std::to_string(i % 4)});
    Put(*item, 0x0040, 0xA30A, {k + ".5"});
    Put(*item, 0x0040, 0xA121, {"20240115"});
    Put(*item, 0x0040, 0xA122, {"101530"});
    Put(*item, 0x0040, 0xA124, {Uid(8, i)});
    seq->AddValue(std::move(item));
  }
  return d;
}

// Counts elements only. A sequence adds itself plus everything inside its items, so an item with
// ten elements adds ten.
int CountElements(TDicomAttributes& List) {
  int n = 0;
  for (int i = 0; i < List.GetCount(); ++i) {
    TDicomAttribute* a = List.GetItem(i);
    ++n;
    // Null items are skipped by the check below.
    if (a->GetValueKind() == vkSequence)
      for (int k = 0; k < a->GetCount(); ++k)
        if (TDicomAttributes* item = a->GetItem(k)) n += CountElements(*item);
  }
  return n;
}

std::unique_ptr<TDicomDataset> DentalDataset(int Columns, int Rows) {
  auto d = std::make_unique<TDicomDataset>();
  TDicomAttributes& list = *d->GetAttributes();
  AddPatientStudy(list, 1);
  AddImageModule(list, Columns, Rows, 16, 12);
  // No seed is passed, so the default 42 gives the same picture on every call.
  AddNativeFrame(list, DentalFrame(Columns, Rows, 12), tsExplicitVRLittleEndian);
  return d;
}

std::unique_ptr<TDicomDataset> DentalDataset8(int Columns, int Rows) {
  auto d = std::make_unique<TDicomDataset>();
  TDicomAttributes& list = *d->GetAttributes();
  AddPatientStudy(list, 1);
  // 8 allocated and 8 stored, so DentalFrame writes one byte per sample.
  AddImageModule(list, Columns, Rows, 8, 8);
  AddNativeFrame(list, DentalFrame(Columns, Rows, 8), tsExplicitVRLittleEndian);
  return d;
}

int DumpElements(TDicomAttributes& List, std::string& Out, int Depth) {
  int n = 0;
  for (int i = 0; i < List.GetCount(); ++i) {
    TDicomAttribute* a = List.GetItem(i);
    ++n;
    // One '>' per nesting level marks elements inside sequence items.
    Out.append(static_cast<size_t>(Depth), '>');
    Out += '(';
    AppendHex4(Out, a->GetGroup());
    Out += ',';
    AppendHex4(Out, a->GetElement());
    Out += ") ";
    Out += GetVRName(a->GetVR());
    Out += ' ';
    // An element with no dictionary entry gets an empty name, leaving two spaces before the
    // bracket.
    if (const TDDictEntry* entry = a->GetDictEntry()) Out += entry->Name;
    Out += " [";
    for (int k = 0; k < a->GetCount(); ++k) {
      // Values are joined with backslashes, the multi-value separator.
      if (k > 0) Out += '\\';
      Out += a->GetAsString(k);
    }
    Out += "]\n";
    // Item contents follow their sequence's own line at Depth + 1, and their counts are added to
    // this level's count.
    if (a->GetValueKind() == vkSequence)
      for (int k = 0; k < a->GetCount(); ++k)
        if (TDicomAttributes* item = a->GetItem(k)) n += DumpElements(*item, Out, Depth + 1);
  }
  return n;
}

}  // namespace kestra::bench
