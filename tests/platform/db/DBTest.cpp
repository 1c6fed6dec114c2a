/*
 * Tests an in-memory table class: its field definitions, typed field values and conversions
 * between them, null handling, cursor movement, edit states and blob streams. Each test builds its
 * own table, usually through the fixture helpers OneField and Names. Calls must come in a fixed
 * order: define the fields, then Open (which builds the fields from the definitions), then Append,
 * Insert or Edit before any write, then Post or Cancel. The fixture's settings guard pins date and
 * number texts to ISO order so that expected strings such as "2024-01-31" hold whatever the
 * process settings were.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DB.h"
#include "MemTable.h"
#include "SettingsGuard.h"
#include "SysUtils.h"

namespace {

// Date texts in these tests use ISO order whatever the process settings were.
class DbTest : public ::testing::Test {
 protected:
  // A table with one field of the given type, open and inserting its first record.
  std::unique_ptr<TQomCustomMemTable> OneField(TFieldType type, int size = 0) {
    // The definition has to be added before Open, because Open builds the table's fields from the
    // definitions; the Append at the end leaves the table in insert state, so callers can write F
    // at once without calling Edit.
    auto table = std::make_unique<TQomCustomMemTable>(nullptr);
    table->GetFieldDefs().Add("F", type, size);
    table->Open();
    table->Append();
    return table;
  }

  // ID integer, NAME string; one record per name.
  std::unique_ptr<TQomCustomMemTable> Names(const std::vector<std::string>& names) {
    // Record IDs are numbered from 1 in the order of names; each record is appended, filled and
    // posted on its own.
    auto table = std::make_unique<TQomCustomMemTable>(nullptr);
    table->GetFieldDefs().Add("ID", ftInteger);
    table->GetFieldDefs().Add("NAME", ftString, 64);
    table->Open();
    int id = 1;
    for (const auto& name : names) {
      table->Append();
      table->FieldByName("ID")->SetAsInteger(id++);
      table->FieldByName("NAME")->SetAsString(name);
      table->Post();
    }
    // After the last Post the cursor sits on the final record; First brings it back to ID 1 with
    // Bof true, which the cursor tests rely on.
    table->First();
    return table;
  }

  // Reads from the stream's current position to its end, not from 0, so callers rewind first where
  // needed; with nothing left, ReadBuffer is skipped and the result is empty.
  static std::string Bytes(TStream& stream) {
    std::string s(static_cast<size_t>(stream.GetSize() - stream.GetPosition()), '\0');
    if (!s.empty()) stream.ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
    return s;
  }

  // As a fixture member it is built before each test body and destroyed after it, so every test
  // sees ISO formats.
  SettingsGuard settings_{SettingsGuard::Iso()};  // restores the process settings after the test
};

// ---- Field definitions and fields ----

TEST_F(DbTest, FieldTypeOrdinalsMatchTheStoredTypeCodes) {
  // The ordinals are pinned because they are the stored type codes; codes 4, 8 and 13 belong to
  // types this list leaves out, and FieldTypeName returns an empty name for a value such as 99
  // that names no type.
  const std::pair<TFieldType, int> codes[] = {
      {ftString, 1},   {ftSmallint, 2}, {ftInteger, 3}, {ftBoolean, 5},   {ftFloat, 6},
      {ftCurrency, 7}, {ftDate, 9},     {ftTime, 10},   {ftDateTime, 11}, {ftBytes, 12},
      {ftAutoInc, 14}, {ftBlob, 15},    {ftMemo, 16}};
  for (auto [type, code] : codes) EXPECT_EQ(static_cast<int>(type), code) << FieldTypeName(type);
  EXPECT_EQ(FieldTypeName(ftBCD), "ftBCD");
  EXPECT_EQ(FieldTypeName(ftLargeint), "ftLargeint");
  EXPECT_EQ(FieldTypeName(static_cast<TFieldType>(99)), "");
}

// Names are compared without regard to case: IndexOf("birth") finds BIRTH, adding "name" collides
// with NAME, and renaming ID to "Birth" collides with BIRTH. An index past the end throws
// EListError, not EDatabaseError.
TEST_F(DbTest, FieldDefsKeepNameTypeSizeRequiredAndPosition) {
  TQomCustomMemTable table(nullptr);
  auto& defs = table.GetFieldDefs();
  defs.Add("ID", ftAutoInc, 0, true);
  defs.Add("NAME", ftString, 64);
  defs.Add("BIRTH", ftDate);
  ASSERT_EQ(defs.GetCount(), 3);
  EXPECT_EQ(defs[1]->GetName(), "NAME");
  EXPECT_EQ(defs[1]->GetDataType(), ftString);
  EXPECT_EQ(defs[1]->GetSize(), 64);
  EXPECT_TRUE(defs[0]->GetRequired());
  EXPECT_FALSE(defs[2]->GetRequired());
  EXPECT_EQ(defs[2]->GetIndex(), 2);
  EXPECT_EQ(defs.IndexOf("birth"), 2);
  EXPECT_EQ(defs.IndexOf("NONE"), -1);
  EXPECT_EQ(defs.Find("Name"), defs[1]);
  EXPECT_THROW(defs.Find("NONE"), EDatabaseError);
  EXPECT_THROW(defs.Add("name", ftInteger), EDatabaseError);
  EXPECT_THROW(defs[0]->SetName("Birth"), EDatabaseError);
  EXPECT_THROW(defs[3], EListError);

  // After Open the fields mirror the definitions in order, the required flag included; FindField
  // answers nullptr for an unknown name where FieldByName throws.
  table.Open();
  ASSERT_EQ(table.GetFieldCount(), 3);
  const TField* name = table.GetFields()[1];
  EXPECT_EQ(name->GetFieldName(), "NAME");
  EXPECT_EQ(name->GetFullName(), "NAME");
  EXPECT_EQ(name->GetDataType(), ftString);
  EXPECT_EQ(name->GetSize(), 64);
  EXPECT_EQ(name->GetIndex(), 1);
  EXPECT_EQ(name->GetDataSet(), &table);
  EXPECT_TRUE(table.GetFields()[0]->GetRequired());
  EXPECT_FALSE(name->GetRequired());
  EXPECT_EQ(table.FindField("birth"), table.GetFields()[2]);
  EXPECT_EQ(table.FindField("NONE"), nullptr);
  EXPECT_THROW(table.FieldByName("NONE"), EDatabaseError);
}

TEST_F(DbTest, BlobAndMemoTypesGetBlobFields) {
  TQomCustomMemTable table(nullptr);
  // Only ftBlob, ftMemo, ftFmtMemo and ftGraphic give TBlobField objects; ftBytes does not, though
  // a blob stream still accepts an ftBytes field.
  const TFieldType types[] = {ftBlob, ftMemo, ftFmtMemo, ftGraphic, ftBytes, ftString, ftInteger};
  for (TFieldType type : types) table.GetFieldDefs().Add(std::string(FieldTypeName(type)), type);
  table.Open();
  for (TFieldType type : types) {
    const bool isBlob = dynamic_cast<TBlobField*>(table.FieldByName(FieldTypeName(type))) != nullptr;
    EXPECT_EQ(isBlob, type == ftBlob || type == ftMemo || type == ftFmtMemo || type == ftGraphic)
        << FieldTypeName(type);
  }
}

// ftCursor is type code 22, which the error text names; a failed Open must leave the table
// inactive with no fields built.
TEST_F(DbTest, UnsupportedTypeFailsToOpenAndLeavesTheTableClosed) {
  TQomCustomMemTable table(nullptr);
  table.GetFieldDefs().Add("A", ftString, 10);
  table.GetFieldDefs().Add("B", ftCursor);
  try {
    table.Open();
    FAIL() << "opened";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Datatype 22 not supported.");
  }
  EXPECT_FALSE(table.GetActive());
  EXPECT_EQ(table.GetFieldCount(), 0);
}

// ---- Typed values ----

struct TypedCase {
  // Used as the test-name suffix, so it must be unique and a valid identifier.
  const char* name;
  TFieldType type;
  // Read back with GetAsString; it may differ from the input text, as in "$10" read as "16".
  std::string text;  // set with SetAsString
  std::string asString;
  // Expected GetAsFloat result; it is not checked for boolean cases.
  double asFloat;
};

class TypedValues : public DbTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedValues, TextRoundTripsThroughTheType) {
  const TypedCase& c = GetParam();
  // Size 20 gives the string types room for every case's text.
  auto table = OneField(c.type, 20);
  TField* f = table->FieldByName("F");
  f->SetAsString(c.text);
  table->Post();
  EXPECT_FALSE(f->IsNull());
  EXPECT_EQ(f->GetAsString(), c.asString);
  // A boolean field throws on GetAsFloat, so its asFloat value is a placeholder that is never
  // checked.
  if (c.type != ftBoolean) {
    EXPECT_DOUBLE_EQ(f->GetAsFloat(), c.asFloat);
  }
}

// Worked cases: "$10" is read as hexadecimal 16; 9007199254740993 is 2^53 + 1, kept exactly as a
// Largeint but rounded to 2^53 = 9007199254740992 as a double; "F" is enough for False; 06:00 is
// 0.25 of a day and 18:00 is 0.75.
INSTANTIATE_TEST_SUITE_P(
    Types, TypedValues,
    ::testing::Values(
        TypedCase{"String", ftString, "12.5", "12.5", 12.5}, TypedCase{"FixedChar", ftFixedChar, "7", "7", 7},
        TypedCase{"Memo", ftMemo, "-3", "-3", -3},
        TypedCase{"Smallint", ftSmallint, "-32768", "-32768", -32768},
        TypedCase{"Integer", ftInteger, "2147483647", "2147483647", 2147483647.0},
        TypedCase{"Word", ftWord, "65535", "65535", 65535}, TypedCase{"AutoInc", ftAutoInc, "$10", "16", 16},
        TypedCase{"Largeint", ftLargeint, "9007199254740993", "9007199254740993", 9007199254740992.0},
        TypedCase{"Float", ftFloat, "0.1", "0.1", 0.1},
        TypedCase{"Currency", ftCurrency, "1234.5", "1234.5", 1234.5},
        TypedCase{"BCD", ftBCD, "-1E20", "-1E20", -1e20},
        TypedCase{"BooleanTrue", ftBoolean, "true", "True", 0},
        TypedCase{"BooleanPrefix", ftBoolean, "F", "False", 0},
        TypedCase{"Date", ftDate, "2024-01-31", "2024-01-31", EncodeDate(2024, 1, 31)},
        TypedCase{"Time", ftTime, "06:00:00", "06:00:00", 0.25},
        TypedCase{"DateTime", ftDateTime, "2024-01-31 18:00:00", "2024-01-31 18:00:00",
                  EncodeDate(2024, 1, 31) + 0.75}),
    [](const ::testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

// For each type the bounds are accepted and one step beyond either bound is refused; the bounds
// are int64_t so that c.low - 1 cannot overflow. AutoInc has the same range as Integer.
TEST_F(DbTest, IntegerFieldsHoldTheirRangeOnly) {
  const struct {
    TFieldType type;
    int64_t low, high;
  } cases[] = {{ftSmallint, -32768, 32767},
               {ftWord, 0, 65535},
               {ftInteger, INT32_MIN, INT32_MAX},
               {ftAutoInc, INT32_MIN, INT32_MAX}};
  for (const auto& c : cases) {
    auto table = OneField(c.type);
    TField* f = table->FieldByName("F");
    f->SetAsLargeInt(c.low);
    EXPECT_EQ(f->GetAsLargeInt(), c.low);
    f->SetAsLargeInt(c.high);
    EXPECT_EQ(f->GetAsInteger(), c.high);
    EXPECT_THROW(f->SetAsLargeInt(c.low - 1), EDatabaseError) << FieldTypeName(c.type);
    EXPECT_THROW(f->SetAsLargeInt(c.high + 1), EDatabaseError) << FieldTypeName(c.type);
    // Runs after both refusals, so the value left must be the high bound set before them.
    EXPECT_EQ(f->GetAsLargeInt(), c.high) << "a refused value leaves the old one";
  }
  // A Largeint field holds INT64_MIN, but reading it as a 32-bit integer fails with EConvertError
  // rather than a range error.
  auto large = OneField(ftLargeint);
  TField* f = large->FieldByName("F");
  f->SetAsLargeInt(INT64_MIN);
  EXPECT_EQ(f->GetAsLargeInt(), INT64_MIN);
  EXPECT_THROW(f->GetAsInteger(), EConvertError);
}

TEST_F(DbTest, ConversionsBetweenTypes) {
  auto table = std::make_unique<TQomCustomMemTable>(nullptr);
  auto& defs = table->GetFieldDefs();
  defs.Add("I", ftInteger);
  defs.Add("F", ftFloat);
  defs.Add("B", ftBoolean);
  defs.Add("S", ftString, 20);
  defs.Add("D", ftDate);
  defs.Add("T", ftTime);
  defs.Add("DT", ftDateTime);
  table->Open();
  table->Append();
  auto* i = table->FieldByName("I");
  auto* f = table->FieldByName("F");
  auto* b = table->FieldByName("B");
  auto* s = table->FieldByName("S");
  auto* d = table->FieldByName("D");
  auto* t = table->FieldByName("T");
  auto* dt = table->FieldByName("DT");

  // Floats into integer fields round ties to even.
  i->SetAsFloat(2.5);
  // 2.5 ties to the even neighbour 2, and -3.5 to -4.
  EXPECT_EQ(i->GetAsInteger(), 2);
  i->SetAsFloat(-3.5);
  EXPECT_EQ(i->GetAsInteger(), -4);
  // 1e300 is out of the integer range and raises a range error (EDatabaseError), while non-numeric
  // text such as "12x" raises EConvertError.
  EXPECT_THROW(i->SetAsFloat(1e300), EDatabaseError);
  EXPECT_THROW(i->SetAsString("12x"), EConvertError);
  i->SetAsBoolean(true);
  EXPECT_EQ(i->GetAsInteger(), 1);
  EXPECT_TRUE(i->GetAsBoolean());

  f->SetAsInteger(3);
  EXPECT_DOUBLE_EQ(f->GetAsFloat(), 3.0);
  f->SetAsFloat(2.5);
  // A float field read as an integer rounds ties to even as well, so 2.5 reads as 2.
  EXPECT_EQ(f->GetAsInteger(), 2);
  EXPECT_EQ(f->GetAsString(), "2.5");
  EXPECT_THROW(f->SetAsString("abc"), EConvertError);

  // Any nonzero integer stores true, and reading it back gives 1, not 5.
  b->SetAsInteger(5);
  EXPECT_TRUE(b->GetAsBoolean());
  EXPECT_EQ(b->GetAsInteger(), 1);
  EXPECT_THROW(b->SetAsString("maybe"), EConvertError);
  // A boolean field refuses to be read as a float at all.
  EXPECT_THROW(b->GetAsFloat(), EDatabaseError);

  // A string field takes the text form of any value: "-42", "True" for booleans, and an ISO date
  // for a date-time under the fixture's settings.
  s->SetAsInteger(-42);
  EXPECT_EQ(s->GetAsString(), "-42");
  EXPECT_EQ(s->GetAsInteger(), -42);
  s->SetAsBoolean(true);
  EXPECT_EQ(s->GetAsString(), "True");
  EXPECT_TRUE(s->GetAsBoolean());
  s->SetAsDateTime(EncodeDate(2024, 1, 31));
  EXPECT_EQ(s->GetAsString(), "2024-01-31");
  EXPECT_DOUBLE_EQ(s->GetAsDateTime(), EncodeDate(2024, 1, 31));
  // Any text is accepted on write; the conversion fails only when it is read as a number.
  s->SetAsString("not a number");
  EXPECT_THROW(s->GetAsInteger(), EConvertError);

  // A date field keeps the day, a time field the time of day, a date-time field both.
  const TDateTime when = EncodeDate(2024, 1, 31) + EncodeTime(18, 0, 0, 0);
  d->SetAsDateTime(when);
  t->SetAsDateTime(when);
  dt->SetAsDateTime(when);
  // The date field drops the 18:00 part and the time field keeps only its 0.75 fraction of a day.
  EXPECT_DOUBLE_EQ(d->GetAsDateTime(), EncodeDate(2024, 1, 31));
  EXPECT_DOUBLE_EQ(t->GetAsDateTime(), 0.75);
  EXPECT_DOUBLE_EQ(dt->GetAsDateTime(), when);
  EXPECT_EQ(t->GetAsString(), "18:00:00");
  // A date field refuses integer reads and boolean writes, an impossible day such as 30 February
  // fails conversion, and a NaN date-time is refused.
  EXPECT_THROW(d->GetAsInteger(), EDatabaseError);
  EXPECT_THROW(d->SetAsBoolean(true), EDatabaseError);
  EXPECT_THROW(d->SetAsString("2024-02-30"), EConvertError);
  EXPECT_THROW(dt->SetAsFloat(std::numeric_limits<double>::quiet_NaN()), EDatabaseError);
}

TEST_F(DbTest, ByteFieldsKeepBytesAndRefuseNumbers) {
  auto table = OneField(ftBlob);
  TField* f = table->FieldByName("F");
  // The explicit length keeps the embedded zero byte; the string holds 0x00, 0x01, 0xFF and 'z'.
  const std::string bytes("\x00\x01\xFFz", 4);
  f->SetAsString(bytes);
  EXPECT_EQ(f->GetAsString(), bytes);
  EXPECT_EQ(static_cast<TBlobField*>(f)->GetBlobSize(), 4);
  EXPECT_THROW(f->GetAsInteger(), EDatabaseError);
  EXPECT_THROW(f->SetAsFloat(1), EDatabaseError);
  EXPECT_THROW(f->GetAsBoolean(), EDatabaseError);
}

// ---- Null ----

TEST_F(DbTest, NewRecordIsNullAndNullReadsAsTheEmptyValue) {
  auto table = std::make_unique<TQomCustomMemTable>(nullptr);
  const TFieldType types[] = {ftString, ftInteger, ftLargeint, ftBoolean, ftFloat,
                              ftDate,   ftTime,    ftDateTime, ftMemo,    ftBlob};
  // Size 10 is passed to every type; each name is the type's own name, which the lookups below
  // use.
  for (TFieldType type : types) table->GetFieldDefs().Add(std::string(FieldTypeName(type)), type, 10);
  table->Open();
  table->Append();
  // Posting an untouched appended record keeps every field null; null then reads as the empty
  // string, 0, false, 0.0, or a blob of size 0.
  table->Post();
  for (int i = 0; i < table->GetFieldCount(); ++i) {
    TField* f = table->GetFields()[i];
    SCOPED_TRACE(f->GetFieldName());
    EXPECT_TRUE(f->IsNull());
    EXPECT_EQ(f->GetAsString(), "");
  }
  EXPECT_EQ(table->FieldByName("ftInteger")->GetAsInteger(), 0);
  EXPECT_EQ(table->FieldByName("ftLargeint")->GetAsLargeInt(), 0);
  EXPECT_FALSE(table->FieldByName("ftBoolean")->GetAsBoolean());
  EXPECT_EQ(table->FieldByName("ftFloat")->GetAsFloat(), 0.0);
  EXPECT_EQ(table->FieldByName("ftDate")->GetAsDateTime(), 0.0);
  EXPECT_EQ(static_cast<TBlobField*>(table->FieldByName("ftBlob"))->GetBlobSize(), 0);
}

TEST_F(DbTest, EmptyTextIsAValueForTextFieldsAndNullForOthers) {
  auto table = std::make_unique<TQomCustomMemTable>(nullptr);
  table->GetFieldDefs().Add("S", ftString, 10);
  table->GetFieldDefs().Add("I", ftInteger);
  table->GetFieldDefs().Add("D", ftDate);
  table->Open();
  table->Append();
  table->FieldByName("I")->SetAsInteger(5);
  table->FieldByName("D")->SetAsDateTime(1);
  table->FieldByName("S")->SetAsString("");
  table->FieldByName("I")->SetAsString("");
  table->FieldByName("D")->SetAsString("");
  table->Post();
  EXPECT_FALSE(table->FieldByName("S")->IsNull());
  EXPECT_TRUE(table->FieldByName("I")->IsNull());
  EXPECT_TRUE(table->FieldByName("D")->IsNull());

  table->Edit();
  // Clear, unlike writing empty text, makes a string field null.
  table->FieldByName("S")->Clear();
  table->Post();
  EXPECT_TRUE(table->FieldByName("S")->IsNull());
}

// ---- Cursor ----

TEST_F(DbTest, EmptyTableIsAtBofAndEof) {
  // With no records, Bof and Eof are both true, RecNo is 0, and MoveBy moves 0; Next, Prior and
  // Last do nothing, while Edit, Delete and SetRecNo throw.
  auto table = Names({});
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_TRUE(table->GetBof());
  EXPECT_TRUE(table->GetEof());
  EXPECT_EQ(table->GetRecNo(), 0);
  EXPECT_EQ(table->MoveBy(3), 0);
  table->Next();
  table->Prior();
  table->Last();
  EXPECT_TRUE(table->GetBof());
  EXPECT_TRUE(table->GetEof());
  EXPECT_TRUE(table->FieldByName("NAME")->IsNull());
  EXPECT_THROW(table->Edit(), EDatabaseError);
  EXPECT_THROW(table->Delete(), EDatabaseError);
  EXPECT_THROW(table->SetRecNo(1), EDatabaseError);
}

TEST_F(DbTest, CursorMovesAndStopsAtTheEnds) {
  auto table = Names({"A", "B", "C"});
  auto name = [&] { return table->FieldByName("NAME")->GetAsString(); };
  EXPECT_EQ(table->GetRecordCount(), 3);
  EXPECT_TRUE(table->GetBof());
  EXPECT_FALSE(table->GetEof());
  EXPECT_EQ(name(), "A");
  EXPECT_EQ(table->GetRecNo(), 1);

  table->Next();
  EXPECT_FALSE(table->GetBof());
  EXPECT_EQ(name(), "B");
  table->Next();
  EXPECT_EQ(name(), "C");
  EXPECT_FALSE(table->GetEof()) << "reaching the last record is not the end";
  table->Next();
  EXPECT_TRUE(table->GetEof());
  EXPECT_EQ(name(), "C");

  table->First();
  // MoveBy returns the number of records actually moved: from record 1 of 3 a move by 10 goes 2
  // and sets Eof.
  EXPECT_EQ(table->MoveBy(10), 2);
  EXPECT_TRUE(table->GetEof());
  EXPECT_EQ(name(), "C");
  // From the end, -1 goes back to B; then -10 can only go 1 more, to A, and sets Bof.
  EXPECT_EQ(table->MoveBy(-1), -1);
  EXPECT_FALSE(table->GetEof());
  EXPECT_EQ(table->MoveBy(-10), -1);
  EXPECT_TRUE(table->GetBof());
  EXPECT_EQ(name(), "A");
  // INT32_MIN and INT32_MAX are clamped without overflow, moving 0 and 2 records; MoveBy(0) leaves
  // the Eof flag set by the move before it.
  EXPECT_EQ(table->MoveBy(INT32_MIN), 0);
  EXPECT_EQ(table->MoveBy(INT32_MAX), 2);
  EXPECT_EQ(table->MoveBy(0), 0);
  EXPECT_TRUE(table->GetEof());

  // Last sets Eof even though the cursor sits on a record, and RecNo is the record count.
  table->Last();
  EXPECT_TRUE(table->GetEof());
  EXPECT_FALSE(table->GetBof());
  EXPECT_EQ(table->GetRecNo(), 3);
  table->Prior();
  EXPECT_FALSE(table->GetEof());
  EXPECT_EQ(name(), "B");
  table->SetRecNo(1);
  EXPECT_EQ(name(), "A");
  // There are only 3 records, so record 4 is refused.
  EXPECT_THROW(table->SetRecNo(4), EDatabaseError);
}

TEST_F(DbTest, SkippingRecordsFromTheFirstVisitsTheRest) {
  // The reading pattern of a table export: First, MoveBy(start), then Next until Eof.
  auto table = Names({"A", "B", "C"});
  // From A, MoveBy(2) lands on C without setting Eof, so C is still read; MoveBy(3) or more tries
  // to pass the end, sets Eof, and nothing is read.
  const std::pair<int, std::string> cases[] = {{0, "ABC"}, {1, "BC"}, {2, "C"}, {3, ""}, {100, ""}};
  for (const auto& [start, expected] : cases) {
    table->First();
    table->MoveBy(start);
    std::string seen;
    while (!table->GetEof()) {
      seen += table->FieldByName("NAME")->GetAsString();
      table->Next();
    }
    EXPECT_EQ(seen, expected) << "start " << start;
  }
}

TEST_F(DbTest, ClosedTableRefusesTheCursorAndDropsItsRecords) {
  auto table = Names({"A", "B"});
  // Close drops both the records and the fields; reopening with SetActive rebuilds the 2 fields
  // from the definitions, but the records are gone.
  table->Close();
  EXPECT_FALSE(table->GetActive());
  EXPECT_EQ(table->GetRecordCount(), 0);
  EXPECT_EQ(table->GetFieldCount(), 0);
  EXPECT_THROW(table->First(), EDatabaseError);
  EXPECT_THROW(table->Next(), EDatabaseError);
  EXPECT_THROW(table->Append(), EDatabaseError);
  table->SetActive(true);
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_EQ(table->GetFieldCount(), 2);
}

// ---- Editing ----

TEST_F(DbTest, WritingOutsideEditModeIsRefused) {
  // In browse state a field write throws with this message, and so does a Post.
  auto table = Names({"A"});
  try {
    table->FieldByName("NAME")->SetAsString("X");
    FAIL() << "written";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Dataset is not in edit mode.");
  }
  EXPECT_THROW(table->Post(), EDatabaseError);
  table->Edit();
  // A read-only field refuses writes even in edit state; Cancel then leaves ID at 1.
  table->FieldByName("ID")->SetReadOnly(true);
  EXPECT_THROW(table->FieldByName("ID")->SetAsInteger(9), EDatabaseError);
  table->Cancel();
  EXPECT_EQ(table->FieldByName("ID")->GetAsInteger(), 1);
}

TEST_F(DbTest, InsertEditCancelAndPostKeepTheCursorOnTheRightRecord) {
  auto table = Names({"A", "C"});
  auto names = [&] {
    std::string s;
    for (table->First(); !table->GetEof(); table->Next()) s += table->FieldByName("NAME")->GetAsString();
    return s;
  };
  // The cursor moves to C, record 2; Insert places the new record before the current one, so B
  // becomes record 2 and the order is ABC.
  table->Next();
  table->Insert();
  EXPECT_EQ(table->GetState(), dsInsert);
  EXPECT_TRUE(table->FieldByName("NAME")->IsNull());
  table->FieldByName("NAME")->SetAsString("B");
  table->Post();
  EXPECT_EQ(table->GetState(), dsBrowse);
  EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "B");
  EXPECT_EQ(table->GetRecNo(), 2);
  EXPECT_EQ(names(), "ABC");

  table->First();
  table->Append();
  table->FieldByName("NAME")->SetAsString("Z");
  // Cancelling an append drops the new record and returns the cursor to A, the record it was on
  // before; the count stays 3.
  table->Cancel();
  EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "A");
  EXPECT_EQ(table->GetRecordCount(), 3);

  table->Edit();
  table->FieldByName("NAME")->SetAsString("a");
  EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "a");
  // Modified turns true after a write in edit state; Cancel undoes the write.
  EXPECT_TRUE(table->GetModified());
  table->Cancel();
  EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "A");

  // Moving on posts a modified record and drops an unmodified new one.
  table->Edit();
  table->FieldByName("NAME")->SetAsString("a");
  // The move posts "a", leaving browse state.
  table->Next();
  EXPECT_EQ(table->GetState(), dsBrowse);
  table->Append();
  // The appended record had no writes, so moving away drops it and the count stays 3.
  table->First();
  EXPECT_EQ(table->GetRecordCount(), 3);
  EXPECT_EQ(names(), "aBC");
}

TEST_F(DbTest, DeleteMovesToTheFollowingRecordOrToTheEnd) {
  auto table = Names({"A", "B", "C"});
  table->Next();
  // Deleting B moves to the following record, C; deleting C, now the last record, moves to the new
  // last record A and sets Eof.
  table->Delete();
  EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "C");
  EXPECT_FALSE(table->GetEof());
  table->Delete();
  EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "A");
  EXPECT_TRUE(table->GetEof());
  table->Append();
  // Only the insert is undone; the record A stays, so the count is 1.
  table->Delete();  // a record being inserted is only dropped
  EXPECT_EQ(table->GetRecordCount(), 1);

  auto full = Names({"A", "B", "C", "D"});
  full->First();
  int deletes = 0;
  // Deleting from the first record until the table is empty takes one delete per record and ends
  // with both Bof and Eof true.
  while (!full->IsEmpty()) {
    full->Delete();
    ++deletes;
  }
  EXPECT_EQ(deletes, 4);
  EXPECT_TRUE(full->GetBof());
  EXPECT_TRUE(full->GetEof());
}

// ---- Blob streams ----

TEST_F(DbTest, ReadStreamIsACopyPositionedAtTheStart) {
  auto table = OneField(ftBlob);
  TField* f = table->FieldByName("F");
  f->SetAsString(std::string("\x01\x00\x02", 3));
  table->Post();
  // A bmRead stream is a copy of the value, positioned at 0, so writing to it leaves the field
  // unchanged.
  auto stream = table->CreateBlobStream(f, bmRead);
  EXPECT_EQ(stream->GetPosition(), 0);
  EXPECT_EQ(stream->GetSize(), 3);
  stream->Write("xyz", 3);  // changes the copy only
  EXPECT_EQ(f->GetAsString(), std::string("\x01\x00\x02", 3));
  stream->SetPosition(0);
  EXPECT_EQ(Bytes(*stream), "xyz");

  auto empty = OneField(ftMemo);
  // A memo field with no value gives an empty read stream rather than an error.
  auto nothing = empty->CreateBlobStream(empty->FieldByName("F"), bmRead);
  EXPECT_EQ(nothing->GetSize(), 0);
}

TEST_F(DbTest, WriteStreamStoresWhenFreedOrAtPost) {
  auto table = OneField(ftMemo);
  TField* f = table->FieldByName("F");
  {
    // A bmWrite stream buffers its writes and stores them in the field only when it is freed at
    // the end of this scope.
    auto stream = table->CreateBlobStream(f, bmWrite);
    stream->WriteBuffer("hello", 5);
    EXPECT_TRUE(f->IsNull()) << "stored only when the stream is done";
  }
  EXPECT_EQ(f->GetAsString(), "hello");
  table->Post();

  table->Edit();
  // bmReadWrite starts with the current value, so seeking to the end appends; Post stores the
  // pending bytes and detaches the stream, so freeing it later writes nothing.
  auto append = table->CreateBlobStream(f, bmReadWrite);
  append->Seek(0, soEnd);
  append->WriteBuffer(" world", 6);
  table->Post();  // before the stream is freed
  EXPECT_EQ(f->GetAsString(), "hello world");
  append.reset();  // detached: no write after the post
  EXPECT_EQ(f->GetAsString(), "hello world");

  table->Edit();
  // bmWrite starts empty, so freeing it with no writes stores an empty value, which is not null.
  auto cleared = table->CreateBlobStream(f, bmWrite);
  cleared.reset();
  table->Post();
  EXPECT_EQ(f->GetAsString(), "") << "bmWrite starts empty";
  EXPECT_FALSE(f->IsNull());
}

TEST_F(DbTest, CancelAndCloseDropWhatAWriteStreamHeld) {
  auto table = OneField(ftBlob);
  TField* f = table->FieldByName("F");
  f->SetAsString("keep");
  table->Post();
  table->Edit();
  auto stream = table->CreateBlobStream(f, bmWrite);
  stream->WriteBuffer("lost", 4);
  // Cancel throws away the stream's pending bytes, so freeing the stream afterwards must not store
  // "lost".
  table->Cancel();
  stream.reset();
  EXPECT_EQ(f->GetAsString(), "keep");

  table->Edit();
  auto outliving = table->CreateBlobStream(f, bmWrite);
  outliving->WriteBuffer("gone", 4);
  // Close destroys the fields while the stream still exists; freeing it afterwards must not write
  // to them.
  table->Close();
  outliving.reset();  // the fields are gone; freeing must not touch them
  EXPECT_FALSE(table->GetActive());

  auto another = OneField(ftBlob);
  auto orphan = another->CreateBlobStream(another->FieldByName("F"), bmWrite);
  // The whole table is destroyed first; the test expects writing to the orphaned stream not to
  // fail.
  another.reset();
  orphan->WriteBuffer("x", 1);
}

TEST_F(DbTest, BlobStreamsNeedAByteFieldAndEditModeForWriting) {
  auto table = std::make_unique<TQomCustomMemTable>(nullptr);
  table->GetFieldDefs().Add("I", ftInteger);
  table->GetFieldDefs().Add("B", ftBytes, 4);
  table->Open();
  // An integer field gets no blob stream at all; a bytes field gets a bmWrite stream only in edit
  // or insert state.
  EXPECT_THROW(table->CreateBlobStream(table->FieldByName("I"), bmRead), EDatabaseError);
  EXPECT_THROW(table->CreateBlobStream(table->FieldByName("B"), bmWrite), EDatabaseError);
  table->Append();
  {
    auto stream = table->CreateBlobStream(table->FieldByName("B"), bmWrite);
    stream->WriteBuffer("\xDE\xAD\xBE\xEF", 4);
  }
  table->Post();
  auto read = table->CreateBlobStream(table->FieldByName("B"), bmRead);
  EXPECT_EQ(Bytes(*read), "\xDE\xAD\xBE\xEF");

  auto other = OneField(ftBlob);
  // A field that belongs to another table is refused.
  EXPECT_THROW(table->CreateBlobStream(other->FieldByName("F"), bmRead), EDatabaseError);
}

TEST_F(DbTest, BlobFieldLoadsAndSavesWholeStreams) {
  auto table = OneField(ftGraphic);
  auto* f = static_cast<TBlobField*>(table->FieldByName("F"));
  TMemoryStream source;
  source.WriteBuffer("abcdef", 6);  // positioned at the end: loading starts at 0 anyway
  f->LoadFromStream(&source);
  table->Post();
  EXPECT_EQ(f->GetBlobSize(), 6);
  TMemoryStream target;
  target.WriteBuffer(">", 1);
  // SaveToStream writes at the target's current position, after the ">" already there, without
  // rewinding or truncating, which gives ">abcdef".
  f->SaveToStream(&target);
  target.SetPosition(0);
  EXPECT_EQ(Bytes(target), ">abcdef");
}

}  // namespace
