// Shared pieces of the definition-language tests: parsing a text, writing a whole model and a dump of every
// field of a model that two models can be compared by.
#pragma once

#include <string>
#include <string_view>

#include "CodePage.h"
#include "VemSQLData.h"
#include "VemSQLParser.h"

namespace kestra::definitions::test {

struct TParseResult {
  int ErrorCount = 0;
  std::string Output;
};

inline TParseResult ParseInto(TVemSQLData& Data, std::string_view Text) {
  TVemSQLParser parser;
  parser.SetSQLData(&Data);
  parser.SetSource(Text);
  parser.Parse();
  return {parser.ErrorCount, parser.OutputStream};
}

inline std::string Gbk(std::string_view Utf8) {
  return Utf8ToGbk(Utf8);
}

// The whole definition: table, task and view blocks, as a caller of the writers puts them together.
inline std::string WriteAll(TVemSQLData& Data) {
  return Data.TableGroup->WriteText("") + Data.TaskGroup->WriteText("") + Data.ViewGroup->WriteText("");
}

// Every field of the model, in child order. With Written, only what the writer keeps: source lines and the
// clauses that are not written back (MIN, MAX, PICTUREMASK) are left out.
std::string DumpModel(TVemSQLData& Data, bool Written = false);

// A definition that uses every clause of the language, in UTF-8 (GBK names included).
extern const char* const kAllClausesDefinition;
// The two cache-table definitions of the local study cache, line for line, in UTF-8.
extern const char* const kStudiesDefinition;
extern const char* const kImagesDefinition;

}  // namespace kestra::definitions::test
