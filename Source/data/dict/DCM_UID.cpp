#include "DCM_UID.h"

#include <algorithm>
#include <atomic>

#include "GeneratedTables.h"

TUIDEntry::TUIDEntry(int Code, std::string UID, std::string Description, std::string Abbreviation, int Kind)
    : Code(Code),
      UID(std::move(UID)),
      Description(std::move(Description)),
      Abbreviation(std::move(Abbreviation)),
      Kind(Kind) {}

// The rows of the generated table, found through the generator's sorted positions and made one by one
// when first answered, so that start-up builds nothing. Lock-free like the dictionary's entries: when two
// threads make the same entry at once, the first one published is kept.
class TUID::TGeneratedEntries {
 public:
  TGeneratedEntries() : FSlots(std::make_unique<std::atomic<TUIDEntry*>[]>(Count())) {}
  ~TGeneratedEntries() {
    for (int i = 0; i < Count(); ++i) delete FSlots[i].load(std::memory_order_relaxed);
  }
  TGeneratedEntries(const TGeneratedEntries&) = delete;
  TGeneratedEntries& operator=(const TGeneratedEntries&) = delete;

  static int Count() { return kestra::detail::UIDRowCount; }

  // The entry of this row of UIDRows (0 <= Row < Count()).
  const TUIDEntry& At(int Row) const {
    std::atomic<TUIDEntry*>& slot = FSlots[Row];
    if (TUIDEntry* entry = slot.load(std::memory_order_acquire)) return *entry;
    const auto& row = kestra::detail::UIDRows[Row];
    auto made = std::make_unique<TUIDEntry>(row.Code, std::string(row.UID), std::string(row.Description),
                                            std::string(row.Abbreviation), row.Kind);
    TUIDEntry* expected = nullptr;
    if (slot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                     std::memory_order_acquire))
      return *made.release();
    return *expected;
  }

  // The row of the I-th entry in code order.
  static int RowInCodeOrder(int I) { return kestra::detail::UIDRowsByCode[I]; }

  // The first row (in build order) with this code, or -1.
  static int FindCode(int Code) {
    const uint16_t* begin = kestra::detail::UIDRowsByCode;
    const uint16_t* end = begin + Count();
    const uint16_t* it = std::lower_bound(
        begin, end, Code, [](uint16_t row, int key) { return kestra::detail::UIDRows[row].Code < key; });
    return it != end && kestra::detail::UIDRows[*it].Code == Code ? *it : -1;
  }

  // The row with exactly this UID, or -1.
  static int FindUID(std::string_view UID) {
    const uint16_t* begin = kestra::detail::UIDRowsByUID;
    const uint16_t* end = begin + Count();
    const uint16_t* it = std::lower_bound(begin, end, UID, [](uint16_t row, std::string_view key) {
      return kestra::detail::UIDRows[row].UID < key;
    });
    return it != end && kestra::detail::UIDRows[*it].UID == UID ? *it : -1;
  }

  // Hands the entry of this row (made if need be) to the caller, who owns it from then on.
  std::unique_ptr<TUIDEntry> Release(int Row) {
    At(Row);
    return std::unique_ptr<TUIDEntry>(FSlots[Row].exchange(nullptr));
  }

 private:
  std::unique_ptr<std::atomic<TUIDEntry*>[]> FSlots;
};

TUID::TUID() = default;
TUID::~TUID() = default;

void TUID::UseGeneratedEntries() {
  if (!FEntries.empty() || FGenerated) {
    FillStandard();
    return;
  }
  FGenerated = std::make_unique<TGeneratedEntries>();
}

// The entries go into the list in code order with the hash list built, as FillStandard leaves them.
void TUID::TakeGeneratedEntries() {
  if (!FGenerated) return;
  std::unique_ptr<TGeneratedEntries> generated = std::move(FGenerated);
  for (int i = 0; i < TGeneratedEntries::Count(); ++i)
    FEntries.push_back(generated->Release(TGeneratedEntries::RowInCodeOrder(i)));
  auto hash = std::make_unique<THashList>(static_cast<int>(FEntries.size()));
  for (const auto& entry : FEntries) hash->Add(entry->UID, entry.get());
  FHash = std::move(hash);
}

int TUID::GetCount() const {
  return FGenerated ? TGeneratedEntries::Count() : static_cast<int>(FEntries.size());
}

const TUIDEntry& TUID::GetEntry(int I) const {
  return FGenerated ? FGenerated->At(TGeneratedEntries::RowInCodeOrder(I))
                    : *FEntries[static_cast<size_t>(I)];
}

void TUID::Add(int /*Code*/, std::unique_ptr<TUIDEntry> Entry) {
  TakeGeneratedEntries();
  FEntries.push_back(std::move(Entry));
}

void TUID::Prepare() {
  TakeGeneratedEntries();
  // A stable sort keeps rows that share a code in the order in which they were added.
  std::stable_sort(FEntries.begin(), FEntries.end(),
                   [](const std::unique_ptr<TUIDEntry>& a, const std::unique_ptr<TUIDEntry>& b) {
                     return a->Code < b->Code;
                   });
  auto hash = std::make_unique<THashList>(static_cast<int>(FEntries.size()));
  for (const auto& entry : FEntries) hash->Add(entry->UID, entry.get());
  FHash = std::move(hash);
}

const TUIDEntry& TUID::FindByCode(int Code) const {
  if (FGenerated) {
    const int row = TGeneratedEntries::FindCode(Code);
    if (row < 0) throw Exception("UID not found");
    return FGenerated->At(row);
  }
  auto it = std::lower_bound(FEntries.begin(), FEntries.end(), Code,
                             [](const std::unique_ptr<TUIDEntry>& e, int key) { return e->Code < key; });
  if (it == FEntries.end() || (*it)->Code != Code) throw Exception("UID not found");
  return **it;
}

const TUIDEntry& TUID::FindByUID(std::string_view UID) const {
  if (FGenerated) {
    const int row = TGeneratedEntries::FindUID(UID);
    if (row < 0) throw Exception("Unknown UID: '" + std::string(UID) + "'");
    return FGenerated->At(row);
  }
  const void* found = FHash ? FHash->Find(UID) : nullptr;
  if (!found) throw Exception("Unknown UID: '" + std::string(UID) + "'");
  return *static_cast<const TUIDEntry*>(found);
}

void TUID::FillStandard() {
  for (int i = 0; i < kestra::detail::UIDRowCount; ++i) {
    const auto& row = kestra::detail::UIDRows[i];
    Add(row.Code, std::make_unique<TUIDEntry>(row.Code, std::string(row.UID), std::string(row.Description),
                                              std::string(row.Abbreviation), row.Kind));
  }
  Prepare();
}

namespace {

class TStandardUIDTable : public TUID {
 public:
  TStandardUIDTable() { UseGeneratedEntries(); }
};

}  // namespace

const TUID& DicomUIDTable() {
  static const TStandardUIDTable table;
  return table;
}

const TUIDEntry& UnknownUIDEntry() {
  static const TUIDEntry entry(0, "", "unknown uid", "??", uidSOPClass);
  return entry;
}
