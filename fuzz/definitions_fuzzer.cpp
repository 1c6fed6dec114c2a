// Fuzz target: the input as the text of a TABLEGROUP definition (GBK bytes), fed to the scanner on its own
// and to the parser, and what parses written back.
//
// Properties: nothing crashes, leaks or raises anything but the parser's own refusals (EVemSQLError for a
// nesting too deep or a table used inside its own definition); every token lies inside the source and the
// end of the source is reached within one token per byte; the model's queries answer on every table; a
// definition that parses without errors is written as text that parses without errors, and that text written
// again is the same text (parse, write, parse is a fixed point); a second parse into the same model (a merge)
// keeps the model sound.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "VemSQLData.h"
#include "VemSQLParser.h"

namespace {

using kestra::fuzz::Fail;

void CheckScanner(const std::string& Text) {
  TVemSQLScanner scanner;
  scanner.SourceStream = Text;
  scanner.LoadSource();
  const int64_t size = static_cast<int64_t>(Text.size());
  for (int64_t i = 0; i <= size + 1; ++i) {
    const int32_t code = scanner.GetToken();
    if (code < 0 || code > tkNotExpected) Fail("token code out of range");
    if (scanner.TokenPos < 0 || scanner.TokenPos > size || scanner.TokenLength < 1 ||
        scanner.TokenPos + scanner.TokenLength > size + 1)
      Fail("token outside the source");
    if (scanner.GetSourceText(scanner.TokenPos, scanner.TokenLength).size() > 255)
      Fail("token text over 255");
    if (code == tkEOF) return;
  }
  Fail("end of source not reached");
}

struct TParsed {
  int Errors = 0;
  bool Refused = false;
};

TParsed ParseInto(TVemSQLData& Data, const std::string& Text) {
  TVemSQLParser parser;
  parser.SetSQLData(&Data);
  parser.SetSource(Text);
  try {
    parser.Parse();
  } catch (const EVemSQLError&) {
    return {parser.ErrorCount, true};
  }
  if ((parser.ErrorCount > 0) != (parser.OutputStream.rfind("*** Errors ***", 0) == 0) && !Text.empty())
    Fail("error count and output text disagree");
  return {parser.ErrorCount, false};
}

std::string WriteAll(TVemSQLData& Data) {
  return Data.TableGroup->WriteText("") + Data.TaskGroup->WriteText("") + Data.ViewGroup->WriteText("");
}

void WalkFields(TVemFieldGroup& Group) {
  for (int dialect = 0; dialect <= 10; ++dialect) Group.GetTypeName(dialect);
  Group.GetProfileOption("DEFAULT", "P");
  for (int i = 0; i < Group.Count(); ++i) WalkFields(*Group.GetField(i));
}

void Query(TVemSQLData& Data) {
  TVemTableGroup& tables = *Data.TableGroup;
  for (int kind = 0; kind < 3; ++kind) tables.GetNamesText(kind);
  for (int i = 0; i < tables.Count(); ++i) {
    TVemTable& table = *tables.GetTable(i);
    table.FindField("A");
    table.FindField("ID");
    table.GetDefaultValues();
    table.GetOrderFields();
    table.GetTreeFields();
    table.HasProfile("P1");
    for (int j = 0; j < table.Count(); ++j) WalkFields(*table.GetFieldGroup(j));
    if (tables.FindTable(table.Name) != &table) Fail("table not found by its own name");
  }
  Data.TaskGroup->GetNamesText(0);
  Data.ViewGroup->GetNamesText(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text = Size ? std::string(reinterpret_cast<const char*>(Data), Size) : std::string();
  CheckScanner(text);

  TVemSQLData data;
  const TParsed parsed = ParseInto(data, text);
  Query(data);
  if (!parsed.Refused && parsed.Errors == 0) {
    const std::string written = WriteAll(data);
    TVemSQLData again;
    const TParsed reparsed = ParseInto(again, written);
    if (reparsed.Refused || reparsed.Errors != 0) Fail("written definition does not parse:\n" + written);
    Query(again);
    const std::string rewritten = WriteAll(again);
    if (rewritten != written)
      Fail("written definition changes when read and written again:\n" + written + "\n----\n" + rewritten);
  }
  // The same text again into the same model: every table, view and task is reused.
  ParseInto(data, text);
  Query(data);
  WriteAll(data);
  data.Clear();
  return 0;
}
