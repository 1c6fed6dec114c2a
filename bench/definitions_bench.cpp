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

// Parses Text over and over; the rate is in bytes of the text, the complexity in State.range(0).
void ParseRepeatedly(benchmark::State& State, const std::string& Text) {
  for (auto _ : State) {
    TVemSQLData data;
    TVemSQLParser parser;
    parser.SetSQLData(&data);
    parser.SetSource(Text);
    parser.Parse();
    if (parser.ErrorCount != 0) State.SkipWithError("definition did not parse");
    benchmark::DoNotOptimize(data.TableGroup->Count());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Text.size()));
  State.SetComplexityN(State.range(0));
}

void BM_ParseDefinition(benchmark::State& State) {
  ParseRepeatedly(State, Definition(static_cast<int>(State.range(0))));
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

// A definition of a growing number of tables, each looked up by name before it is added (a table may be
// declared again) and each with an inline lookup table: the root collection is searched after every add.
// 10,000 and 100,000 tables show that the time grows with the text, not with its square.
std::string Tables(int Count) {
  auto table = [](const std::string& Name, const std::string& Fields) {
    return "TABLE " + Name + "( " + Name +
           " ){ PLUGIN IS P DATABASE IS D USERGROUP { } REPORT { } GROUP MAIN{ " + Fields +
           " } PRIMARY KEY ( ID ) }";
  };
  std::string text = "TABLEGROUP BENCH{\r\n";
  for (int i = 0; i < Count; ++i) {
    const std::string n = std::to_string(i);
    text += "  " +
            table("T" + n, "ID INTEGER NOT NULL, CODE VARCHAR( 8 ) LOOKUP ID OF " +
                               table("L" + n, "ID INTEGER") + " BY \"ID\"") +
            "\r\n";
  }
  return text + "}\r\n";
}

void BM_ParseTables(benchmark::State& State) {
  ParseRepeatedly(State, Tables(static_cast<int>(State.range(0))));
}

BENCHMARK(BM_ParseTables)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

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
