// The database table: data file names, file mode (round trip of every field type, missing file, atomic
// write, filter), the source-data mode, the HTTP GET and POST modes, and network loads through a scripted
// connection (request contents, retries, failures).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CapturedMessages.h"
#include "Controls.h"
#include "DCM_Dataset.h"
#include "DCM_Stream.h"
#include "DCM_ValueText.h"
#include "FileSizeLimit.h"
#include "TablesTestSupport.h"
#include "TempFolder.h"
#include "VemDBTable.h"
#include "VemSQLData.h"

using namespace tables_test;

namespace {

// The request group used by the server requests in this file, as in the editing tests.
constexpr uint16_t kRequest = 0x2809;

// A table in file mode over Folder with the patient definition.
std::unique_ptr<TVemDBTable> FileTable(const TempFolder& Folder) {
  // The table reads and writes its data file in Folder, with the definition from the shared
  // patient text.
  auto table = std::make_unique<TVemDBTable>(nullptr);
  table->SetTableLoadMode(vemLoadFromFile);
  table->SetDataFileDirectory(Folder.Path().string());
  table->SetObjectTaskSQL(Lines(kPatientDefinition));
  return table;
}

// Appends and posts one record. The record stays in memory until ApplyUpdates writes the file.
void AddPatient(TVemDBTable& Table, int Id, const std::string& Name) {
  Table.Append();
  Table.FieldByName("ID")->SetAsInteger(Id);
  Table.FieldByName("NAME")->SetAsString(Name);
  Table.Post();
}

TEST(DBTableFiles, DataFileNameFromTheDefinition) {
  struct Case {
    std::string folder, expected;
  };
  // The file name is the folder, one slash, the object name and ".DDB". A trailing slash is not
  // doubled, and an empty folder gives the bare name.
  for (const Case& c : {Case{"/x/Data", "/x/Data/PATIENT.DDB"}, Case{"/x/Data/", "/x/Data/PATIENT.DDB"},
                        Case{"", "PATIENT.DDB"}}) {
    TVemDBTable table(nullptr);
    table.SetDataFileDirectory(c.folder);
    EXPECT_EQ(table.GetDataFileName(Lines(kPatientDefinition)), c.expected) << c.folder;
    // Reading the definition also sets the object name from its table.
    EXPECT_EQ(table.GetObjectName(), "PATIENT");
  }
  TVemDBTable table(nullptr);
  // An empty definition gives no file name and no request, without raising.
  EXPECT_EQ(table.GetDataFileName(TStringList()), "");
  EXPECT_EQ(table.BuildDefinitionRequest(TStringList()), nullptr);
  // A definition the parser refuses raises, and the message carries the parser's "*** Errors ***"
  // report.
  EXPECT_NE(
      ExceptionText([&] { table.GetDataFileName(Lines("TABLEGROUP G{ TABLE")); }).find("*** Errors ***"),
      std::string::npos);
}

TEST(DBTableFiles, DefinitionRequestAndParsing) {
  TVemDBTable table(nullptr);
  table.SetDataFileDirectory("/d");
  std::unique_ptr<TDicomAttributes> list = table.BuildDefinitionRequest(Lines(kPatientDefinition));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(table.GetDataFileName(), "/d/PATIENT.DDB");
  // Element 0x1004 is set to 1 in a definition request, and 0x0016 carries the trimmed definition
  // text.
  EXPECT_EQ(list->GetInteger(kRequest, 0x1004), 1);
  EXPECT_EQ(Text(*list, kRequest, 0x0016), Trim33(Lines(kPatientDefinition).GetText()));
  TDicomAttribute* defines = list->Find(TableGroup, DatasetFieldDefinesElement);
  ASSERT_NE(defines, nullptr);
  // One item per defined field, in definition order. The patient definition has nine.
  ASSERT_EQ(defines->GetCount(), 9);
  TDicomAttributes& id = *defines->GetItem(0);
  EXPECT_EQ(Text(id, TableGroup, DatasetFieldNameElement), "ID");
  EXPECT_EQ(id.GetInteger(TableGroup, DatasetFieldDataTypeElement), 2);
  // Only NOT NULL fields carry the required element. NAME has none, and its text size 40 comes
  // from VARCHAR( 40 ).
  EXPECT_EQ(id.GetInteger(TableGroup, DatasetFieldReqireElement), 1);
  TDicomAttributes& name = *defines->GetItem(1);
  EXPECT_EQ(name.GetInteger(TableGroup, DatasetFieldDataTypeElement), 1);
  EXPECT_EQ(name.GetInteger(TableGroup, DatasetFieldDataSizeElement), 40);
  EXPECT_EQ(name.Find(TableGroup, DatasetFieldReqireElement), nullptr);
  // The all-data element is present but holds no rows.
  ASSERT_NE(list->Find(TableGroup, DatasetAllDataElement), nullptr);
  EXPECT_EQ(list->Find(TableGroup, DatasetAllDataElement)->GetCount(), 0);

  // ParseDefinition picks the table named ObjectName.
  EXPECT_TRUE(table.ParseDefinition(kPatientDefinition));
  ASSERT_NE(table.GetTableDefinition(), nullptr);
  EXPECT_EQ(table.GetTableDefinition()->DBName, "PATIENT");
  table.SetObjectName("OTHER");
  EXPECT_EQ(table.GetTableDefinition(), nullptr);
  // A definition with no table of that name still parses and answers true, but leaves the table
  // definition null.
  EXPECT_TRUE(table.ParseDefinition(kPatientDefinition));
  EXPECT_EQ(table.GetTableDefinition(), nullptr);
  EXPECT_NE(ExceptionText([&] { table.ParseDefinition("TABLEGROUP {"); }).find("*** Errors ***"),
            std::string::npos);
}

TEST(DBTableFiles, MissingFileOpensAnEmptyTableWithTheDefinitionsFields) {
  TempFolder folder;
  auto table = FileTable(folder);
  table->Open();
  // The file name is set although no file exists yet. The fields come from the definition alone.
  EXPECT_EQ(table->GetDataFileName(), folder / "PATIENT.DDB");
  EXPECT_EQ(table->GetRecordCount(), 0);
  struct Expected {
    const char* name;
    TFieldType type;
    int size;
    bool required;
  };
  const Expected fields[] = {
      {"ID", ftInteger, 0, true},      {"NAME", ftString, 40, false}, {"FLAG", ftBoolean, 0, false},
      {"AMOUNT", ftFloat, 0, false},   {"BORN", ftDate, 0, false},    {"SEEN", ftTime, 0, false},
      {"STAMP", ftDateTime, 0, false}, {"PIC", ftBlob, 0, false},     {"NOTE", ftMemo, 0, false}};
  ASSERT_EQ(table->GetFieldCount(), 9);
  for (int i = 0; i < 9; ++i) {
    TField* field = table->GetFields().GetField(i);
    EXPECT_EQ(field->GetFieldName(), fields[i].name);
    EXPECT_EQ(field->GetDataType(), fields[i].type) << fields[i].name;
    EXPECT_EQ(field->GetSize(), fields[i].size) << fields[i].name;
    EXPECT_EQ(field->GetRequired(), fields[i].required) << fields[i].name;
  }
  ASSERT_NE(table->GetTableDefinition(), nullptr);
  EXPECT_EQ(table->GetTableDBName(), "PATIENT");
  EXPECT_EQ(table->GetDatabase(), "PACS");
  EXPECT_EQ(table->GetPrimaryKeyFields().GetCount(), 1);

  // Opening without a file creates none. Only ApplyUpdates writes it.
  EXPECT_FALSE(std::filesystem::exists(folder / "PATIENT.DDB"));
  EXPECT_FALSE(table->ApplyUpdates());  // only a server commit answers true
  EXPECT_TRUE(std::filesystem::exists(folder / "PATIENT.DDB"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder.Path()))
    names.push_back(e.path().filename());
  // The write leaves only PATIENT.DDB in the folder.
  EXPECT_EQ(names, std::vector<std::string>{"PATIENT.DDB"}) << "no temporary file is left beside it";
}

TEST(DBTableFiles, EveryFieldTypeSurvivesTheDataFileInOrder) {
  TempFolder folder;
  // Four bytes that include a zero and 0xFF, to check the blob bytes come back exactly.
  const std::string blob("\x00\x01\xFF\x7F", 4);
  {
    auto table = FileTable(folder);
    table->Open();
    AddPatient(*table, 7, "O'Brien");
    table->FieldByName("ID");
    table->Edit();
    table->FieldByName("FLAG")->SetAsBoolean(true);
    table->FieldByName("AMOUNT")->SetAsFloat(-12.5);
    table->FieldByName("BORN")->SetAsDateTime(EncodeDate(1970, 1, 2));
    table->FieldByName("SEEN")->SetAsDateTime(EncodeTime(13, 14, 15, 0));
    table->FieldByName("STAMP")->SetAsDateTime(EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 58, 0));
    {
      // The stream's scope ends before Post, so its bytes are in the field by then.
      auto stream = table->CreateBlobStream(table->FieldByName("PIC"), bmWrite);
      stream->Write(blob.data(), static_cast<int64_t>(blob.size()));
    }
    table->FieldByName("NOTE")->SetAsString("line 1\r\nline 2");
    table->Post();
    AddPatient(*table, 3, "second");
    AddPatient(*table, 5, "third");
    table->ApplyUpdates();
  }
  auto table = FileTable(folder);
  table->Open();
  ASSERT_EQ(table->GetRecordCount(), 3);
  std::vector<int> ids;
  for (table->First(); !table->GetEof(); table->Next())
    ids.push_back(table->FieldByName("ID")->GetAsInteger());
  // Rows come back in the order they were appended, 7, 3, 5, not sorted by the ID key.
  EXPECT_EQ(ids, (std::vector<int>{7, 3, 5}));
  table->First();
  EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "O'Brien");
  EXPECT_TRUE(table->FieldByName("FLAG")->GetAsBoolean());
  EXPECT_EQ(table->FieldByName("AMOUNT")->GetAsFloat(), -12.5);
  EXPECT_EQ(table->FieldByName("BORN")->GetAsDateTime(), EncodeDate(1970, 1, 2));
  // Times and date-times are compared within a tolerance because they are fractions of a day held
  // as doubles.
  EXPECT_NEAR(table->FieldByName("SEEN")->GetAsDateTime(), EncodeTime(13, 14, 15, 0), 1e-9);
  EXPECT_NEAR(table->FieldByName("STAMP")->GetAsDateTime(),
              EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 58, 0), 1e-8);
  EXPECT_EQ(table->FieldByName("NOTE")->GetAsString(), "line 1\r\nline 2");
  auto stream = table->CreateBlobStream(table->FieldByName("PIC"), bmRead);
  std::string bytes(static_cast<size_t>(stream->GetSize()), '\0');
  stream->Read(bytes.data(), stream->GetSize());
  EXPECT_EQ(bytes, blob);
  table->Next();
  // The second record never set FLAG and reads false.
  EXPECT_FALSE(table->FieldByName("FLAG")->GetAsBoolean());
  // The loaded rows are the starting point: nothing to write back yet.
  EXPECT_EQ(table->GetUpdateStatus(), usUnmodified);
}

TEST(DBTableFiles, WritingKeepsTheFilterAndWritesFilteredOutRows) {
  TempFolder folder;
  for (const bool filtered : {false, true}) {
    SCOPED_TRACE(filtered);
    // Each pass starts from a missing file, so the file holds only that pass's two rows.
    std::filesystem::remove(folder / "PATIENT.DDB");
    auto table = FileTable(folder);
    table->Open();
    AddPatient(*table, 1, "a");
    AddPatient(*table, 2, "b");
    table->SetFilter("NAME = 'b'");
    table->SetFiltered(filtered);
    table->ApplyUpdates();
    // Writing leaves the filter on or off as it was, and the filtered view still shows only "b".
    EXPECT_EQ(table->GetFiltered(), filtered);
    EXPECT_EQ(table->GetRecordCount(), filtered ? 1 : 2);
    auto again = FileTable(folder);
    again->Open();
    // The filtered-out row "a" is written too, so a fresh table reads both rows.
    EXPECT_EQ(again->GetRecordCount(), 2);
  }
}

// Reads the whole file as bytes so the old and new contents can be compared exactly.
std::string ReadAll(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(DBTableFiles, AFailedWriteLeavesTheOldFile) {
  TempFolder folder;
  auto table = FileTable(folder);
  table->Open();
  AddPatient(*table, 1, "a");
  table->ApplyUpdates();
  const auto before = std::filesystem::file_size(folder / "PATIENT.DDB");
  const std::string old = ReadAll(folder / "PATIENT.DDB");
  AddPatient(*table, 2, "b");
  {
    // The new file cannot grow past the old one's size: the write fails part way.
    TFileSizeLimit limit(before);
    EXPECT_THROW(table->ApplyUpdates(), std::exception);
  }
  // The old file is left byte for byte, and the partial new file is removed.
  EXPECT_EQ(ReadAll(folder / "PATIENT.DDB"), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1)
      << "the partial file is removed";
  EXPECT_TRUE(table->GetActive());
  // The table stays open with both records, so the next write succeeds and the file grows.
  table->ApplyUpdates();
  EXPECT_GT(std::filesystem::file_size(folder / "PATIENT.DDB"), before);
}

TEST(DBTableFiles, BrokenDataFileIsReportedAndTheTableStaysClosed) {
  TempFolder folder;
  // Eight bytes that do not read as a data file.
  folder.Write("PATIENT.DDB", std::string("\x13\x28\x10\x01\xFF\xFF\xFF\x7F", 8));
  auto table = FileTable(folder);
  EXPECT_THROW(table->Open(), std::exception);
  // A failed read raises and leaves the table closed.
  EXPECT_FALSE(table->GetActive());
}

// The source-data mode is for descendants, which hand the data set in.
class SourceTable : public TVemDBTable {
 public:
  using TVemDBTable::TVemDBTable;
  // Hands in the data set the source-data mode loads from.
  void SetSource(std::unique_ptr<TDicomAttributes> Source) { SourceData = std::move(Source); }
};

// An answer with the field definitions of Fields and rows of IntegerValue / MemoValue items.
std::unique_ptr<TDicomAttributes> RowsAnswer(const std::vector<std::pair<std::string, int>>& Fields,
                                             const std::vector<std::vector<std::string>>& Rows) {
  return ServedAnswer(Fields, Rows, 20, false);
}

TEST(DBTableSource, BooleanIsTrueOnlyForOneAndEveryOpenReadsTheSourceAgain) {
  SourceTable table(nullptr);
  table.SetTableLoadMode(vemLoadFromSourceData);
  // The object name is checked first. With a name but no source data, the load fails as an empty
  // answer does.
  EXPECT_EQ(ExceptionText([&] { table.Open(); }), "ObjectName not assign a value");
  table.SetObjectName("T");
  EXPECT_EQ(ExceptionText([&] { table.Open(); }), "Can not load data");
  table.SetSource(RowsAnswer({{"K", 2}, {"B", 3}}, {{"1", "1"}, {"2", "2"}, {"3", "0"}, {"4", "-1"}}));
  table.Open();
  std::vector<bool> flags;
  for (table.First(); !table.GetEof(); table.Next()) flags.push_back(table.FieldByName("B")->GetAsBoolean());
  // Type code 3 reads as Boolean. Only the value 1 is true; 2, 0 and -1 are all false.
  EXPECT_EQ(flags, (std::vector<bool>{true, false, false, false}));
  // Refreshing reopens from the same source data, which is read again rather than consumed, so the
  // four rows are still there.
  table.RefreshData();  // a second open of the same source data
  EXPECT_EQ(table.GetRecordCount(), 4);
  table.Close();
}

TEST(DBTableSource, RowsWithMoreValuesThanFieldsAreRefused) {
  SourceTable table(nullptr);
  table.SetTableLoadMode(vemLoadFromSourceData);
  table.SetObjectName("T");
  table.SetSource(RowsAnswer({{"K", 2}}, {{"1"}, {"2", "3"}}));
  // Rows are counted from 0, so the second row, with two values for one field, is "Record 1". The
  // open is refused and the table stays closed.
  EXPECT_EQ(ExceptionText([&] { table.Open(); }), "Record 1 holds 2 values for 1 fields");
  EXPECT_FALSE(table.GetActive());
  // Fewer values than fields leave the rest empty.
  SourceTable other(nullptr);
  other.SetTableLoadMode(vemLoadFromSourceData);
  other.SetObjectName("T");
  // The row has one value for two fields, so N is left null.
  other.SetSource(RowsAnswer({{"K", 2}, {"N", 1}}, {{"1"}}));
  other.Open();
  EXPECT_EQ(other.GetRecordCount(), 1);
  EXPECT_TRUE(other.FieldByName("N")->IsNull());
}

TEST(DBTableRefresh, ARefreshFromWithinItsOwnRefreshReturnsAtOnce) {
  TVemDBTable table(nullptr);
  table.SetTableLoadMode(vemLoadFromWado);
  table.SetObjectName("T");
  auto answer = RowsAnswer({{"K", 2}}, {{"5"}});
  int loads = 0;
  std::vector<bool> busy;
  std::vector<TCursor> cursors;
  // The first call comes from Open, the second from the refresh. Only during the refresh is the
  // table busy, and the cursor then shows the hourglass.
  table.OnHttpGet = [&](TObject*, const std::string&, TStream* Stream) {
    ++loads;
    busy.push_back(table.GetBusy());
    cursors.push_back(Screen.GetCursor());
    if (table.GetBusy()) {
      // A refresh started while one runs returns 0 at once instead of loading again.
      EXPECT_EQ(table.RefreshData(), 0);  // would wait for itself forever
    }
    WriteData(*answer, Stream, tsImplicitVRLittleEndian);
  };
  table.Open();
  const TCursor before = Screen.GetCursor();
  EXPECT_EQ(table.RefreshData(), 0);
  EXPECT_EQ(loads, 2);
  // Open does not mark the table busy. RefreshData does, and clears the mark when it ends.
  EXPECT_EQ(busy, (std::vector<bool>{false, true}));
  EXPECT_EQ(cursors.back(), crHourGlass);
  EXPECT_FALSE(table.GetBusy());
  EXPECT_EQ(Screen.GetCursor(), before);
  EXPECT_TRUE(table.GetActive());

  // A failing refresh clears Busy and the cursor too.
  table.OnHttpGet = [](TObject*, const std::string&, TStream*) { throw EDatabaseError("gone"); };
  // The handler's exception reaches the caller unchanged. Busy and the cursor are restored on the
  // way out.
  EXPECT_EQ(ExceptionText([&] { table.RefreshData(); }), "gone");
  EXPECT_FALSE(table.GetBusy());
  EXPECT_EQ(Screen.GetCursor(), before);
}

// A table whose posts can be made to fail, as an editing rule would.
class RuleTable : public SourceTable {
 public:
  using SourceTable::SourceTable;
  // When set, every post raises before the base class stores anything.
  bool FailPost = false;

 protected:
  // Stands in for a rule check that refuses the post.
  void InternalPost() override {
    if (FailPost) throw EDatabaseError("rule broken");
    SourceTable::InternalPost();
  }
};

TEST(DBTableClose, AnEditThatCannotBePostedIsReportedAndKept) {
  RuleTable table(nullptr);
  table.SetTableLoadMode(vemLoadFromSourceData);
  table.SetObjectName("T");
  table.SetSource(RowsAnswer({{"K", 2}}, {{"5"}}));
  table.Open();
  table.Edit();
  table.FieldByName("K")->SetAsInteger(6);
  table.FailPost = true;
  // Closing posts a pending edit first. If the post raises, the error passes through, the table
  // stays open in edit mode, and the new value 6 is kept.
  EXPECT_EQ(ExceptionText([&] { table.Close(); }), "rule broken");
  EXPECT_TRUE(table.GetActive());
  EXPECT_EQ(table.GetState(), dsEdit);
  EXPECT_EQ(table.FieldByName("K")->GetAsInteger(), 6);
  table.FailPost = false;
  table.Close();
  EXPECT_FALSE(table.GetActive());
  // Freed while an edit cannot be posted: the edit is dropped, nothing escapes the destructor.
  auto other = std::make_unique<RuleTable>(nullptr);
  other->SetTableLoadMode(vemLoadFromSourceData);
  other->SetObjectName("T");
  other->SetSource(RowsAnswer({{"K", 2}}, {{"5"}}));
  other->Open();
  other->Edit();
  other->FailPost = true;
  // Destroying the table while its edit cannot be posted drops the edit and raises nothing.
  other.reset();
}

TEST(DBTableSource, ExtraFieldDefinitionsFollowTheServedOnes) {
  SourceTable table(nullptr);
  table.SetTableLoadMode(vemLoadFromSourceData);
  table.SetObjectName("T");
  // Each line is name;type code;size. SHORT gives no size and is skipped. COUNT's size "x" is not
  // a number, yet it is still added as an integer. WHEN's size is dropped because a date-time has
  // none.
  table.ExtraFieldDefs.SetText("EXTRA;1;12\nSHORT;2\nCOUNT;2;x\nWHEN;7;5\n");
  table.SetSource(RowsAnswer({{"K", 2}}, {{"1"}}));
  table.Open();
  // The served K plus EXTRA, COUNT and WHEN, in that order.
  ASSERT_EQ(table.GetFieldCount(), 4);
  EXPECT_EQ(table.GetFields().GetField(1)->GetFieldName(), "EXTRA");
  EXPECT_EQ(table.GetFields().GetField(1)->GetSize(), 12);
  EXPECT_EQ(table.GetFields().GetField(2)->GetDataType(), ftInteger);
  EXPECT_EQ(table.GetFields().GetField(3)->GetDataType(), ftDateTime);
  EXPECT_EQ(table.GetFields().GetField(3)->GetSize(), 0);
  EXPECT_EQ(table.FindField("SHORT"), nullptr);
}

TEST(DBTableSource, MalformedRowValuesAreReportedAndLeaveTheTableClosed) {
  struct Case {
    int code;
    uint16_t element;
    std::string value;
    bool opens;
  };
  // Two integer texts that are not valid values make the open fail. A bad date, a blob with no
  // bytes and a text field whose text element is missing all load as one row.
  const Case cases[] = {
      {2, IntegerValueElement, "x12", false},          // not a number
      {2, IntegerValueElement, "99999999999", false},  // out of the field's range
      {5, DateValueElement, "2024-13-45", true},       // read as the element layer reads a bad date
      {8, BlobValueElement, "", true},                 // no bytes
      {1, IntegerValueElement, "5", true},             // the text field's element is missing: it stays empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto answer = RowsAnswer({{"F", c.code}}, {});
    auto row = std::make_unique<TDicomAttributes>();
    auto value = std::make_unique<TDicomAttributes>();
    // Raw texts, as a reader keeps what a file holds.
    if (!c.value.empty()) value->FindOrAdd(TableGroup, c.element)->AddValue(TDicomValue(c.value));
    // Nested as a load answer holds it: the value item inside a record element, inside the
    // all-data element.
    row->FindOrAdd(TableGroup, DatasetARecordElement)->AddValue(TDicomValue(std::move(value)));
    answer->FindOrAdd(TableGroup, DatasetAllDataElement)->AddValue(TDicomValue(std::move(row)));
    SourceTable table(nullptr);
    table.SetTableLoadMode(vemLoadFromSourceData);
    table.SetObjectName("T");
    table.SetSource(std::move(answer));
    if (c.opens) {
      table.Open();
      EXPECT_EQ(table.GetRecordCount(), 1);
    } else {
      EXPECT_THROW(table.Open(), Exception);
      EXPECT_FALSE(table.GetActive());
    }
  }
}

TEST(DBTableHttp, GetAddressIsPercentEncodedAndTheAnswerLoads) {
  TVemDBTable table(nullptr);
  table.SetTableLoadMode(vemLoadFromWado);
  table.SetDatabase("http://srv:8080/pacs");
  table.SetObjectName("PATIENT");
  table.SetWhereSQL("NAME='a b'&x=1");
  table.SetFetchCount(10);
  // GET mode needs the OnHttpGet handler; Open raises without it.
  EXPECT_EQ(ExceptionText([&] { table.Open(); }), "You must set http get event");
  std::vector<std::string> addresses;
  auto answer = RowsAnswer({{"K", 2}}, {{"5"}});
  table.OnHttpGet = [&](TObject* Sender, const std::string& Url, TStream* Stream) {
    EXPECT_EQ(Sender, &table);
    addresses.push_back(Url);
    WriteData(*answer, Stream, tsImplicitVRLittleEndian);
  };
  table.Open();
  ASSERT_EQ(addresses.size(), 1u);
  // The address is the database text, then "/TABLE?requestType=WADO", the object name, and the
  // where text percent-encoded ('=' as %3D, quote as %27, space as %20, '&' as %26), then the
  // start and fetch count.
  EXPECT_EQ(
      addresses[0],
      "http://srv:8080/pacs/TABLE?requestType=WADO&objectname=PATIENT&wheresql=NAME%3D%27a%20b%27%26x%3D1"
      "&from=0&fecthcount=10");
  EXPECT_EQ(table.GetRecordCount(), 1);
  table.Close();
  // The handler writes nothing, so the load fails, and no response object is kept.
  table.OnHttpGet = [](TObject*, const std::string&, TStream*) {};  // an empty answer
  EXPECT_EQ(ExceptionText([&] { table.Open(); }), "Can not load data");
  EXPECT_EQ(table.GetResponse(), nullptr);
}

TEST(DBTableHttp, PostSendsTheRequestToTheConnectionsAddress) {
  TVemDBTable table(nullptr);
  table.SetTableLoadMode(vemLoadFromWadoPost);
  table.SetObjectName("PATIENT");
  // POST mode needs a connection for its address, and then an OnHttpPost handler.
  EXPECT_EQ(ExceptionText([&] { table.Open(); }), "PATIENTDatabase not setted (DicomClient)");
  ScriptedConnection connection(nullptr);
  connection.SetHost("10.0.0.1");
  connection.SetPort(104);
  table.SetAppSrvClient(&connection);
  EXPECT_EQ(ExceptionText([&] { table.Open(); }), "You must set http post event");
  std::unique_ptr<TDicomAttributes> sent;
  table.OnHttpPost = [&](TObject*, const std::string& Url, TStream* Source, TStream* Response) {
    EXPECT_EQ(Url, "http://10.0.0.1:104/SQL");
    // The request stream is handed over positioned at its end, so the handler reads it from offset
    // 0.
    EXPECT_EQ(Source->GetPosition(), Source->GetSize());
    sent = std::make_unique<TDicomAttributes>();
    ReadData(*sent, 0, Source, tsImplicitVRLittleEndian);
    auto answer = RowsAnswer({{"K", 2}}, {{"5"}, {"6"}});
    // Element 0x0002 of the answer becomes the table's database link.
    answer->SetString(kRequest, 0x0002, "DB1");
    WriteData(*answer, Response, tsImplicitVRLittleEndian);
  };
  table.Open();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(Text(*sent, kRequest, 0x0001), "OBJECT");
  EXPECT_EQ(Text(*sent, kRequest, 0x0002), "PATIENT");
  EXPECT_EQ(table.GetRecordCount(), 2);
  EXPECT_EQ(table.GetDatabaseLink(), "DB1");
  table.Close();
  // The connection is declared after the table, so it is destroyed first. The table is detached
  // from it before then.
  table.SetAppSrvClient(nullptr);
}

class DBTableNetwork : public NetworkTableTest {
 protected:
  // Every case loads PATIENT through the fixture's scripted connection unless it changes these.
  void SetUp() override {
    table.SetAppSrvClient(&connection);
    table.SetObjectName("PATIENT");
  }
};

TEST_F(DBTableNetwork, ObjectRequestCarriesTheTableSettingsAndParameters) {
  table.SetWhereSQL("ID>3");
  table.SetFetchCount(50);
  table.SetFetchStart(10);
  table.SetProfileName("P1");
  table.SetObjectTaskSQL(Lines("DEF"));
  table.GetParams().CreateParam(ftString, "S")->SetAsString("x");
  table.GetParams().CreateParam(ftInteger, "I")->SetAsInteger(42);
  table.GetParams().CreateParam(ftFloat, "F")->SetAsFloat(1.5);
  table.GetParams().CreateParam(ftDate, "D")->SetAsDateTime(EncodeDate(2020, 5, 6));
  table.GetParams().CreateParam(ftMemo, "M")->SetAsString("memo");
  table.GetParams().CreateParam(ftBoolean, "B")->SetAsBoolean(true);
  // A record waiting to be sent travels in the load request as a record element, and the queue is
  // emptied once it is sent.
  table.PendingRecords.push_back(std::make_unique<TDicomAttributes>());
  table.PendingRecords.back()->SetString(TableGroup, MemoValueElement, "pending");
  connection.Answers.push_back(RowsAnswer({{"K", 2}}, {}));
  table.Open();
  ASSERT_EQ(connection.Requests.size(), 1u);
  TDicomAttributes& r = *connection.Requests[0];
  EXPECT_EQ(Text(r, kRequest, 0x0001), "OBJECT");
  EXPECT_EQ(Text(r, kRequest, 0x0002), "PATIENT");
  EXPECT_EQ(Text(r, kRequest, 0x000A), "P1");
  EXPECT_EQ(Text(r, kRequest, 0x000C), "ID>3");
  // Fetch count and fetch start go as integers, at 0x0011 and 0x0012.
  EXPECT_EQ(r.GetInteger(kRequest, 0x0011), 50);
  EXPECT_EQ(r.GetInteger(kRequest, 0x0012), 10);
  EXPECT_EQ(r.GetInteger(kRequest, 0x1005), 1);
  EXPECT_EQ(Text(r, kRequest, 0x0016), "DEF");
  ASSERT_NE(r.Find(TableGroup, DatasetARecordElement), nullptr);
  EXPECT_EQ(r.Find(TableGroup, DatasetARecordElement)->GetCount(), 1);
  EXPECT_TRUE(table.PendingRecords.empty());
  // One item per parameter, in creation order. The name is at 0x0028, the type at 0x0029, and the
  // value at an element that depends on the type.
  TDicomAttribute* params = r.Find(kRequest, 0x002B);
  ASSERT_NE(params, nullptr);
  ASSERT_EQ(params->GetCount(), 6);
  struct Expected {
    const char* name;
    int type;
    uint16_t element;
    const char* value;
  };
  // Strings and memos both use 0x0023. A Boolean parameter gets a name but no type or value.
  const Expected expected[] = {{"S", 0, 0x0023, "x"},    {"I", 1, 0x0020, "42"},
                               {"F", 2, 0x0021, "1.5"},  {"D", 3, 0x0025, "2020-05-06"},
                               {"M", 4, 0x0023, "memo"}, {"B", -1, 0, ""}};
  for (int i = 0; i < 6; ++i) {
    TDicomAttributes& item = *params->GetItem(i);
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(Text(item, kRequest, 0x0028), expected[i].name);
    if (expected[i].type < 0) {
      EXPECT_EQ(item.Find(kRequest, 0x0029), nullptr);
      continue;
    }
    EXPECT_EQ(item.GetInteger(kRequest, 0x0029), expected[i].type);
    // Only the start of each value text is compared, so the text may run on past the expected
    // value.
    EXPECT_EQ(Text(item, kRequest, expected[i].element).substr(0, std::string(expected[i].value).size()),
              expected[i].value);
  }
}

TEST_F(DBTableNetwork, ScriptAndSqlRequestsAndWhatIsMissing) {
  table.SetObjectName("");
  // Without an object name, SQL text or script name there is nothing to load.
  EXPECT_EQ(ExceptionText([&] { table.Open(); }), "ObjectName or SQL or PHPScript not assign a value");
  table.SetPHPScript("list.php");
  connection.Answers.push_back(RowsAnswer({{"K", 2}}, {}));
  table.Open();
  table.Close();
  // A script load sends PHP with the script name.
  EXPECT_EQ(Text(*connection.Requests.back(), kRequest, 0x0001), "PHP");
  EXPECT_EQ(Text(*connection.Requests.back(), kRequest, 0x0002), "list.php");

  table.SetSQL("select * from T");
  // A SQL load needs a database name. Once one is set, the load is sent as SUMIT with the SQL text
  // at 0x0003.
  EXPECT_EQ(ExceptionText([&] { table.Open(); }), "not specify database name  ");
  table.SetDatabase("PACS");
  connection.Answers.push_back(RowsAnswer({{"K", 2}}, {}));
  table.Open();
  TDicomAttributes& r = *connection.Requests.back();
  EXPECT_EQ(Text(r, kRequest, 0x0001), "SUMIT");
  EXPECT_EQ(Text(r, kRequest, 0x0002), "PACS");
  EXPECT_EQ(Text(r, kRequest, 0x0003), "select * from T");
  EXPECT_EQ(r.GetInteger(kRequest, 0x1005), 1);
}

TEST_F(DBTableNetwork, ThreeRetriesGiveAFourthRequestThenTheError) {
  // Four refusals: one for the first request and one for each retry.
  for (int i = 0; i < 4; ++i) connection.Answers.push_back(ResultAnswer(0, "busy"));
  // Each IDRETRY sends the request again. The dialog counts down the tries left, 3, 2, 1, and
  // after the fourth refusal the error is raised without another dialog.
  dialogs.Replies = {IDRETRY, IDRETRY, IDRETRY};
  EXPECT_EQ(ExceptionText([&] { table.Open(); }), "Fail to open a Query:busy");
  EXPECT_EQ(connection.Requests.size(), 4u);
  EXPECT_EQ(dialogs.Texts, (std::vector<std::string>{"Fail to open a Query:busy\r\nTry 3 times!",
                                                     "Fail to open a Query:busy\r\nTry 2 times!",
                                                     "Fail to open a Query:busy\r\nTry 1 times!"}));
  EXPECT_FALSE(table.GetActive());
}

TEST_F(DBTableNetwork, RefusalWithoutMessageOpensAndOtherAnswersStop) {
  connection.Answers.push_back(RowsAnswer({{"K", 2}}, {{"1"}}));
  // An answer whose 0x1004 is 0 but that carries no message still loads its rows.
  connection.Answers.back()->SetInteger(kRequest, 0x1004, 0);
  table.Open();
  EXPECT_EQ(table.GetRecordCount(), 1);
  table.Close();
  connection.Answers.push_back(ResultAnswer(0, "no"));
  dialogs.Replies = {IDABORT};
  // A refusal with a message, answered with Abort, ends the load after one dialog.
  EXPECT_EQ(ExceptionText([&] { table.Open(); }), "Fail to open a Query:no");
  EXPECT_EQ(dialogs.Texts.size(), 1u);
}

TEST_F(DBTableNetwork, AFailedLoadNeverReportsThePreviousAnswer) {
  connection.Answers.push_back(RowsAnswer({{"K", 2}}, {{"1"}}));
  table.Open();
  table.Close();
  ASSERT_NE(table.GetResponse(), nullptr);
  // A failing exchange is shown with ",Please retry" and the load ends as without an answer.
  connection.ThrowText = std::make_unique<std::string>("socket closed");
  EXPECT_EQ(ExceptionText([&] { table.Open(); }), "Can not load data");
  EXPECT_EQ(dialogs.Texts, std::vector<std::string>{"socket closed,Please retry"});
  // The answer from the earlier open is cleared, so it is never taken for this load's answer.
  EXPECT_EQ(table.GetResponse(), nullptr);
  connection.ThrowText.reset();
  // With no answer queued the exchange fails, and the same error follows.
  EXPECT_EQ(ExceptionText([&] { table.Open(); }), "Can not load data");  // Execute answers false
  EXPECT_EQ(table.GetResponse(), nullptr);
  EXPECT_FALSE(table.GetActive());
}

TEST_F(DBTableNetwork, WithoutTheWindowLayerBoxesAreNotifiedAndWarningsAnswerAbort) {
  WithoutWindowLayer headless;
  CapturedMessages notified;
  // The warning of a refused load is answered with Abort: no second request, the load's error.
  connection.Answers.push_back(ResultAnswer(0, "busy"));
  connection.Answers.push_back(ResultAnswer(0, "busy"));
  EXPECT_EQ(ExceptionText([&] { table.Open(); }), "Fail to open a Query:busy");
  EXPECT_EQ(connection.Requests.size(), 1u);
  // A failing exchange is shown with ",Please retry" as with the window layer.
  connection.ThrowText = std::make_unique<std::string>("down");
  // GetFile reports the failed exchange and answers nullptr.
  EXPECT_EQ(table.GetFile("x.dcm"), nullptr);
  connection.ThrowText.reset();
  // Boxes go to the captured messages instead of the dialogs, with the same texts the dialogs
  // would show.
  EXPECT_EQ(notified.Texts,
            (std::vector<std::string>{"Fail to open a Query:busy\r\nTry 3 times!", "down,Please retry"}));
  EXPECT_TRUE(dialogs.Texts.empty());
  // The hourglass is nobody's: a refresh still works.
  connection.Answers.clear();
  connection.Answers.push_back(RowsAnswer({{"K", 2}}, {{"1"}}));
  table.Open();
  EXPECT_EQ(table.GetRecordCount(), 1);
  // The failed loads left no busy mark, so the table loads again.
  EXPECT_FALSE(table.GetBusy());
}

TEST_F(DBTableNetwork, EveryServerOperationWithoutAConnectionRaisesTheSameError) {
  table.SetAppSrvClient(nullptr);
  // Every server operation raises this same text when no connection is set, and shows no dialog.
  const std::string expected = "PATIENTDatabase not setted (DicomClient)";
  TMemoryStream stream;
  TempFolder folder;
  const std::string file = folder.Write("f.bin", "abc");
  EXPECT_EQ(ExceptionText([&] { table.Open(); }), expected);
  EXPECT_EQ(ExceptionText([&] { table.ExecSQL("PACS", "delete from T"); }), expected);
  EXPECT_EQ(ExceptionText([&] { table.GenerateID("ID"); }), expected);
  EXPECT_EQ(ExceptionText([&] { table.GetFile("a.txt"); }), expected);
  EXPECT_EQ(ExceptionText([&] { table.PutFile("a.txt", file); }), expected);
  EXPECT_EQ(ExceptionText([&] { table.PutStream("a.txt", &stream); }), expected);
  EXPECT_TRUE(dialogs.Texts.empty());
}

TEST_F(DBTableNetwork, ServerCommands) {
  // EXEC: one statement; a refusal with a message is shown and raised.
  connection.Answers.push_back(ResultAnswer(1, ""));
  table.ExecSQL("PACS", "delete from T where ID=1");
  TDicomAttributes& exec = *connection.Requests.back();
  EXPECT_EQ(Text(exec, kRequest, 0x0001), "EXEC");
  EXPECT_EQ(Text(exec, kRequest, 0x0002), "PACS");
  // The statement is the first item of 0x002B, at element 0x0003.
  EXPECT_EQ(Text(*exec.Find(kRequest, 0x002B)->GetItem(0), kRequest, 0x0003), "delete from T where ID=1");
  // One end-of-request is counted per EXEC.
  EXPECT_EQ(connection.EndRequests, 1);
  connection.Answers.push_back(ResultAnswer(0, "locked"));
  // A refusal is shown with the prefix "server error when execute SQL:" and raised with the bare
  // message.
  EXPECT_EQ(ExceptionText([&] { table.ExecSQL("PACS", "x"); }), "locked");
  EXPECT_EQ(dialogs.Texts.back(), "server error when execute SQL:locked");

  // GENID
  auto id = ResultAnswer(1, "");
  // The generated number comes back at 0x0029, and the field's name goes out at 0x0010.
  id->SetInteger(kRequest, 0x0029, 77);
  connection.Answers.push_back(std::move(id));
  EXPECT_EQ(table.GenerateID("ID"), 77);
  EXPECT_EQ(Text(*connection.Requests.back(), kRequest, 0x0010), "ID");
  // With no answer queued, GenerateID answers 0 rather than raising.
  EXPECT_EQ(table.GenerateID("ID"), 0);  // no answer

  // GFILE: the answer is handed over; a failure is shown and answers nothing.
  auto file = ResultAnswer(1, "");
  file->SetString(0x0010, 0x0010, "DOE");
  connection.Answers.push_back(std::move(file));
  // The whole answer is handed over, and the file name goes out at 0x0017.
  std::unique_ptr<TDicomAttributes> got = table.GetFile("x.dcm");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(Text(*got, 0x0010, 0x0010), "DOE");
  EXPECT_EQ(Text(*connection.Requests.back(), kRequest, 0x0017), "x.dcm");
  connection.ThrowText = std::make_unique<std::string>("down");
  // A failing exchange is shown with ",Please retry" and GetFile answers nullptr.
  EXPECT_EQ(table.GetFile("x.dcm"), nullptr);
  EXPECT_EQ(dialogs.Texts.back(), "down,Please retry");
  connection.ThrowText.reset();

  // SFILE: the bytes as one value; a missing file sends nothing.
  TMemoryStream stream;
  stream.Write("abc", 3);
  connection.Answers.push_back(ResultAnswer(0, "disk full"));
  // A refusal of an upload is shown with its bare message and is not raised.
  table.PutStream("y.bin", &stream);
  EXPECT_EQ(dialogs.Texts.back(), "disk full");
  // The bytes travel as one stream value at 0x1001.
  TDicomAttribute* bytes = connection.Requests.back()->Find(kRequest, 0x1001);
  ASSERT_NE(bytes, nullptr);
  ASSERT_NE(bytes->GetStream(0), nullptr);
  // Three bytes may be padded to an even length, so the size is checked as at least 3.
  EXPECT_GE(bytes->GetStream(0)->GetSize(), 3);  // padded to an even length
  const size_t sent = connection.Requests.size();
  // A file that does not exist, or a null stream, sends no request.
  table.PutFile("y.bin", "/nonexistent/file");
  table.PutStream("y.bin", nullptr);
  EXPECT_EQ(connection.Requests.size(), sent);
}

}  // namespace
