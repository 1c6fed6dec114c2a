/*
 * Builds the VR lookup tables and the tag dictionary from the generated tables. The VR table keeps
 * every row twice: once sorted by name for binary search, once stably sorted by code. A 26-by-26
 * letter table, made on first use, serves two-letter lookups. The dictionary starts in a lazy
 * mode, making entries from generated rows only when first asked. AddEntry, AddIfMissing and Sort
 * first move those entries into owned vectors kept in tag order and in index order. Lookups then
 * use binary search while a vector is known to be sorted, and a linear scan otherwise. A lookup
 * that misses answers a shared fallback entry, never null.
 */
#include "DCM_Dict.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "Exception.h"
#include "GeneratedTables.h"

using kestra::detail::TDictPlace;
using kestra::detail::TDictRow;

namespace {

// Code-ordered rows of the VR table (the first 29 rows of the generated table).
const kestra::detail::TVRRow* CodeRow(int VR) {
  // Only codes below both VRCodeCount and the row count are valid; any other code answers null,
  // and the callers below turn that into 0 or an empty name.
  if (VR < 0 || VR >= VRCodeCount || VR >= kestra::detail::VRRowCount) return nullptr;
  return &kestra::detail::VRRows[VR];
}

bool TagLess(const TDDictEntry* a, const TDDictEntry* b) {
  return a->Tag < b->Tag;
}
bool IndexLess(const TDDictEntry* a, const TDDictEntry* b) {
  return a->Index < b->Index;
}

}  // namespace

// ---- VR table ----

TDicomTypeArray::TDicomTypeArray() {
  // FItems owns the items; both index vectors only point into it, so the items must outlive those
  // vectors.
  Fill();
  FByName.clear();
  FByCode.clear();
  for (const auto& item : FItems) {
    FByName.push_back(item.get());
    FByCode.push_back(item.get());
  }
  std::sort(FByName.begin(), FByName.end(),
            [](const TDicomTypeItem* a, const TDicomTypeItem* b) { return a->Name < b->Name; });
  // The stable sort keeps table order among rows with the same code.
  std::stable_sort(FByCode.begin(), FByCode.end(),
                   [](const TDicomTypeItem* a, const TDicomTypeItem* b) { return a->Code < b->Code; });
}

TDicomTypeArray::~TDicomTypeArray() = default;

void TDicomTypeArray::Fill() {
  for (int i = 0; i < kestra::detail::VRRowCount; ++i) {
    const auto& row = kestra::detail::VRRows[i];
    Add(std::string(row.Name), static_cast<TVRCode>(row.Code));
  }
}

void TDicomTypeArray::Add(std::string Name, TVRCode Code) {
  FItems.push_back(std::make_unique<TDicomTypeItem>(TDicomTypeItem{std::move(Name), Code}));
}

const TDicomTypeItem* TDicomTypeArray::FindByName(std::string_view Name) const {
  auto it =
      std::lower_bound(FByName.begin(), FByName.end(), Name,
                       [](const TDicomTypeItem* item, std::string_view key) { return item->Name < key; });
  // lower_bound finds only the first name not less than the key, so an exact comparison is still
  // needed to reject a near miss.
  if (it != FByName.end() && (*it)->Name == Name) return *it;
  return nullptr;
}

const TDicomTypeArray& DicomTypeTable() {
  // The function-local static is built once on first call; every caller shares it.
  static const TDicomTypeArray table;
  return table;
}

bool TryGetTypeCode(std::string_view Letters, TVRCode& Code) {
  // Two capital letters, as every element of an explicit VR stream has: one look in a table made once from
  // the VR table (the reader asks this for every element).
  const auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (Letters.size() == 2 && letter(Letters[0]) && letter(Letters[1])) {
    // The table is filled once from the name-ordered VR rows, with -1 for letter pairs that have
    // no VR.
    static const std::array<int16_t, 26 * 26> byLetters = [&letter] {
      std::array<int16_t, 26 * 26> table;
      table.fill(-1);
      const TDicomTypeArray& types = DicomTypeTable();
      for (int i = 0; i < types.GetCount(); ++i) {
        const TDicomTypeItem& item = types.GetItemByName(i);
        if (item.Name.size() == 2 && letter(item.Name[0]) && letter(item.Name[1]))
          table[static_cast<size_t>((item.Name[0] - 'A') * 26 + (item.Name[1] - 'A'))] = item.Code;
      }
      return table;
    }();
    // The slot is (first - 'A') * 26 + (second - 'A'); for example, "UL" gives 20 * 26 + 11 = 531.
    const int16_t code = byLetters[static_cast<size_t>((Letters[0] - 'A') * 26 + (Letters[1] - 'A'))];
    Code = code < 0 ? vrUNKNOWN : static_cast<TVRCode>(code);
    return code >= 0;
  }
  // Names that are not two capital letters, such as lowercase or longer text, fall back to the
  // binary search by name.
  const TDicomTypeItem* item = DicomTypeTable().FindByName(Letters);
  Code = item ? item->Code : vrUNKNOWN;
  return item != nullptr;
}

TVRCode GetTypeCode(std::string_view Letters) {
  TVRCode code;
  // Unlike TryGetTypeCode, an unknown name raises instead of answering vrUNKNOWN.
  if (!TryGetTypeCode(Letters, code))
    throw Exception("GetTypeCode: Error DICOM Data type code:\"" + std::string(Letters) + "\"");
  return code;
}

int GetVRValueSize(int VR) {
  const auto* row = CodeRow(VR);
  return row ? row->Size : 0;
}

std::string_view GetVRName(int VR) {
  const auto* row = CodeRow(VR);
  return row ? row->Name : std::string_view();
}

// ---- Dictionary entries ----

TDDictEntry::TDDictEntry(uint16_t Group, uint16_t Element, TVRCode VR, std::string Name, std::string VM)
    : Tag((static_cast<uint32_t>(Group) << 16) | Element), VR(VR), Name(std::move(Name)), VM(std::move(VM)) {}

const TDDictEntry& UnknownDictEntry() {
  // The tag is 0xFFFFFFFF. Like the group-length entry, it is one shared object, so callers can
  // compare addresses.
  static const TDDictEntry entry(0xFFFF, 0xFFFF, vrUNKNOWN, "Unknow Item", "1");
  return entry;
}

const TDDictEntry& GroupLengthDictEntry() {
  static const TDDictEntry entry(0xFFFF, 0x0000, vrUL, "Group Length Item", "1");
  return entry;
}

// ---- Generated entries ----

// The entries the generator resolved (DictPlacesByTag): found by binary search in its sorted tables, and
// made one by one from their rows when first answered. Nothing is built per entry up front; the slots are
// one zeroed array. Lock-free: when two threads make the same entry at once, the first one published is
// kept and the other thread's copy is dropped, so every lookup answers the same object.
class TDDictArray::TGeneratedEntries {
 public:
  // The array is value-initialised, so every slot starts null until its entry is made.
  TGeneratedEntries() : FSlots(std::make_unique<std::atomic<TDDictEntry*>[]>(Count())) {}
  ~TGeneratedEntries() {
    // Entries handed out by Release have already left their slots as null, so they are not deleted
    // here.
    for (int i = 0; i < Count(); ++i) delete FSlots[i].load(std::memory_order_relaxed);
  }
  TGeneratedEntries(const TGeneratedEntries&) = delete;
  TGeneratedEntries& operator=(const TGeneratedEntries&) = delete;

  static int Count() { return kestra::detail::DictPlaceCount; }

  // The entry at this position in tag order (0 <= Position < Count()).
  const TDDictEntry& At(int Position) const {
    std::atomic<TDDictEntry*>& slot = FSlots[Position];
    // The acquire load pairs with the release in the exchange below, so a reader that sees the
    // pointer also sees the finished entry.
    if (TDDictEntry* entry = slot.load(std::memory_order_acquire)) return *entry;
    auto made = Make(kestra::detail::DictPlacesByTag[Position]);
    TDDictEntry* expected = nullptr;
    // If another thread published first, expected now holds its entry, and made is destroyed when
    // this function returns.
    if (slot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                     std::memory_order_acquire))
      return *made.release();
    return *expected;
  }

  // The position in tag order of the entry with this tag, or -1.
  static int FindTag(uint32_t Tag) {
    const TDictPlace* begin = kestra::detail::DictPlacesByTag;
    const TDictPlace* end = begin + Count();
    const TDictPlace* it =
        std::lower_bound(begin, end, Tag, [](const TDictPlace& p, uint32_t key) { return p.Tag < key; });
    return it != end && it->Tag == Tag ? static_cast<int>(it - begin) : -1;
  }

  // The position in tag order of the entry with this index, or -1.
  static int FindIndex(int Index) {
    const uint16_t* begin = kestra::detail::DictPositionsByIndex;
    const uint16_t* end = begin + Count();
    // DictPositionsByIndex lists tag-order positions sorted by each entry's Index, so the search
    // compares through DictPlacesByTag.
    const uint16_t* it = std::lower_bound(begin, end, Index, [](uint16_t position, int key) {
      return kestra::detail::DictPlacesByTag[position].Index < key;
    });
    return it != end && kestra::detail::DictPlacesByTag[*it].Index == Index ? *it : -1;
  }

  // The position in tag order of the I-th entry in index order.
  static int PositionOfIndexOrder(int I) { return kestra::detail::DictPositionsByIndex[I]; }

  // Hands the entry at this position (made if need be) to the caller, who owns it from then on.
  std::unique_ptr<TDDictEntry> Release(int Position) {
    // At makes the entry first if needed, so the exchange never hands out null.
    At(Position);
    return std::unique_ptr<TDDictEntry>(FSlots[Position].exchange(nullptr));
  }

 private:
  static std::unique_ptr<TDDictEntry> Make(const TDictPlace& Place) {
    // Table 0 selects the standard rows, 1 the overlay rows, and any other value the addition
    // rows.
    const TDictRow* rows = Place.Table == 0   ? kestra::detail::StandardDictRows
                           : Place.Table == 1 ? kestra::detail::OverlayDictRows
                                              : kestra::detail::AdditionDictRows;
    const TDictRow& row = rows[Place.Row];
    auto entry = std::make_unique<TDDictEntry>(static_cast<uint16_t>(Place.Tag >> 16),
                                               static_cast<uint16_t>(Place.Tag), static_cast<TVRCode>(row.VR),
                                               std::string(row.Name), std::string(row.VM));
    entry->Index = Place.Index;
    return entry;
  }

  std::unique_ptr<std::atomic<TDDictEntry*>[]> FSlots;
};

// ---- Dictionary ----

TDDictArray::TDDictArray() = default;
TDDictArray::~TDDictArray() = default;

void TDDictArray::UseGeneratedEntries() {
  if (!FEntries.empty() || FGenerated) {
    FillStandard();
    return;
  }
  FGenerated = std::make_unique<TGeneratedEntries>();
}

void TDDictArray::TakeGeneratedEntries() {
  if (!FGenerated) return;
  // FGenerated is moved out first, so GetCount and the lookups switch to the vectors. The
  // generated store is freed when this function returns.
  std::unique_ptr<TGeneratedEntries> generated = std::move(FGenerated);
  const int count = TGeneratedEntries::Count();
  FEntries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Positions run in tag order, so FByTag is filled already sorted.
    FEntries.push_back(generated->Release(i));
    const TDDictEntry* e = FEntries.back().get();
    FByTag.push_back(e);
    FTags.insert(e->Tag);
    FMaxIndex = std::max(FMaxIndex, e->Index);
  }
  for (int i = 0; i < count; ++i)
    FByIndex.push_back(FEntries[static_cast<size_t>(TGeneratedEntries::PositionOfIndexOrder(i))].get());
  FTagSorted = true;
  FIndexSorted = true;
}

int TDDictArray::GetCount() const {
  // In lazy mode the count is the generated row count; no entry has to be made to answer it.
  return FGenerated ? TGeneratedEntries::Count() : static_cast<int>(FByTag.size());
}

const TDDictEntry& TDDictArray::GetEntryByTag(int I) const {
  return FGenerated ? FGenerated->At(I) : *FByTag[static_cast<size_t>(I)];
}

const TDDictEntry& TDDictArray::GetEntryByIndex(int I) const {
  return FGenerated ? FGenerated->At(TGeneratedEntries::PositionOfIndexOrder(I))
                    : *FByIndex[static_cast<size_t>(I)];
}

void TDDictArray::AddEntry(int Index, uint16_t Group, uint16_t Element, TVRCode VR, std::string Name,
                           std::string VM) {
  // Moving out of lazy mode first keeps a new entry from being hidden by the generated lookups.
  TakeGeneratedEntries();
  auto entry = std::make_unique<TDDictEntry>(Group, Element, VR, std::move(Name), std::move(VM));
  entry->Index = Index;
  const TDDictEntry* e = entry.get();
  FEntries.push_back(std::move(entry));
  // Appending out of order only clears a flag; lookups then scan linearly until Sort sets it
  // again.
  if (!FByTag.empty() && FByTag.back()->Tag > e->Tag) FTagSorted = false;
  if (!FByIndex.empty() && FByIndex.back()->Index > e->Index) FIndexSorted = false;
  FByTag.push_back(e);
  FByIndex.push_back(e);
  // FTags records every tag so AddIfMissing can reject duplicates. AddEntry itself adds a
  // duplicate tag without checking.
  FTags.insert(e->Tag);
  FMaxIndex = std::max(FMaxIndex, Index);
}

bool TDDictArray::AddIfMissing(uint16_t Group, uint16_t Element, TVRCode VR, std::string VM,
                               std::string Name) {
  TakeGeneratedEntries();
  uint32_t tag = (static_cast<uint32_t>(Group) << 16) | Element;
  if (FTags.count(tag) != 0) return false;
  // A new entry gets the next index above every index seen so far. For example, with FMaxIndex
  // 4000 it gets 4001.
  AddEntry(FMaxIndex + 1, Group, Element, VR, std::move(Name), std::move(VM));
  return true;
}

void TDDictArray::Sort() {
  TakeGeneratedEntries();
  // Stable sorting keeps insertion order among equal tags, so a linear and a binary lookup can
  // find different duplicates.
  std::stable_sort(FByTag.begin(), FByTag.end(), TagLess);
  std::stable_sort(FByIndex.begin(), FByIndex.end(), IndexLess);
  FTagSorted = true;
  FIndexSorted = true;
}

const TDDictEntry* TDDictArray::FindByTag(uint32_t Tag) const {
  const TDDictEntry* found = nullptr;
  if (FGenerated) {
    const int position = TGeneratedEntries::FindTag(Tag);
    if (position >= 0) found = &FGenerated->At(position);
  } else if (FTagSorted) {
    auto it = std::lower_bound(FByTag.begin(), FByTag.end(), Tag,
                               [](const TDDictEntry* e, uint32_t key) { return e->Tag < key; });
    if (it != FByTag.end() && (*it)->Tag == Tag) found = *it;
  } else {
    auto it =
        std::find_if(FByTag.begin(), FByTag.end(), [Tag](const TDDictEntry* e) { return e->Tag == Tag; });
    if (it != FByTag.end()) found = *it;
  }
  if (found) return found;
  // A miss whose element part is zero is treated as a group length. For example, 0x00080000
  // answers the group-length entry, and any other miss answers the unknown entry.
  return (Tag & 0xFFFF) == 0 ? &GroupLengthDictEntry() : &UnknownDictEntry();
}

const TDDictEntry* TDDictArray::FindByIndex(int Index) const {
  if (FGenerated) {
    const int position = TGeneratedEntries::FindIndex(Index);
    if (position >= 0) return &FGenerated->At(position);
  } else if (FIndexSorted) {
    auto it = std::lower_bound(FByIndex.begin(), FByIndex.end(), Index,
                               [](const TDDictEntry* e, int key) { return e->Index < key; });
    if (it != FByIndex.end() && (*it)->Index == Index) return *it;
  } else {
    auto it = std::find_if(FByIndex.begin(), FByIndex.end(),
                           [Index](const TDDictEntry* e) { return e->Index == Index; });
    if (it != FByIndex.end()) return *it;
  }
  // Unlike FindByTag, a missed index always answers the unknown entry.
  return &UnknownDictEntry();
}

namespace {

void AddRows(TDDictArray& dict, const TDictRow* rows, int count, uint32_t fromTag, uint32_t toTag) {
  for (int i = 0; i < count; ++i) {
    const TDictRow& r = rows[i];
    // Each part scans every standard row and keeps only rows whose tag lies in its inclusive
    // range.
    if (r.Tag < fromTag || r.Tag > toTag) continue;
    dict.AddEntry(r.Index, static_cast<uint16_t>(r.Tag >> 16), static_cast<uint16_t>(r.Tag),
                  static_cast<TVRCode>(r.VR), std::string(r.Name), std::string(r.VM));
  }
}

void AddRowsIfMissing(TDDictArray& dict, const TDictRow* rows, int count) {
  for (int i = 0; i < count; ++i) {
    const TDictRow& r = rows[i];
    // Rows whose tag is already present are skipped, and new rows are numbered after FMaxIndex
    // rather than by their own Index.
    dict.AddIfMissing(static_cast<uint16_t>(r.Tag >> 16), static_cast<uint16_t>(r.Tag),
                      static_cast<TVRCode>(r.VR), std::string(r.VM), std::string(r.Name));
  }
}

}  // namespace

// The standard entries come in ascending tag order in three parts: groups below 0020, groups 0020 to
// 2FFF, and the rest with the repeated overlay groups. The overlay entries are added after the last
// standard entry so that their indices follow every explicit index.
void TDDictArray::FillPart1() {
  AddRows(*this, kestra::detail::StandardDictRows, kestra::detail::StandardDictRowsCount, 0x00000000,
          0x001FFFFF);
  FillPart2();
}

void TDDictArray::FillPart2() {
  AddRows(*this, kestra::detail::StandardDictRows, kestra::detail::StandardDictRowsCount, 0x00200000,
          0x2FFFFFFF);
  FillPart3();
}

void TDDictArray::FillPart3() {
  AddRows(*this, kestra::detail::StandardDictRows, kestra::detail::StandardDictRowsCount, 0x30000000,
          0xFFFFFFFF);
  // Overlay rows come after the last standard range, so their indices land above every standard
  // index.
  AddRowsIfMissing(*this, kestra::detail::OverlayDictRows, kestra::detail::OverlayDictRowsCount);
}

void TDDictArray::FillStandard() {
  FillPart1();
  // Addition rows are added only where no tag exists yet. The final Sort restores binary search
  // after any out-of-order appends.
  AddRowsIfMissing(*this, kestra::detail::AdditionDictRows, kestra::detail::AdditionDictRowsCount);
  Sort();
}

namespace {

class TStandardDictionary : public TDDictArray {
 public:
  // The dictionary stays in lazy mode. It is const, so only lookups run, making entries from the
  // generated rows as they are asked for.
  TStandardDictionary() { UseGeneratedEntries(); }
};

}  // namespace

const TDDictArray& DicomDictionary() {
  // One instance, built on first call and shared by every caller.
  static const TStandardDictionary dictionary;
  return dictionary;
}
