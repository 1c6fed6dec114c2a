// Update statements: the statement and parameters made for each kind of change, the table name, the
// key condition, and the commit with its retries, through a table loaded from a scripted connection.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DCM_Stream.h"
#include "TablesTestSupport.h"
#include "ThrownMessage.h"
#include "VemDBTable.h"
#include "VemDeltaHandler.h"

using namespace tables_test;

namespace {

// Group number shared by every request and answer element these tests read or write.
constexpr uint16_t kRequest = 0x2809;

// Replaces the first occurrence of From; used to make variants of kPatientDefinition.
std::string Replace(std::string Text, const std::string& From, const std::string& To) {
  Text.replace(Text.find(From), From.size(), To);
  return Text;
}

// A load answer for the definition, with the rows (ID, NAME) given.
std::unique_ptr<TDicomAttributes> LoadAnswer(const std::string& Definition,
                                             const std::vector<std::pair<int, std::string>>& Rows,
                                             const std::string& Link = "") {
  // Builds a local table from the definition in file-load mode and appends the given rows. It then
  // packs the records, the definition and the optional link into the answer the scripted
  // connection returns when the table opens.
  TVemDBTable source(nullptr);
  source.SetTableLoadMode(vemLoadFromFile);
  source.SetDataFileDirectory("/nonexistent-kestra-folder");
  source.SetObjectTaskSQL(Lines(Definition));
  source.Open();
  for (const auto& [id, name] : Rows) {
    source.Append();
    source.FieldByName("ID")->SetAsInteger(id);
    source.FieldByName("NAME")->SetAsString(name);
    source.Post();
  }
  auto answer = std::make_unique<TDicomAttributes>();
  answer->AddTableRecords(&source, 0, 0, nullptr);
  answer->SetInteger(kRequest, 0x1004, 1);
  answer->SetString(kRequest, 0x0016, Definition);
  if (!Link.empty()) answer->SetString(kRequest, 0x0002, Link);
  return answer;
}

struct Statement {
  std::string sql;
  std::vector<std::string> params;  // "name type value"
};

// Reads the statement sequence of one request into SQL text and "name type value" strings. A
// request without the sequence gives an empty list.
std::vector<Statement> StatementsOf(TDicomAttributes& Request) {
  std::vector<Statement> out;
  TDicomAttribute* sequence = Request.Find(kRequest, 0x002B);
  if (sequence == nullptr) return out;
  for (int i = 0; i < sequence->GetCount(); ++i) {
    TDicomAttributes& item = *sequence->GetItem(i);
    Statement s{item.GetString(kRequest, 0x0003), {}};
    if (TDicomAttribute* params = item.Find(kRequest, 0x002A)) {
      for (int j = 0; j < params->GetCount(); ++j) {
        TDicomAttributes& p = *params->GetItem(j);
        const int type = p.GetInteger(kRequest, 0x0029);
        // The value element depends on the parameter type. Type 1 reads 0x0020, type 2 reads
        // 0x0021, type 3 reads 0x0025, and any other type reads 0x0023. The expected strings show
        // type 0 for text, 1 for integer, 2 for float and 4 for boolean.
        const uint16_t element = type == 1 ? 0x0020 : type == 2 ? 0x0021 : type == 3 ? 0x0025 : 0x0023;
        s.params.push_back(p.GetString(kRequest, 0x0028) + " " + std::to_string(type) + " " +
                           p.GetString(kRequest, element));
      }
    }
    out.push_back(s);
  }
  return out;
}

class DeltaTest : public NetworkTableTest {
 protected:
  // Opens PATIENT with rows 7 "O'Brien" and 9 "nine", then empties the request log, so later
  // checks see only the update traffic.
  void Load(const std::string& Definition = kPatientDefinition, const std::string& Link = "") {
    definition = Definition;
    table.SetAppSrvClient(&connection);
    table.SetObjectName("PATIENT");
    connection.Answers.push_back(LoadAnswer(Definition, {{7, "O'Brien"}, {9, "nine"}}, Link));
    table.Open();
    ASSERT_NE(table.GetTableDefinition(), nullptr);
    connection.Requests.clear();
  }
  // Applies the changes with the server answering Result / Message; answers the statements sent.
  std::vector<Statement> Apply(int Result = 1, const std::string& Message = "") {
    // Exactly one result is queued, and the statements returned are those of the first EXEC
    // request.
    connection.Answers.push_back(ResultAnswer(Result, Message));
    applied = table.ApplyUpdates();
    for (auto& request : connection.Requests)
      if (request->GetString(kRequest, 0x0001) == "EXEC") return StatementsOf(*request);
    return {};
  }
  std::string definition;
  bool applied = false;
};

// Only the changed column becomes a parameter, and the key condition carries the old key value
// inline.
TEST_F(DeltaTest, UpdateSendsChangedColumnsAsParametersAndTheOldKey) {
  Load();
  table.Edit();
  table.FieldByName("NAME")->SetAsString("Smith");
  table.Post();
  auto statements = Apply();
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0].sql, "Update PATIENT set NAME= :NAME where ID=7");
  EXPECT_EQ(statements[0].params, std::vector<std::string>{"NAME 0 Smith"});
  EXPECT_TRUE(applied);
  EXPECT_EQ(connection.EndRequests, 1);
  EXPECT_EQ(Text(*connection.Requests[0], kRequest, 0x0002), "PACS");
  EXPECT_EQ(table.GetUpdateStatus(), usUnmodified);

  // The key itself: the new value as a parameter, the old one in the condition.
  table.Edit();
  // Changing the key itself: the WHERE clause must still name 7, the value the server row holds.
  table.FieldByName("ID")->SetAsInteger(8);
  table.Post();
  connection.Requests.clear();
  statements = Apply();
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0].sql, "Update PATIENT set ID= :ID where ID=7");
  EXPECT_EQ(statements[0].params, std::vector<std::string>{"ID 1 8"});
}

// A cleared field is written as the literal NULL, and no parameter is sent for it.
TEST_F(DeltaTest, NullValueIsWrittenAsNullWithoutParameter) {
  Load();
  table.Edit();
  table.FieldByName("NAME")->Clear();
  table.Post();
  auto statements = Apply();
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0].sql, "Update PATIENT set NAME= NULL where ID=7");
  EXPECT_TRUE(statements[0].params.empty());
}

// With the text column NAME as key, values are quoted and inner quotes doubled. The delete of row
// 9 is sent before the update of row 7, even though it was made later.
TEST_F(DeltaTest, TextKeysAreQuotedWithTheirQuotesDoubled) {
  Load(Replace(kPatientDefinition, "PRIMARY KEY ( ID )", "PRIMARY KEY ( NAME )"));
  table.Edit();
  table.FieldByName("FLAG")->SetAsBoolean(true);
  table.Post();
  // Moves to row 9, so the delete removes "nine".
  table.Next();
  table.Delete();
  auto statements = Apply();
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_EQ(statements[0].sql, "delete from PATIENT where NAME='nine'");
  EXPECT_EQ(statements[1].sql, "Update PATIENT set FLAG= :FLAG where NAME='O''Brien'");
  EXPECT_EQ(statements[1].params, std::vector<std::string>{"FLAG 4 True"});
}

// The link from the load answer comes before the table name as "DB1.".
TEST_F(DeltaTest, DatabaseLinkQualifiesTheTable) {
  Load(kPatientDefinition, "DB1");
  EXPECT_EQ(table.GetVemDeltaHandler()->QualifiedTableName(), "DB1.PATIENT");
  table.Delete();
  auto statements = Apply();
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0].sql, "delete from DB1.PATIENT where ID=7");
}

TEST_F(DeltaTest, InsertSendsOnlyColumnsWithValues) {
  // ID may be null here: posting a record without it is refused where the definition says NOT NULL.
  Load(Replace(kPatientDefinition, "ID INTEGER NOT NULL", "ID INTEGER"));
  table.Append();
  table.FieldByName("NAME")->SetAsString("");
  table.Post();
  // After the empty insert either nothing is sent, or a request without statements is.
  EXPECT_TRUE(Apply().empty());  // an empty text alone makes no statement, and nothing is sent
  EXPECT_TRUE(connection.Requests.empty() || StatementsOf(*connection.Requests[0]).empty());

  connection.Requests.clear();
  table.Append();
  table.FieldByName("ID")->SetAsInteger(12);
  table.FieldByName("NAME")->SetAsString("new");
  table.FieldByName("AMOUNT")->SetAsFloat(2.25);
  table.Post();
  auto statements = Apply();
  ASSERT_EQ(statements.size(), 1u);
  // Only the columns given values appear. FLAG is left out because it was never set.
  EXPECT_EQ(statements[0].sql, "insert into PATIENT(ID,NAME,AMOUNT) values(:ID,:NAME,:AMOUNT)");
  EXPECT_EQ(statements[0].params, (std::vector<std::string>{"ID 1 12", "NAME 0 new", "AMOUNT 2 2.25"}));
}

// The key names no field, so building the update fails. The message is shown in a dialog and the
// table reloads, which restores "O'Brien".
TEST_F(DeltaTest, AKeyThatNamesNoFieldRefusesUpdates) {
  Load(Replace(kPatientDefinition, "PRIMARY KEY ( ID )", "PRIMARY KEY ( NOPE )"));
  table.Edit();
  table.FieldByName("NAME")->SetAsString("x");
  table.Post();
  connection.Answers.push_back(LoadAnswer(definition, {{7, "O'Brien"}}));  // the reload after the failure
  EXPECT_TRUE(Apply().empty());
  EXPECT_FALSE(applied);
  ASSERT_FALSE(dialogs.Texts.empty());
  EXPECT_EQ(dialogs.Texts[0].rfind("server error when execute SQL:\r\nPrimary key field NOPE not found", 0),
            0u)
      << dialogs.Texts[0];
  EXPECT_EQ(table.FieldByName("NAME")->GetAsString(), "O'Brien");
}

// Every failure before the last offers a retry with a countdown of 3, 2 and 1, and each retry
// resends the same statement. After four refusals the changes are rolled back, the table reloads,
// and no end request is sent.
TEST_F(DeltaTest, RetriesResendTheSameStatementsAndOnlyResultOneCommits) {
  Load();
  table.Edit();
  table.FieldByName("NAME")->SetAsString("Smith");
  table.Post();
  // A refusal without a message is no confirmation either.
  connection.Answers.push_back(ResultAnswer(0, ""));
  connection.Answers.push_back(ResultAnswer(0, "locked"));
  connection.Answers.push_back(ResultAnswer(0, "locked"));
  connection.Answers.push_back(ResultAnswer(0, "locked"));
  connection.Answers.push_back(LoadAnswer(definition, {{7, "O'Brien"}}));  // the reload
  // Three retries are accepted, making four EXEC requests in all.
  dialogs.Replies = {IDRETRY, IDRETRY, IDRETRY};
  EXPECT_FALSE(table.ApplyUpdates());
  std::vector<std::vector<Statement>> sent;
  for (auto& request : connection.Requests)
    if (request->GetString(kRequest, 0x0001) == "EXEC") sent.push_back(StatementsOf(*request));
  ASSERT_EQ(sent.size(), 4u);
  for (const auto& statements : sent) {
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_EQ(statements[0].sql, "Update PATIENT set NAME= :NAME where ID=7");
  }
  EXPECT_EQ(dialogs.Texts,
            (std::vector<std::string>{"The server did not confirm the changes\r\n. You can try 3 times!",
                                      "locked\r\n. You can try 2 times!", "locked\r\n. You can try 1 times!",
                                      "server error when execute SQL:\r\nlocked"}));
  // Rolled back and reloaded.
  EXPECT_EQ(table.FieldByName("NAME")->GetAsString(), "O'Brien");
  EXPECT_EQ(table.GetUpdateStatus(), usUnmodified);
  EXPECT_EQ(connection.EndRequests, 0);
}

// Commit refuses in file mode, and the pending statements are emptied even on failure. That is why
// Resolve is called again before each later Commit.
TEST_F(DeltaTest, CommitOutsideTheServerModes) {
  Load();
  table.Edit();
  table.FieldByName("NAME")->SetAsString("Smith");
  table.Post();
  TVemDeltaHandler& handler = *table.GetVemDeltaHandler();
  table.SetTableLoadMode(vemLoadFromFile);
  handler.Resolve();
  ASSERT_EQ(handler.GetStatements().size(), 1u);
  EXPECT_EQ(ThrownMessage<EDatabaseError>([&] { handler.Commit(); }), "This dataset is opened as readonly!");
  EXPECT_TRUE(handler.GetStatements().empty());

  // HTTP POST: a refusal with a message is raised.
  table.SetTableLoadMode(vemLoadFromWadoPost);
  // Answers the POST with result 0 and a message, written into the response stream.
  table.OnHttpPost = [](TObject*, const std::string&, TStream*, TStream* Response) {
    WriteData(*ResultAnswer(0, "read only"), Response, tsImplicitVRLittleEndian);
  };
  handler.Resolve();
  EXPECT_EQ(ThrownMessage<EDatabaseError>([&] { handler.Commit(); }), "read only");
  // Network mode without a connection.
  table.SetTableLoadMode(vemLoadFromNetwork);
  // In network mode, a missing connection is an error with its own message.
  table.SetAppSrvClient(nullptr);
  handler.Resolve();
  EXPECT_EQ(ThrownMessage<EDatabaseError>([&] { handler.Commit(); }),
            "PATIENTDatabase not setted (DicomClient)");
}

}  // namespace
