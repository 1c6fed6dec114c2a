/*
 * Tests AddTableRecords, which writes an in-memory table into a DICOM attribute list as two
 * sequences: one of field definitions, and one of records whose items each hold a sequence of
 * field items. The helpers build opened memory tables, fill a one-field text table, build
 * condition sequences of (field name, text) items, and read the written names back out of the
 * records sequence. The cases cover type codes, the MaxCount and FirstRecord ranges, substring
 * conditions, the value element chosen per field type, and that repeat calls append rather than
 * replace.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DB.h"
#include "DCM_TableRecords.h"
#include "DCM_ValueText.h"
#include "DateUtils.h"
#include "MemTable.h"

namespace {

// A table of (name, type, size, required) fields, opened and empty.
struct FieldSpec {
  std::string name;
  TFieldType type;
  // Size stays 0 for types without a length; the definitions test expects "0" written for such
  // fields.
  int size = 0;
  bool required = false;
};

// Field definitions are all added before Open, and the table comes back open and empty, so callers
// append and post their own records.
std::unique_ptr<TQomCustomMemTable> MakeTable(const std::vector<FieldSpec>& fields) {
  auto table = std::make_unique<TQomCustomMemTable>(nullptr);
  for (const auto& f : fields) table->GetFieldDefs().Add(f.name, f.type, f.size, f.required);
  table->Open();
  return table;
}

// A table with one text field NAME holding the given names, positioned on its first record.
std::unique_ptr<TQomCustomMemTable> NameTable(const std::vector<std::string>& names) {
  auto table = MakeTable({{"NAME", ftString, 64}});
  for (const auto& name : names) {
    table->Append();
    table->FieldByName("NAME")->SetAsString(name);
    table->Post();
  }
  // Leaves the cursor on the first record, because a negative FirstRecord starts wherever the
  // cursor stands.
  table->First();
  return table;
}

// A condition sequence of (field name, search text) items; an empty text leaves its element out.
std::unique_ptr<TDicomAttribute> MakeCondition(
    const std::vector<std::pair<std::string, std::string>>& items) {
  // The condition is a sequence-kind attribute, and each pair becomes one nested item.
  auto condition = std::make_unique<TDicomAttribute>(nullptr, TableGroup, 0x0130);
  condition->SetValueKind(vkSequence);
  for (const auto& [name, text] : items) {
    // AddValue returns the index of the new item, which GetItem then uses to fill that item in
    // place.
    const int index = condition->AddValue(TDicomValue(std::make_unique<TDicomAttributes>()));
    TDicomAttributes* item = condition->GetItem(index);
    // An empty name also leaves the field-name element out, which the "items without a name" case
    // relies on.
    if (!name.empty()) item->SetString(TableGroup, DatasetFieldNameElement, name);
    if (!text.empty()) item->SetString(TableGroup, MemoValueElement, text);
  }
  return condition;
}

TDicomAttribute* Records(TDicomAttributes& list) {
  return list.Find(TableGroup, DatasetAllDataElement);
}

// The field items of record item Index.
TDicomAttribute* RecordFields(TDicomAttributes& list, int Index) {
  // An out-of-range record index yields null here rather than a field sequence.
  TDicomAttributes* record = Records(list)->GetItem(Index);
  return record == nullptr ? nullptr : record->Find(TableGroup, DatasetARecordElement);
}

std::vector<std::string> WrittenNames(TDicomAttributes& list) {
  std::vector<std::string> names;
  TDicomAttribute* records = Records(list);
  for (int i = 0; i < records->GetCount(); ++i) {
    // Item 0 is the only field in NameTable tables, so its text value is the written name.
    TDicomAttributes* field = RecordFields(list, i)->GetItem(0);
    names.push_back(field->GetString(TableGroup, MemoValueElement));
  }
  return names;
}

// ID is AutoInc (code 2), NAME is a string (code 1) and BIRTH is a date (code 5), matching the
// type-code table below; the index element is the zero-based field position.
TEST(TableRecordsTest, FieldDefinitionsCarryTypeCodeSizePositionAndRequiredFlag) {
  auto table = MakeTable({{"ID", ftAutoInc, 0, true}, {"NAME", ftString, 64}, {"BIRTH", ftDate}});
  TDicomAttributes list;
  list.AddTableRecords(table.get(), 0, 0, nullptr);

  TDicomAttribute* defines = list.Find(TableGroup, DatasetFieldDefinesElement);
  ASSERT_NE(defines, nullptr);
  ASSERT_EQ(defines->GetCount(), 3);
  const std::vector<std::string> names = {"ID", "NAME", "BIRTH"};
  const std::vector<std::string> codes = {"2", "1", "5"};
  const std::vector<std::string> sizes = {"0", "64", "0"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    TDicomAttributes* item = defines->GetItem(i);
    EXPECT_EQ(item->GetString(TableGroup, DatasetFieldNameElement), names[i]);
    EXPECT_EQ(item->GetString(TableGroup, DatasetFieldDataTypeElement), codes[i]);
    EXPECT_EQ(item->GetString(TableGroup, DatasetFieldDataSizeElement), sizes[i]);
    EXPECT_EQ(item->GetString(TableGroup, DatasetFieldIndexElement), std::to_string(i));
    // The required element is present only when the flag was set, so only ID carries it.
    EXPECT_EQ(item->Find(TableGroup, DatasetFieldReqireElement) != nullptr, i == 0);
  }
  EXPECT_EQ(list.Find(TableGroup, DatasetFieldDefinesElement)->GetVR(), vrSQ);
  ASSERT_NE(Records(list), nullptr);
  // An empty table still gets a records sequence, with no items.
  EXPECT_EQ(Records(list)->GetCount(), 0);
}

// Codes group the types: 1 text, 2 integer kinds, 3 boolean, 4 float, currency and BCD, 5 date, 6
// time, 7 date-time, 9 memo, and 8 for binary, unknown and every other type.
TEST(TableRecordsTest, TypeCodesCoverEveryFieldType) {
  const std::vector<std::pair<TFieldType, int>> cases = {
      {ftString, 1},   {ftFixedChar, 1}, {ftWideString, 1}, {ftSmallint, 2}, {ftInteger, 2},
      {ftWord, 2},     {ftAutoInc, 2},   {ftLargeint, 2},   {ftBoolean, 3},  {ftFloat, 4},
      {ftCurrency, 4}, {ftBCD, 4},       {ftDate, 5},       {ftTime, 6},     {ftDateTime, 7},
      {ftMemo, 9},     {ftFmtMemo, 9},   {ftUnknown, 8},    {ftBytes, 8},    {ftVarBytes, 8},
      {ftBlob, 8},     {ftGraphic, 8},   {ftParadoxOle, 8}, {ftDBaseOle, 8}, {ftTypedBinary, 8},
      {ftCursor, 8}};
  for (const auto& [type, code] : cases) EXPECT_EQ(TableFieldTypeCode(type), code) << FieldTypeName(type);
}

TEST(TableRecordsTest, MaxCountOutOfRangeMeansTenThousand) {
  // 12000 records are needed so the 10000 cap shows; with fewer records the whole table would be
  // written anyway.
  std::vector<std::string> names(12000, "N");
  auto table = NameTable(names);
  // -1, 0 and any count above 10000 all fall back to 10000, while 5 is kept as given.
  const std::vector<std::pair<int, int>> cases = {{-1, 10000}, {0, 10000}, {12000, 10000}, {5, 5}};
  for (const auto& [maxCount, expected] : cases) {
    SCOPED_TRACE(maxCount);
    TDicomAttributes list;
    list.AddTableRecords(table.get(), 0, maxCount, nullptr);
    EXPECT_EQ(Records(list)->GetCount(), expected);
  }
}

TEST(TableRecordsTest, EveryRecordIsWrittenOnceInTableOrder) {
  // A matching record must not be written again and again until MaxCount is reached.
  auto table = NameTable({"A", "B", "C"});
  TDicomAttributes list;
  list.AddTableRecords(table.get(), 0, 100, nullptr);
  EXPECT_EQ(WrittenNames(list), (std::vector<std::string>{"A", "B", "C"}));
  // Writing moves the table cursor, which ends past the last record.
  EXPECT_TRUE(table->GetEof());
}

TEST(TableRecordsTest, FirstRecordSkipsFromTheStartAndNegativeStartsAtTheCurrentRecord) {
  auto table = NameTable({"A", "B", "C", "D"});
  {
    table->Last();  // a non-negative start ignores where the cursor stood
    TDicomAttributes list;
    list.AddTableRecords(table.get(), 2, 0, nullptr);
    EXPECT_EQ(WrittenNames(list), (std::vector<std::string>{"C", "D"}));
  }
  {
    table->First();
    table->Next();
    TDicomAttributes list;
    // The cursor stands on B after First and Next, so writing starts there and runs to the end.
    list.AddTableRecords(table.get(), -1, 0, nullptr);
    EXPECT_EQ(WrittenNames(list), (std::vector<std::string>{"B", "C", "D"}));
  }
  {
    TDicomAttributes list;
    // This block also starts from a non-negative index, so the cursor left at the end by the block
    // before does not matter.
    list.AddTableRecords(table.get(), 10, 0, nullptr);  // past the end: definitions, no records
    EXPECT_EQ(Records(list)->GetCount(), 0);
  }
}

TEST(TableRecordsTest, ConditionsSelectRecordsByContainedText) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> items;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"contains, case-sensitive", {{"NAME", "BC"}}, {"ABC", "XBCX"}},
      {"trimmed name and text", {{" NAME\t", " BC "}}, {"ABC", "XBCX"}},
      {"a field the table lacks excludes nothing", {{"OTHER", "zzz"}}, {"ABC", "abc", "XBCX"}},
      {"every item must match", {{"NAME", "BC"}, {"NAME", "X"}}, {"XBCX"}},
      {"items without a text are skipped", {{"NAME", ""}, {"NAME", "X"}}, {"XBCX"}},
      {"items without a name are skipped", {{"", "abc"}}, {"ABC", "abc", "XBCX"}},
      {"an all-empty condition is no condition", {{"NAME", ""}, {"", ""}}, {"ABC", "abc", "XBCX"}},
      {"no items", {}, {"ABC", "abc", "XBCX"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh table per case, since each write leaves the cursor at the end.
    auto table = NameTable({"ABC", "abc", "XBCX"});
    auto condition = MakeCondition(c.items);
    TDicomAttributes list;
    list.AddTableRecords(table.get(), 0, 0, condition.get());
    EXPECT_EQ(WrittenNames(list), c.expected);
  }
  auto table = NameTable({"ABC"});
  // A null condition matches any record.
  EXPECT_TRUE(RecordMatchesCondition(table.get(), nullptr));
}

TEST(TableRecordsTest, MaxCountCountsOnlyMatchingRecords) {
  auto table = NameTable({"xA", "B", "xC", "D", "xE"});
  auto condition = MakeCondition({{"NAME", "x"}});
  TDicomAttributes list;
  // B and D fail the condition and are not counted, so the count of 2 is reached at xC and xE is
  // never written.
  list.AddTableRecords(table.get(), 0, 2, condition.get());
  EXPECT_EQ(WrittenNames(list), (std::vector<std::string>{"xA", "xC"}));
}

TEST(TableRecordsTest, EachFieldTypeGetsItsValueElement) {
  auto table = MakeTable({{"S", ftString, 10},
                          {"M", ftMemo},
                          {"I", ftInteger},
                          {"L", ftLargeint},
                          {"B", ftBoolean},
                          {"F", ftFloat},
                          {"D", ftDate},
                          {"T", ftTime},
                          {"DT", ftDateTime},
                          {"BLOB", ftBlob}});
  const TDateTime date = EncodeDate(2024, 1, 31);
  const TDateTime time = EncodeTime(10, 15, 30, 250);
  table->Append();
  table->FieldByName("S")->SetAsString("text");
  table->FieldByName("M")->SetAsString("line 1\r\nline 2");
  table->FieldByName("I")->SetAsInteger(-42);
  // 2^40 = 1099511627776 lies beyond the 32-bit range, so its string form shows the full 64-bit
  // value was kept.
  table->FieldByName("L")->SetAsLargeInt(int64_t{1} << 40);
  table->FieldByName("B")->SetAsBoolean(false);
  table->FieldByName("F")->SetAsFloat(2.5);
  table->FieldByName("D")->SetAsDateTime(date);
  table->FieldByName("T")->SetAsDateTime(time);
  table->FieldByName("DT")->SetAsDateTime(date + time);
  {
    // The stream is scoped so that it is released before Post.
    auto blob = table->CreateBlobStream(table->FieldByName("BLOB"), bmWrite);
    // The zero byte checks that the blob is copied by its length and not cut short at a NUL.
    const char bytes[] = {1, 0, 2, 3};
    blob->WriteBuffer(bytes, sizeof bytes);
  }
  table->Post();

  TDicomAttributes list;
  list.AddTableRecords(table.get(), 0, 0, nullptr);
  TDicomAttribute* fields = RecordFields(list, 0);
  ASSERT_NE(fields, nullptr);
  ASSERT_EQ(fields->GetCount(), 10);
  auto value = [&](int index, uint16_t element) -> TDicomAttribute* {
    TDicomAttributes* item = fields->GetItem(index);
    // Each field item holds exactly two elements: the field name and a single value element.
    EXPECT_EQ(item->GetCount(), 2) << "field " << index;
    return item->Find(TableGroup, element);
  };
  EXPECT_EQ(fields->GetItem(0)->GetString(TableGroup, DatasetFieldNameElement), "S");
  EXPECT_EQ(value(0, MemoValueElement)->GetAsString(0), "text");
  EXPECT_EQ(value(1, MemoValueElement)->GetAsString(0), "line 1\r\nline 2");
  EXPECT_EQ(value(2, IntegerValueElement)->GetAsInteger(0), -42);
  EXPECT_EQ(value(3, IntegerValueElement)->GetAsString(0), "1099511627776");
  // A false boolean is written as the integer 0.
  EXPECT_EQ(value(4, IntegerValueElement)->GetAsString(0), "0");
  EXPECT_DOUBLE_EQ(value(5, DecimalValueElement)->GetAsFloat(0), 2.5);
  // Floats are written with the FD value representation.
  EXPECT_EQ(value(5, DecimalValueElement)->GetVR(), vrFD);
  EXPECT_DOUBLE_EQ(value(6, DateValueElement)->GetAsDateTime(0), date);
  EXPECT_DOUBLE_EQ(value(7, TimeValueElement)->GetAsDateTime(0), time);
  EXPECT_DOUBLE_EQ(value(8, DatetimeValueElement)->GetAsDateTime(0), date + time);
  TOBStream* blob = value(9, BlobValueElement)->GetStream(0);
  ASSERT_NE(blob, nullptr);
  // The blob stream is handed over positioned at its start.
  EXPECT_EQ(blob->GetPosition(), 0);
  ASSERT_EQ(blob->GetSize(), 4);
  const auto* bytes = static_cast<const uint8_t*>(blob->GetMemory());
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{1, 0, 2, 3}));
}

TEST(TableRecordsTest, BooleanTrueIsOneAndEachCallAppendsNewElements) {
  auto table = MakeTable({{"B", ftBoolean}});
  table->Append();
  table->FieldByName("B")->SetAsBoolean(true);
  table->Post();
  TDicomAttributes list;
  list.AddTableRecords(table.get(), 0, 0, nullptr);
  list.AddTableRecords(table.get(), 0, 0, nullptr);
  // Each call adds a definitions sequence and a records sequence, so two calls give four elements.
  EXPECT_EQ(list.GetCount(), 4);  // two of each sequence, nothing looked up or replaced
  EXPECT_EQ(RecordFields(list, 0)->GetItem(0)->GetString(TableGroup, IntegerValueElement), "1");
}

TEST(TableRecordsTest, NoTableIsAnError) {
  TDicomAttributes list;
  // A null table throws instead of writing empty sequences.
  EXPECT_THROW(list.AddTableRecords(nullptr, 0, 0, nullptr), EInvalidArgument);
}

}  // namespace
