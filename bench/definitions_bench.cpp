// Parsing a TABLEGROUP definition of a growing number of fields, in one group (the longest list of children
// that a definition holds), to show that the time grows linearly with the text: the scanner copies the source
// once, the parser reads each token once, and adding a field to its group does not scan the group.
#include <benchmark/benchmark.h>

#include <string>

#include "VemSQLData.h"
#include "VemSQLParser.h"

namespace {

std::string Definition(int Fields) {
  std::string text =
      "TABLEGROUP BENCH{ TABLE STUDIES( studies ){ PLUGIN IS P AUTOCREATE DATABASE IS PACS FETCH = 3000\r\n"
      "  USERGROUP { DEV TO ALL; } REPORT { }\r\n  GROUP MAIN{\r\n";
  for (int i = 0; i < Fields; ++i) {
    if (i > 0) text += "  ,\r\n";
    text += "    FIELD" + std::to_string(i) + " CHAR( 80 ) NOT NULL PROMPT \"Field " + std::to_string(i) +
            "\" WIDTHINGRID 10 WIDTHINDIALOG 10 ASC\r\n";
  }
  text += "  }\r\n  PRIMARY KEY ( FIELD0 )\r\n} }\r\n";
  return text;
}

void BM_ParseDefinition(benchmark::State& State) {
  const std::string text = Definition(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    TVemSQLData data;
    TVemSQLParser parser;
    parser.SetSQLData(&data);
    parser.SetSource(text);
    parser.Parse();
    if (parser.ErrorCount != 0) State.SkipWithError("definition did not parse");
    benchmark::DoNotOptimize(data.TableGroup->Count());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(text.size()));
  State.SetComplexityN(State.range(0));
}

BENCHMARK(BM_ParseDefinition)
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_WriteDefinition(benchmark::State& State) {
  TVemSQLData data;
  TVemSQLParser parser;
  parser.SetSQLData(&data);
  parser.SetSource(Definition(static_cast<int>(State.range(0))));
  parser.Parse();
  for (auto _ : State) benchmark::DoNotOptimize(data.TableGroup->WriteText(""));
  State.SetComplexityN(State.range(0));
}

BENCHMARK(BM_WriteDefinition)
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
