// Shared pieces of the connection tests and the study-table tests above them: a connection that answers
// from a script and records what it was sent, answers as the server sends them, and the connection's
// message boxes kept.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ClientPrompts.h"
#include "DCM_Attributes.h"
#include "DCM_Stream.h"
#include "DCM_UID.h"
#include "VemDicomConnection.h"

namespace protocol_test {

// A deep copy made by writing and reading the list.
inline std::unique_ptr<TDicomAttributes> Copy(TDicomAttributes& Source) {
  TMemoryStream stream;
  WriteData(Source, &stream, tsImplicitVRLittleEndian);
  auto copy = std::make_unique<TDicomAttributes>();
  ReadData(*copy, 0, &stream, tsImplicitVRLittleEndian);
  return copy;
}

inline std::string Text(TDicomAttributes& List, uint16_t Group, uint16_t Element) {
  return List.GetString(Group, Element);
}

// Answers requests from Answers in turn (nullptr: Execute answers false; an empty queue: false too) and
// keeps a copy of every request.
class ScriptedConnection : public TVemCustomDicomConnection {
 public:
  using TVemCustomDicomConnection::TVemCustomDicomConnection;
  TDicomAttributesList* GetResults() override { return &Results; }
  bool Execute(TDicomAttributes* Request) override {
    Requests.push_back(Copy(*Request));
    if (ThrowText) throw Exception(*ThrowText);
    if (Answers.empty()) return false;
    std::unique_ptr<TDicomAttributes> answer = std::move(Answers.front());
    Answers.pop_front();
    if (!answer) return false;
    Results.push_back(std::move(answer));
    return true;
  }
  void EndRequest() override { ++EndRequests; }

  std::deque<std::unique_ptr<TDicomAttributes>> Answers;
  std::vector<std::unique_ptr<TDicomAttributes>> Requests;
  TDicomAttributesList Results;
  std::unique_ptr<std::string> ThrowText;
  int EndRequests = 0;
};

inline std::unique_ptr<TDicomAttributes> ResultAnswer(int Result, const std::string& Message) {
  auto answer = std::make_unique<TDicomAttributes>();
  answer->SetInteger(0x2809, 0x1004, Result);
  if (!Message.empty()) answer->SetString(0x2809, 0x1003, Message);
  return answer;
}

// The connection's message boxes while it lives: their texts are kept.
class PromptScript {
 public:
  PromptScript() {
    FPrevious = SetClientPrompts({[this](const std::string& Text) { Texts.push_back(Text); }, {}});
  }
  ~PromptScript() { SetClientPrompts(FPrevious); }
  PromptScript(const PromptScript&) = delete;
  PromptScript& operator=(const PromptScript&) = delete;

  std::vector<std::string> Texts;

 private:
  TClientPrompts FPrevious;
};

}  // namespace protocol_test
