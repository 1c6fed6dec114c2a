// Shared pieces of the study-table tests: a definition, the scripted connection of the connection tests
// (ConnectionTestSupport.h), a scripted message box, and a test fixture of a table on that connection.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ClientPrompts.h"
#include "ConnectionTestSupport.h"
#include "DCM_Attributes.h"
#include "DCM_Stream.h"
#include "DCM_TableRecords.h"
#include "DCM_UID.h"
#include "Forms.h"
#include "HookGuard.h"
#include "TableWindowHooks.h"
#include "ThrownMessage.h"
#include "VemDBTable.h"
#include "VemDicomConnection.h"

namespace tables_test {

// The text of whatever Call throws; "" when it returns normally.
inline std::string ExceptionText(const std::function<void()>& Call) {
  return ThrownMessageOr<std::exception>("", Call);
}

// A table with a field of every kind the data files carry; ID is the key.
inline const char* const kPatientDefinition =
    "TABLEGROUP G{TABLE PATIENT( PATIENT ){\r\n"
    "  PLUGIN IS P\r\n"
    "  DATABASE IS PACS\r\n"
    "  USERGROUP { }\r\n"
    "  REPORT { }\r\n"
    "  GROUP MAIN{\r\n"
    "    ID INTEGER NOT NULL PROMPT \"Id\",\r\n"
    "    NAME VARCHAR( 40 ) PROMPT \"Name\",\r\n"
    "    FLAG BOOLEAN PROMPT \"Flag\",\r\n"
    "    AMOUNT DECIMAL( 15,2 ) PROMPT \"Amount\",\r\n"
    "    BORN DATE PROMPT \"Born\",\r\n"
    "    SEEN TIME PROMPT \"Seen\",\r\n"
    "    STAMP TIMESTAMP PROMPT \"Stamp\",\r\n"
    "    PIC BLOB PROMPT \"Pic\",\r\n"
    "    NOTE MEMO PROMPT \"Note\"\r\n"
    "  }\r\n"
    "  PRIMARY KEY ( ID )\r\n"
    "}}\r\n";

inline TStringList Lines(const std::string& Text) {
  TStringList lines;
  lines.SetText(Text);
  return lines;
}

using protocol_test::Copy;
using protocol_test::ResultAnswer;
using protocol_test::ScriptedConnection;
using protocol_test::Text;

// A load answer as the server sends it: the definitions of Fields (name, type code: 1 text, 2 integer,
// 7 date-time; DataSize each) and Rows of texts, a value of a text field as MemoValue and any other as
// IntegerValue (a row longer than Fields takes the last field's type). With EmptyIsNull an empty text is
// sent as an item without value (a null).
inline std::unique_ptr<TDicomAttributes> ServedAnswer(const std::vector<std::pair<std::string, int>>& Fields,
                                                      const std::vector<std::vector<std::string>>& Rows,
                                                      int DataSize, bool EmptyIsNull) {
  auto answer = ResultAnswer(1, "");
  TDicomAttribute* defines = answer->FindOrAdd(TableGroup, DatasetFieldDefinesElement);
  for (const auto& [name, code] : Fields) {
    auto item = std::make_unique<TDicomAttributes>();
    item->SetString(TableGroup, DatasetFieldNameElement, name);
    item->SetInteger(TableGroup, DatasetFieldDataTypeElement, code);
    item->SetInteger(TableGroup, DatasetFieldDataSizeElement, DataSize);
    defines->AddValue(TDicomValue(std::move(item)));
  }
  TDicomAttribute* all = answer->FindOrAdd(TableGroup, DatasetAllDataElement);
  for (const auto& row : Rows) {
    auto rowItem = std::make_unique<TDicomAttributes>();
    TDicomAttribute* values = rowItem->FindOrAdd(TableGroup, DatasetARecordElement);
    for (size_t j = 0; j < row.size(); ++j) {
      auto value = std::make_unique<TDicomAttributes>();
      const bool text = Fields[std::min(j, Fields.size() - 1)].second == 1;
      if (!(EmptyIsNull && row[j].empty()))
        value->SetString(TableGroup, text ? MemoValueElement : IntegerValueElement, row[j]);
      values->AddValue(TDicomValue(std::move(value)));
    }
    all->AddValue(TDicomValue(std::move(rowItem)));
  }
  return answer;
}

// Message boxes are answered from Replies (IDABORT when it runs out) and their texts kept.
class DialogScript {
 public:
  DialogScript() {
    FPrevious = Application.MessageBoxHandler;
    Application.MessageBoxHandler = [this](const std::string& Text, const std::string&, unsigned) {
      Texts.push_back(Text);
      if (Replies.empty()) return IDABORT;
      const int reply = Replies.front();
      Replies.pop_front();
      return reply;
    };
  }
  ~DialogScript() { Application.MessageBoxHandler = FPrevious; }
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;

  std::deque<int> Replies;
  std::vector<std::string> Texts;

 private:
  TMessageBoxHandler FPrevious;
};

// While it lives, the tables and the connection run as in a program without the window layer: nothing
// installed for message boxes, the hourglass, the timer or the host dialog.
struct WithoutWindowLayer {
  HookGuard<TClientPrompts> Prompts{SetClientPrompts, {}};
  HookGuard<TTableWindowHooks> Hooks{SetTableWindowHooks, {}};
  HookGuard<THostDialog> HostDialog{SetHostDialog, {}};
};

// A table on a scripted connection with scripted message boxes; closed and cut from the connection after
// each test.
class NetworkTableTest : public ::testing::Test {
 protected:
  void TearDown() override {
    table.Close();
    table.SetAppSrvClient(nullptr);
  }

  ScriptedConnection connection{nullptr};
  TVemDBTable table{nullptr};
  DialogScript dialogs;
};

}  // namespace tables_test
