#include "DCM_UID.h"

#include <algorithm>

#include "GeneratedTables.h"

TUIDEntry::TUIDEntry(int Code, std::string UID, std::string Description, std::string Abbreviation, int Kind)
    : Code(Code),
      UID(std::move(UID)),
      Description(std::move(Description)),
      Abbreviation(std::move(Abbreviation)),
      Kind(Kind) {}

TUID::TUID() = default;
TUID::~TUID() = default;

void TUID::Add(int /*Code*/, std::unique_ptr<TUIDEntry> Entry) {
  FEntries.push_back(std::move(Entry));
}

void TUID::Prepare() {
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
  auto it = std::lower_bound(FEntries.begin(), FEntries.end(), Code,
                             [](const std::unique_ptr<TUIDEntry>& e, int key) { return e->Code < key; });
  if (it == FEntries.end() || (*it)->Code != Code) throw Exception("UID not found");
  return **it;
}

const TUIDEntry& TUID::FindByUID(std::string_view UID) const {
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
  TStandardUIDTable() { FillStandard(); }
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
