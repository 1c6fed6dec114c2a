// The database table's editing rules and linked tables: defaults of new records, the ORDER_IDX row order,
// the NOT NULL check, write-back of NEEDLOCK tables, field presentation, profiles and states, lookup
// tables and fields, detail tables and the master/detail link. None of it runs while rows are loaded.
#include <algorithm>

#include "ClientPrompts.h"
#include "DateUtils.h"
#include "SysUtils.h"
#include "TableWindowHooks.h"
#include "VemDBTable.h"
#include "VemDeltaHandler.h"
#include "VemSQLData.h"

namespace {

// True for the three integer types that OpenDetailTables writes unquoted in a detail's first WHERE
// condition; every other type gets its value quoted.
bool IsSmallIntegerType(TFieldType Type) {
  return Type == ftSmallint || Type == ftInteger || Type == ftWord;
}

// Splits at each Separator, trims every piece and drops empty ones, so "A; ;B;" gives {"A","B"}
// and an empty string gives no names at all.
std::vector<std::string> SplitNames(const std::string& Names, char Separator) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t end = Names.find(Separator, start);
    // For the last piece end is npos, and a length of npos makes substr take the rest of the
    // string.
    const std::string name = Trim(Names.substr(start, end == std::string::npos ? end : end - start));
    if (!name.empty()) names.push_back(name);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return names;
}

// Counts as "all fields" only when the list holds exactly one entry, "ALL"; ApplyStateFields looks
// at the first entry alone.
bool IsAll(const TStringList& List) {
  return List.GetCount() == 1 && List[0] == "ALL";
}

}  // namespace

// ---- Helpers ----

std::vector<TField*> TVemDBTable::FieldsOfNames(const std::string& Names) const {
  // Keeps the order of Names, so the nth field here pairs with the nth master field wherever the
  // lists are matched by position.
  std::vector<TField*> fields;
  for (const std::string& name : SplitNames(Names, ';')) fields.push_back(FieldByName(name));
  return fields;
}

TVemDBTable* TVemDBTable::GetDetailTable(int Index) const {
  // Negative indexes and indexes at or past the count raise the same error.
  if (Index < 0 || Index >= DetailTableCount()) throw EDatabaseError("Can not find assigned detail form !");
  return FDetailTables[static_cast<size_t>(Index)];
}

// For each "name=field;field" line the target gets each found source field's text followed by a
// tab, e.g. "FULL=FIRST;LAST" with "Ann" and "Lee" gives "Ann\tLee\t". Lines without "=" or with
// an unknown target are skipped, and unknown source names add nothing.
void TVemDBTable::FillCompositeFields() {
  for (int i = 0; i < CompositeFields.GetCount(); ++i) {
    const std::string line = CompositeFields[i];
    const size_t equal = line.find('=');
    if (equal == std::string::npos) continue;
    TField* target = FindField(Trim(line.substr(0, equal)));
    if (target == nullptr) continue;
    std::string text;
    for (const std::string& name : SplitNames(line.substr(equal + 1), ';'))
      if (TField* source = FindField(name)) text += source->GetAsString() + "\t";
    target->SetAsString(text);
  }
}

// ---- New records ----

void TVemDBTable::ApplyDefaultValue(TField& Field, const std::string& Value) {
  // Keywords are matched case-insensitively through the upper-cased copy; anything that matches
  // none reaches the event or is stored as literal text.
  const std::string keyword = UpperCase(Value);
  // The clock is read once, so every keyword of one call uses the same moment; TDateTime counts in
  // days, so +1 is the next day and 365 days stand for a year.
  const TDateTime now = GetCurrentTime();
  if (keyword == "NOW") {
    Field.SetAsDateTime(now);
  } else if (keyword == "TOMORROW") {
    Field.SetAsDateTime(now + 1);
  } else if (keyword == "YESTERDAY") {
    Field.SetAsDateTime(now - 1);
  } else if (keyword == "NEXTYEAR") {
    Field.SetAsDateTime(now + 365);
  } else if (keyword == "LASTYEAR" || keyword == "LAST3YEAR" || keyword == "NEXT3YEAR") {
    Field.SetAsDateTime(now - 365);
  } else if (keyword == "AUTO") {
    // The counter wraps within 0..999 and is appended to a millisecond timestamp; from 999 it
    // becomes 0, giving a text ending in "...0".
    FAutoCounter = (FAutoCounter + 1) % 1000;
    Field.SetAsString(FormatDateTime("yyyymmddhhnnsszzz", now) + std::to_string(FAutoCounter));
  } else if (keyword == "GENID") {
    // The key comes from the server; GenerateID answers 0 when there is no answer, so the field
    // then holds 0.
    Field.SetAsInteger(GenerateID(Field.GetFieldName()));
  } else if (keyword == "INX" || keyword == "REM") {
    // Text types are set to an empty string rather than null; other types are cleared to null.
    if (Field.GetDataType() == ftString || Field.GetDataType() == ftMemo ||
        Field.GetDataType() == ftFixedChar || Field.GetDataType() == ftWideString)
      Field.SetAsString("");
    else
      Field.Clear();
  } else if (Value == "PY" || Value == "WB") {
    // Filled by the application's own forms.
  } else if (OnGetDefaultValue) {
    // With an event assigned it alone decides the value; the literal text is written only when no
    // event is set.
    OnGetDefaultValue(&Field, Value);
  } else {
    Field.SetAsString(Value);
  }
}

void TVemDBTable::DoAfterInsert() {
  TQomCustomMemTable::DoAfterInsert();
  // While rows are being loaded no defaults are applied, so loaded records keep their own values.
  if (FLoading) return;
  for (int i = 0; i < FDefaultValues.GetCount(); ++i) {
    const std::string line = FDefaultValues[i];
    // Only the first "=" splits the line, so a default value may itself contain "=".
    const size_t equal = line.find('=');
    if (equal == std::string::npos) continue;
    TField* field = FindField(line.substr(0, equal));
    // Read-only, calculated and lookup fields never receive defaults.
    if (field == nullptr || field->GetReadOnly() || field->GetFieldKind() != fkData) continue;
    ApplyDefaultValue(*field, line.substr(equal + 1));
  }
  // The order value was computed by RenumberOrder in DoBeforeInsert just before; the new record
  // takes it unless renumbering is still running.
  if (!FRenumbering)
    if (TField* order = FindField(FOrderIndexField); order != nullptr && !order->GetReadOnly())
      order->SetAsInteger(FNextOrderIndex);
}

// Only called when the order field exists, so order is never null here. Raw record cells are read,
// and a cell that holds no integer counts as 0.
void TVemDBTable::RenumberOrder() {
  TField* order = FindField(FOrderIndexField);
  const auto orderOf = [&](int Index) -> int64_t {
    const auto& value = InternalGetRecord(Index)[static_cast<size_t>(order->GetIndex())];
    const int64_t* number = std::get_if<int64_t>(&value);
    return number != nullptr ? *number : 0;
  };
  // An appended record lands after every other one, wherever the cursor is, so it follows the highest number.
  if (IsEmpty() || GetEof() || GetInsertIndex() >= GetRecordCount()) {
    int64_t highest = 0;
    for (int i = 0; i < GetRecordCount(); ++i) highest = std::max(highest, orderOf(i));
    FNextOrderIndex = static_cast<int>(highest + 1);
    return;
  }
  // Inserting before a record: the new record takes the current record's number and it and every
  // following one move up by one, e.g. 1,2,3 with the cursor on 2 gives new 2, old 2 to 3, old 3
  // to 4.
  FNextOrderIndex = order->GetAsInteger();
  const TBookmark position = GetBookmark();
  std::vector<TBookmark> following;
  // Bookmarks are gathered first from the current index to the end; SetRecNo takes the one-based
  // number i + 1 for index i.
  for (int i = GetCurrentIndex(); i < GetRecordCount(); ++i) {
    SetRecNo(i + 1);
    following.push_back(GetBookmark());
  }
  // From the last one back, so that no two records share a number in between.
  for (auto it = following.rbegin(); it != following.rend(); ++it) {
    GotoBookmark(*it);
    // Each shifted record is posted normally, so CheckNotNull runs for it and a NEEDLOCK table
    // writes back after every post.
    Edit();
    order->SetAsInteger(order->GetAsInteger() + 1);
    Post();
  }
  // Returns to the record that was current, so the insert lands at the intended position.
  if (BookmarkValid(position)) GotoBookmark(position);
}

void TVemDBTable::DoBeforeInsert() {
  if (!FLoading && FindField(FOrderIndexField) != nullptr) {
    // The flag is cleared on both normal and exceptional exit; an exception stops the insert
    // before the inherited handler runs.
    FRenumbering = true;
    try {
      RenumberOrder();
    } catch (...) {
      FRenumbering = false;
      throw;
    }
    FRenumbering = false;
  }
  TQomCustomMemTable::DoBeforeInsert();
}

void TVemDBTable::DoOnNewRecord() {
  if (!FLoading) {
    const std::vector<TField*>& masters = FMasterLink->GetFields();
    // A new detail record copies the master's current key values pairwise, up to the shorter list;
    // a null master value clears the key field.
    if (FMasterLink->GetActive() && !masters.empty()) {
      // Before open the resolved list can be empty, so the names from GetDetailFields are resolved
      // at this moment instead.
      const std::vector<TField*> keys =
          FDetailFieldList.empty() ? FieldsOfNames(GetDetailFields()) : FDetailFieldList;
      for (size_t i = 0; i < std::min(masters.size(), keys.size()); ++i) {
        if (masters[i]->IsNull())
          keys[i]->Clear();
        else
          keys[i]->SetAsString(masters[i]->GetAsString());
      }
    }
    if (FTableDefinition != nullptr) {
      TVemTable& table = *FTableDefinition;
      // The profile field gets the numeric value of the current profile, only when the group has
      // profiles and FProfileName is found in it.
      if (!table.ProfileField.empty() && table.ProfileGroup && table.ProfileGroup->Count() > 0)
        if (TVemProfile* profile = table.ProfileGroup->FindProfile(FProfileName))
          if (TField* field = FindField(table.ProfileField)) field->SetAsInteger(profile->Value);
      // New records start in the group's first state, whatever FStateName holds.
      if (table.StateGroup && table.StateGroup->Count() > 0)
        if (TField* field = FindField(table.StateGroup->Name))
          field->SetAsInteger(table.StateGroup->GetState(0)->Value);
    }
  }
  TQomCustomMemTable::DoOnNewRecord();
}

// ---- Posting and deleting ----

void TVemDBTable::CheckNotNull() {
  // Without a definition nothing is checked; only data fields with a definition entry can be
  // rejected, with a message like "Name Can not be null".
  if (FTableDefinition == nullptr) return;
  for (int i = 0; i < GetFieldCount(); ++i) {
    TField* field = GetFields().GetField(i);
    if (field->GetFieldKind() != fkData) continue;
    const TVemFieldGroup* definition = FTableDefinition->FindField(field->GetFieldName());
    if (definition != nullptr && !definition->Nullable && field->IsNull())
      throw EDatabaseError(field->GetDisplayLabel() + " Can not be null");
  }
}

void TVemDBTable::InternalPost() {
  // The check raises before the inherited post stores the record.
  if (!FLoading) CheckNotNull();
  TQomCustomMemTable::InternalPost();
}

void TVemDBTable::DoAfterPost() {
  TQomCustomMemTable::DoAfterPost();
  // For a NEEDLOCK table every post outside loading is written back at once.
  if (!FLoading && FTableDefinition != nullptr && FTableDefinition->NeedLock) ApplyUpdates();
}

// Builds "K1='v1' and K2='v2'", pairing names and master fields by position up to the shorter
// list. A null master value still adds its clause but makes the answer false; empty lists give an
// empty condition and true.
bool TVemDBTable::KeyCondition(const std::vector<std::string>& KeyNames,
                               const std::vector<TField*>& MasterFields, std::string& Condition) {
  Condition.clear();
  bool complete = true;
  for (size_t i = 0; i < std::min(KeyNames.size(), MasterFields.size()); ++i) {
    if (MasterFields[i]->IsNull()) complete = false;
    if (i > 0) Condition += " and ";
    Condition += KeyNames[i] + "=" + QuotedText(MasterFields[i]->GetAsString());
  }
  return complete;
}

void TVemDBTable::InternalDelete() {
  if (!FLoading) {
    // Iterates over a copy of the list. A detail whose master key is incomplete writes back its
    // pending changes and is emptied in memory; otherwise its rows matching the key are deleted on
    // the server.
    for (TVemDBTable* detail : std::vector<TVemDBTable*>(FDetailTables)) {
      std::string condition;
      // The master fields are found on this table under the detail's master field names and paired
      // with the detail's own field names.
      const std::vector<TField*> masters = FieldsOfNames(detail->GetMasterFields());
      if (!KeyCondition(SplitNames(detail->GetDetailFieldNames(), ';'), masters, condition)) {
        detail->ApplyUpdates();
        detail->EmptyTable();
        continue;
      }
      // No key pairs means no statement, so a DELETE with an empty WHERE is never sent.
      if (condition.empty()) continue;
      ExecSQL(FDatabase, "DELETE FROM " + detail->GetTableDBName() + " WHERE " + condition);
    }
  }
  TQomCustomMemTable::InternalDelete();
}

bool TVemDBTable::GetCanModify() const {
  if (!TQomCustomMemTable::GetCanModify()) return false;
  // While loading, or without a definition, state or state group, the state is not consulted.
  if (FLoading || FTableDefinition == nullptr || FStateName.empty() || !FTableDefinition->StateGroup)
    return true;
  const TVemState* state = FTableDefinition->StateGroup->FindState(FStateName);
  // Editing is refused only when the current state's access list is exactly "ALL"; an unknown
  // state leaves the table editable.
  return state == nullptr || !IsAll(state->AccessFields);
}

// ---- Presentation, profiles and states ----

void TVemDBTable::ApplyPresentation() {
  // Expects FTableDefinition to be set, since it is dereferenced without a check.
  TVemTable& table = *FTableDefinition;
  FColoredFields.Clear();
  for (int i = 0; i < GetFieldCount(); ++i) {
    TField* field = GetFields().GetField(i);
    if (const TVemFieldGroup* definition = table.FindField(field->GetFieldName())) {
      field->SetEditMask(definition->PictureMask);
      // Width 0 hides the field, a positive width gets 3 more (10 becomes 13), a negative one
      // keeps the default width.
      if (definition->WidthInGrid == 0)
        field->SetVisible(false);
      else if (definition->WidthInGrid > 0)
        field->SetDisplayWidth(definition->WidthInGrid + 3);
      field->SetRequired(!definition->Nullable);
      std::string label;
      // A non-empty PROMPT option of the current profile replaces the field's plain prompt.
      if (!FProfileName.empty()) label = definition->GetProfileOption("PROMPT", FProfileName);
      field->SetDisplayLabel(label.empty() ? definition->Prompt : label);
      if (definition->ColorValues.GetCount() > 0) FColoredFields.Add(field->GetFieldName());
    } else if (field->GetFieldKind() == fkLookup) {
      // Lookup fields have no definition entry and take the labels saved by CreateLookupFields,
      // since they are made anew at each open.
      if (const int index = FLookupLabels.IndexOfName(field->GetFieldName()); index >= 0)
        field->SetDisplayLabel(FLookupLabels.ValueFromIndex(index));
    } else if ((!table.ProfileField.empty() && SameText(field->GetFieldName(), table.ProfileField)) ||
               (table.StateGroup && SameText(field->GetFieldName(), table.StateGroup->Name))) {
      // Profile and state columns without a definition entry of their own are hidden.
      field->SetVisible(false);
    }
  }
  // Tags first, then the detail field list resolved now that the fields exist, then sorting.
  ApplyStateFields();
  if (!FDetailFieldNames.empty()) FDetailFieldList = FieldsOfNames(FDetailFieldNames);
  ApplyStateOrder();
}

void TVemDBTable::ApplyStateFields() {
  if (FTableDefinition == nullptr || !FTableDefinition->StateGroup || FStateName.empty()) return;
  const TVemState* state = FTableDefinition->StateGroup->FindState(FStateName);
  if (state == nullptr) return;
  // Tag 1 marks a locked field. With ReadOnlyMode the listed fields get 1 and the rest 0; without
  // it the listed fields get 0 and every other one 1.
  if (state->AccessFields.GetCount() > 0) {
    if (state->AccessFields[0] == "ALL") {
      for (int i = 0; i < GetFieldCount(); ++i) GetFields().GetField(i)->SetTag(1);
    } else {
      // Tag 1 marks a field that may not be edited in this state.
      const int listed = state->ReadOnlyMode ? 1 : 0;
      for (int i = 0; i < GetFieldCount(); ++i) GetFields().GetField(i)->SetTag(1 - listed);
      for (int i = 0; i < state->AccessFields.GetCount(); ++i)
        if (TField* field = FindField(state->AccessFields[i])) field->SetTag(listed);
    }
  }
  // The event gets the state's disable mode and its enable list as one text.
  if (state->EnableFields.GetCount() > 0 && OnDataStateChange)
    OnDataStateChange(this, state->DisableMode, state->EnableFields.GetText());
}

void TVemDBTable::ApplyStateOrder() {
  if (FTableDefinition == nullptr) return;
  // With a current state set, the definition's order is never used: the state's OrderBy sorts
  // descending, and an empty one leaves the rows unsorted.
  if (FTableDefinition->StateGroup && !FStateName.empty()) {
    const TVemState* state = FTableDefinition->StateGroup->FindState(FStateName);
    if (state != nullptr && !state->OrderBy.empty())
      SortOn(state->OrderBy, mtcoDescending | mtcoIgnoreLocale);
    return;
  }
  // The definition's comma list becomes the semicolon list SortOn takes, e.g. "A,B" becomes "A;B",
  // sorted ascending.
  const std::string order = ReplaceText(FTableDefinition->GetOrderFields(), ",", ";");
  if (!order.empty()) SortOn(order, mtcoIgnoreLocale);
}

void TVemDBTable::SetProfileName(const std::string& Value) {
  if (Value == FProfileName) return;
  FProfileName = Value;
  if (FTableDefinition == nullptr || !GetActive() || FTableDefinition->ProfileField.empty()) return;
  // A state missing from StateNames is reset to the first name, or emptied; it is assigned
  // directly, so only the single RefreshData below reloads.
  if (FTableDefinition->StateGroup && (StateNames.GetCount() == 0 || StateNames.IndexOf(FStateName) < 0))
    FStateName = StateNames.GetCount() > 0 ? StateNames[0] : "";
  RefreshData();
}

void TVemDBTable::SetStateName(const std::string& Value) {
  if (Value == FStateName) return;
  FStateName = Value;
  // Reloads only an open table with a state group.
  if (FTableDefinition != nullptr && FTableDefinition->StateGroup && GetActive()) RefreshData();
}

// ---- Lookup and detail tables ----

TVemDBTable* TVemDBTable::CreateLinkedTable() {
  // The new table is owned by this one as component owner; only the connection, load mode and HTTP
  // events are shared.
  auto* table = new TVemDBTable(this);
  table->SetAppSrvClient(FAppSrvClient);
  table->SetTableLoadMode(FTableLoadMode);
  table->OnHttpGet = OnHttpGet;
  table->OnHttpPost = OnHttpPost;
  return table;
}

TVemDBTable* TVemDBTable::GetLookupTable(const std::string& AObjectName, const std::string& AWhere) {
  // Reuse needs a definition and an open table; a reused table is reloaded only when its condition
  // changed.
  if (FTableDefinition != nullptr && GetActive()) {
    for (TVemDBTable* table : FLookupTables) {
      if (table->GetObjectName() != AObjectName) continue;
      if (table->GetWhereSQL() != AWhere) {
        table->SetWhereSQL(AWhere);
        table->RefreshData();
      }
      return table;
    }
  }
  TVemDBTable* table = CreateLinkedTable();
  table->SetObjectName(AObjectName);
  table->SetWhereSQL(AWhere);
  // Assigned directly, bypassing the setter, so the first load already uses the master's profile.
  table->FProfileName = FProfileName;
  try {
    table->RefreshData();
  } catch (const Exception& e) {
    delete table;
    PromptMessage("Fail to open a Query:" + e.Message);
    return nullptr;
  }
  if (!table->GetActive()) {
    delete table;
    return nullptr;
  }
  FLookupTables.push_back(table);
  return table;
}

// Only data fields whose definition names a LookupTable take part; the lookup key defaults to the
// field's own name.
void TVemDBTable::CreateLookupFields() {
  if (FTableDefinition == nullptr) return;
  std::vector<TField*> dataFields;
  for (int i = 0; i < GetFieldCount(); ++i)
    if (GetFields().GetField(i)->GetFieldKind() == fkData) dataFields.push_back(GetFields().GetField(i));
  // Names and keys first: the fields themselves are made again when lookup fields are added.
  struct Source {
    std::string name, lookupTable, lookupWhere, lookupKey;
  };
  std::vector<Source> sources;
  for (TField* field : dataFields) {
    const TVemFieldGroup* definition = FTableDefinition->FindField(field->GetFieldName());
    if (definition == nullptr || definition->LookupTable.empty()) continue;
    sources.push_back({field->GetFieldName(), definition->LookupTable, definition->LookupWhere,
                       definition->LookupField.empty() ? field->GetFieldName() : definition->LookupField});
  }
  for (const Source& source : sources) {
    TVemDBTable* lookup = GetLookupTable(source.lookupTable, source.lookupWhere);
    if (lookup == nullptr || lookup->FTableDefinition == nullptr) continue;
    for (int i = 0; i < lookup->GetFieldCount(); ++i) {
      const std::string resultName = lookup->GetFields().GetField(i)->GetFieldName();
      const TVemFieldGroup* definition = lookup->FTableDefinition->FindField(resultName);
      // Only fields of the lookup table with a positive WidthInMaster that are not nullable become
      // lookup fields.
      if (definition == nullptr || definition->WidthInMaster <= 0 || definition->Nullable) continue;
      // Named lookup DBName plus field name, e.g. "PATIENT" and "NAME" give "PATIENTNAME"; names
      // already present are skipped, so repeated opens add nothing twice.
      const std::string name = lookup->GetTableDBName() + resultName;
      if (FindField(name) != nullptr) continue;
      FLookupLabels.Add(name + "=" + definition->Prompt);
      if (TField* added = AddLookupField(name, source.name, lookup, source.lookupKey, resultName))
        added->SetDisplayLabel(definition->Prompt);
    }
  }
}

void TVemDBTable::OpenDetailTables(const std::string& AWhere) {
  if (FTableDefinition == nullptr || !GetActive() || !FTableDefinition->Details ||
      FTableDefinition->Details->Count() == 0 || !FDetailTables.empty())
    return;
  // Runs once per open table, as a non-empty detail list returns early; the key is the first
  // primary key field or empty.
  const std::string key = FPrimaryKeyFields.GetCount() > 0 ? FPrimaryKeyFields[0] : std::string();
  for (int i = 0; i < FTableDefinition->Details->Count(); ++i) {
    const TVemDetailTable* relation = FTableDefinition->Details->GetDetail(i);
    if (relation == nullptr) continue;
    TVemDBTable* detail = CreateLinkedTable();
    detail->SetObjectName(relation->Name);
    detail->SetWhereSQL(AWhere);
    // Each detail follows this table through its own data source, with the same key name on both
    // sides.
    detail->SetMasterSource(FOwnDataSource);
    detail->SetMasterFields(key);
    detail->SetDetailFields(key);
    detail->FImmediateDetailRefresh = FImmediateDetailRefresh;
    // When the key field exists it replaces AWhere: ID 42 gives "ID=42" for integers, "ID='42'"
    // otherwise, and a null key gives "=0" or "='0'".
    if (TField* field = FindField(key)) {
      const bool integer = IsSmallIntegerType(field->GetDataType());
      if (field->IsNull())
        detail->SetWhereSQL(key + (integer ? "=0" : "='0'"));
      else
        detail->SetWhereSQL(key + "=" + (integer ? field->GetAsString() : QuotedText(field->GetAsString())));
    }
    // The event can adjust the detail before its first load.
    if (OnOpenDetailtable) OnOpenDetailtable(this, detail);
    try {
      detail->RefreshData();
    } catch (const Exception& e) {
      delete detail;
      PromptMessage("Fail to open a Query:" + e.Message);
      return;
    }
    // The master definition's ReadOnlyAfter for this detail overrides the detail's own value.
    if (TVemFieldGroup* group = FTableDefinition->FindFieldGroup(detail->GetObjectName());
        group != nullptr && group->DetailTable != nullptr && detail->FTableDefinition != nullptr)
      detail->FTableDefinition->ReadOnlyAfter = group->DetailTable->ReadOnlyAfter;
    FDetailTables.push_back(detail);
    // Details of the detail open recursively with no extra condition.
    detail->OpenDetailTables("");
  }
}

// ---- Master/detail link ----

void TVemDBTable::SetMasterSource(TDataSource* Value) {
  if (Value != nullptr && Value->GetDataSet() == this)
    throw EDatabaseError("Selfreferencing master/detail relations not allowed.");
  // Free notification is moved from the old source to the new one.
  if (TDataSource* previous = FMasterLink->GetDataSource()) RemoveFreeNotification(previous);
  FMasterLink->SetDataSource(Value);
  if (Value != nullptr) FreeNotification(Value);
}

void TVemDBTable::SetMasterFields(const std::string& Value) {
  FMasterLink->SetFieldNames(Value);
}

void TVemDBTable::SetDetailFields(const std::string& Value) {
  FDetailFieldNames = Value;
  // Resolved only when open; ApplyPresentation resolves the names at the next open.
  if (GetActive()) FDetailFieldList = FieldsOfNames(Value);
}

void TVemDBTable::SetImmediateDetailRefresh(bool Value) {
  if (Value == FImmediateDetailRefresh) return;
  FImmediateDetailRefresh = Value;
  // The setting spreads to every detail recursively, then this table reloads its own rows if its
  // key condition changed.
  for (TVemDBTable* detail : FDetailTables) detail->SetImmediateDetailRefresh(Value);
  RefreshDetail(false);
}

void TVemDBTable::MasterChanged() {
  // Immediate mode reloads at once; without the timer hook the reload is also immediate.
  if (FImmediateDetailRefresh) {
    RefreshDetail(false);
    return;
  }
  // A master moved several times in a row refreshes its detail once, when it has been still a while.
  if (!FMasterTimer) {
    const auto makeTimer = TableWindowHooks().MakeTimer;
    if (!makeTimer) {
      RefreshDetail(false);
      return;
    }
    FMasterTimer = makeTimer(40, [this] { MasterTimerTick(); });
  }
  // Every move resets the count and restarts the timer, so only a pause ends in a reload.
  FMasterTicks = 0;
  FMasterTimer->SetEnabled(false);
  FMasterTimer->SetEnabled(true);
}

void TVemDBTable::MasterTimerTick() {
  // The first three ticks only count; the fourth tick without a move disables the timer and
  // reloads.
  if (FMasterTicks < 3) {
    ++FMasterTicks;
    return;
  }
  FMasterTicks = 0;
  FMasterTimer->SetEnabled(false);
  RefreshDetail(false);
}

void TVemDBTable::MasterDisabled() {
  // An open detail goes back to its first record.
  if (GetActive()) First();
}

void TVemDBTable::RefreshDetail(bool Force) {
  const std::vector<TField*>& masters = FMasterLink->GetFields();
  // Nothing happens without link fields or resolved detail fields.
  if (masters.empty() || FDetailFieldList.empty()) return;
  std::vector<std::string> keys;
  for (TField* field : FDetailFieldList) keys.push_back(field->GetFieldName());
  std::string condition;
  // A null master key writes back pending changes and empties the rows instead of loading.
  if (!KeyCondition(keys, masters, condition)) {
    ApplyUpdates();
    EmptyTable();
  } else {
    if (!FDetailWhere.empty()) condition += " and " + FDetailWhere;
    // Reloads only when forced or when the condition changed, e.g. "ID='42' and DELETED=0".
    if (Force || condition != FWhereSQL) {
      FWhereSQL = condition;
      RefreshData();
    }
  }
  if (GetFieldCount() == 0) return;
  // A read-only first field means an earlier lock, so every data field is made writable again
  // first.
  if (GetFields().GetField(0)->GetReadOnly())
    for (int i = 0; i < GetFieldCount(); ++i)
      if (GetFields().GetField(i)->GetFieldKind() == fkData) GetFields().GetField(i)->SetReadOnly(false);
  // A ReadOnlyAfter of 999 or more disables locking; otherwise a master state value at or above
  // it, e.g. 4 against 3, makes every field read-only.
  if (FTableDefinition == nullptr || FTableDefinition->ReadOnlyAfter >= 999) return;
  const auto* master = dynamic_cast<const TVemDBTable*>(FMasterLink->GetDataSet());
  if (master == nullptr || master->FTableDefinition == nullptr || !master->FTableDefinition->StateGroup)
    return;
  const TField* state = master->FindField(master->FTableDefinition->StateGroup->Name);
  if (state != nullptr && state->GetAsInteger() >= FTableDefinition->ReadOnlyAfter)
    for (int i = 0; i < GetFieldCount(); ++i) GetFields().GetField(i)->SetReadOnly(true);
}
