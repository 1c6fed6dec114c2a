/*
 * Writes a database table into an element list as nested sequences, and filters records.
 * AddTableRecords first writes one definition item per field definition. It then walks the table
 * cursor and appends one record item per matching record, up to a limit. Each record item holds
 * one item per field, with the field's name and a value element chosen by the field's type.
 * RecordMatchesCondition is checked once per record, on the cursor's current row, so it depends on
 * the cursor that AddTableRecords moves.
 */
#include "DCM_TableRecords.h"

#include <memory>
#include <string>

#include "DCM_ValueText.h"
#include "Exception.h"

namespace {

// Appends a new element of the group-2813 tag to List without looking for an existing one.
TDicomAttribute* AppendElement(TDicomAttributes& List, uint16_t Element) {
  return List.Add(std::make_unique<TDicomAttribute>(&List, TableGroup, Element));
}

// Appends an empty item to the sequence element Sequence and answers it.
TDicomAttributes* AppendItem(TDicomAttribute& Sequence) {
  // AddValue answers the new value's index, which is used to fetch the stored item back, so the
  // caller writes into the list the sequence holds.
  const int index = Sequence.AddValue(TDicomValue(std::make_unique<TDicomAttributes>()));
  return Sequence.GetItem(index);
}

// The whole content of a byte field as a raw-bytes value positioned at 0; empty for types that have no
// byte content to read.
std::unique_ptr<TOBStream> CopyFieldBytes(TDataSet& Table, TField& Field) {
  auto copy = std::make_unique<TOBStream>();
  // Types that are not byte fields give an empty stream without opening a blob.
  if (IsByteFieldType(Field.GetDataType())) {
    std::unique_ptr<TStream> blob = Table.CreateBlobStream(&Field, bmRead);
    const int64_t size = blob->GetSize();
    // The copy is skipped for an empty blob, and the copy stays empty.
    if (size > 0) {
      blob->SetPosition(0);
      copy->CopyFrom(blob.get(), size);
    }
  }
  // The position is reset in both cases, because CopyFrom leaves it at the end; a reader of the
  // value then starts at byte 0.
  copy->SetPosition(0);
  return copy;
}

// Adds the one value element of Field to the field item Item.
void AddFieldValue(TDataSet& Table, TField& Field, TDicomAttributes& Item) {
  // Text and memo types both land in (2813,0123), even though TableFieldTypeCode gives them
  // different codes (1 and 9). The header's type code, not the value element, tells them apart.
  switch (Field.GetDataType()) {
    case ftString:
    case ftMemo:
    case ftFmtMemo:
    case ftFixedChar:
    case ftWideString:
      AppendElement(Item, MemoValueElement)->SetAsString(0, Field.GetAsString());
      break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      AppendElement(Item, IntegerValueElement)->AddValue(TDicomValue(int64_t{Field.GetAsLargeInt()}));
      break;
    case ftBoolean:
      AppendElement(Item, IntegerValueElement)->SetAsInteger(0, Field.GetAsBoolean() ? 1 : 0);
      break;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      AppendElement(Item, DecimalValueElement)->SetAsFloat(0, Field.GetAsFloat());
      break;
    case ftDate:
      AppendElement(Item, DateValueElement)->SetAsDateTime(0, Field.GetAsDateTime());
      break;
    case ftTime:
      AppendElement(Item, TimeValueElement)->SetAsDateTime(0, Field.GetAsDateTime());
      break;
    case ftDateTime:
      AppendElement(Item, DatetimeValueElement)->SetAsDateTime(0, Field.GetAsDateTime());
      break;
    default:
      // Every type not listed above, for example a graphic or blob field, is stored as raw bytes
      // in (2813,0124).
      AppendElement(Item, BlobValueElement)->AddValue(TDicomValue(CopyFieldBytes(Table, Field)));
      break;
  }
}

}  // namespace

int TableFieldTypeCode(TFieldType FieldType) {
  switch (FieldType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return 1;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      return 2;
    case ftBoolean:
      return 3;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return 4;
    case ftDate:
      return 5;
    case ftTime:
      return 6;
    case ftDateTime:
      return 7;
    case ftMemo:
    case ftFmtMemo:
      return 9;
    default:
      return 8;
  }
}

bool RecordMatchesCondition(TDataSet* Table, TDicomAttribute* Condition) {
  // A null table or condition means no filter, so every record is written.
  if (Table == nullptr || Condition == nullptr) return true;
  // An item without a name or without a search text asks for nothing, so a condition made only of such
  // items is no condition at all.
  for (int i = 0; i < Condition->GetCount(); ++i) {
    TDicomAttributes* item = Condition->GetItem(i);
    if (item == nullptr) continue;
    const std::string name = Trim33(item->GetString(TableGroup, DatasetFieldNameElement));
    const std::string text = Trim33(item->GetString(TableGroup, MemoValueElement));
    if (name.empty() || text.empty()) continue;
    TField* field = Table->FindField(name);
    // The match is a case-sensitive substring test on the field's text. For example, the search
    // text "mit" matches "Smith" but not "SMITH". A name the table lacks is skipped rather than
    // failing the record.
    if (field != nullptr && field->GetAsString().find(text) == std::string::npos) return false;
  }
  return true;
}

void TDicomAttributes::AddTableRecords(TDataSet* Table, int FirstRecord, int MaxCount,
                                       TDicomAttribute* Condition) {
  // A null table raises at once, before anything is appended, so the list is left unchanged.
  if (Table == nullptr) throw EInvalidArgument("AddTableRecords: no table");

  // Definitions come from FieldDefs and are written for every definition, even when no record
  // follows.
  TDicomAttribute* defines = AppendElement(*this, DatasetFieldDefinesElement);
  const TFieldDefs& defs = Table->GetFieldDefs();
  for (int i = 0; i < defs.GetCount(); ++i) {
    const TFieldDef* def = defs.GetItem(i);
    TDicomAttributes* item = AppendItem(*defines);
    AppendElement(*item, DatasetFieldNameElement)->SetAsString(0, def->GetName());
    AppendElement(*item, DatasetFieldDataTypeElement)
        ->SetAsInteger(0, TableFieldTypeCode(def->GetDataType()));
    AppendElement(*item, DatasetFieldDataSizeElement)->SetAsInteger(0, def->GetSize());
    AppendElement(*item, DatasetFieldIndexElement)->SetAsInteger(0, def->GetIndex());
    // No element is written for optional fields; its absence means the field is not required.
    if (def->GetRequired()) AppendElement(*item, DatasetFieldReqireElement)->SetAsInteger(0, 1);
  }

  // A negative FirstRecord keeps the cursor where it is. FirstRecord 5 goes to the first record
  // and then moves 5 on, to the sixth.
  if (FirstRecord >= 0) {
    Table->First();
    Table->MoveBy(FirstRecord);
  }
  // Zero, negative or too-large limits become MaxTableRecords; for example, 0 or 20000 becomes
  // 10000.
  if (MaxCount <= 0 || MaxCount > MaxTableRecords) MaxCount = MaxTableRecords;

  TDicomAttribute* records = AppendElement(*this, DatasetAllDataElement);
  const TFields& fields = Table->GetFields();
  int written = 0;
  // Writing starts at the current record and stops at end of table or at the limit, whichever
  // comes first.
  while (!Table->GetEof()) {
    if (RecordMatchesCondition(Table, Condition)) {
      TDicomAttributes* recordItem = AppendItem(*records);
      TDicomAttribute* record = AppendElement(*recordItem, DatasetARecordElement);
      // Records use the live Fields and their full names, which can differ from the definitions
      // written above.
      for (int i = 0; i < fields.GetCount(); ++i) {
        TField* field = fields.GetField(i);
        TDicomAttributes* fieldItem = AppendItem(*record);
        AppendElement(*fieldItem, DatasetFieldNameElement)->SetAsString(0, field->GetFullName());
        AddFieldValue(*Table, *field, *fieldItem);
      }
      // Only written records count toward the limit. The break comes before Next, so the cursor is
      // left on the last record written.
      if (++written >= MaxCount) break;
    }
    Table->Next();
  }
}
