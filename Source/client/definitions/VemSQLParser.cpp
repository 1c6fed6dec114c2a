/*
 * Reads definition text into the SQLData model by recursive descent: Parse resets the per-parse
 * state, primes the first token and hands over to ParseSource, which reads TABLEGROUP, TASKGROUP
 * and VIEWGROUP blocks until EOF. Each Parse method checks tokens with Expect, advances with
 * NextToken and fills the objects it creates or finds by name; a definition met again reuses the
 * existing object and replaces its contents. Syntax errors go through ErrorHandler to
 * GetErrorText, which counts them and appends a limited number of entries to ErrorStream. FNesting
 * and FOpenTables stop nesting that is too deep and tables defined inside themselves, and both
 * throw EVemSQLError.
 */
#include "VemSQLParser.h"

#include <algorithm>
#include <limits>

#include "SysUtils.h"

namespace {

constexpr const char* kCRLF = "\r\n";
constexpr int32_t kShownLineLength = 1024;  // a longer source line is shown around the error only
constexpr int32_t kShownAround = 256;

// A run of digits as a 32-bit value; false when it does not fit (or is no number).
bool DigitsToInt32(const std::string& Text, int32_t& Value) {
  if (Text.empty()) return false;
  // v is checked against the 32-bit maximum after every digit, so the 64-bit accumulator never
  // overflows. "2147483647" fits, while "2147483648" and "" return false.
  int64_t v = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > std::numeric_limits<int32_t>::max()) return false;
  }
  Value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

std::string SQLErrorMessage(int32_t Number) {
  switch (Number) {
    case 0:
      return "EOF expected";
    case 1:
      return "ident expected";
    case 2:
      return "number expected";
    case 3:
      return "string expected";
    case 4:
      return "Special expected";
    case 123:
      return "not expected";
    case 124:
      return "invalid FieldType";
    case 130:
      return "invalid UserItem";
    case 131:
      return "invalid ColumnDefine";
    case 132:
      return "invalid AnalyzeItem";
    case 133:
      return "invalid QueryItem";
    case 139:
      return "invalid ReportItem";
    case 143:
      return "invalid TableItem";
    default:
      break;
  }
  // Numbers from 5 to 122 stand for single tokens and are reported with their spelling. Numbers
  // outside every listed case give an empty message.
  if (Number >= 5 && Number <= 122) return "\"" + std::string(TokenSpelling(Number)) + "\" expected";
  if (Number >= 125 && Number <= 129) return "invalid FieldItem";
  if (Number >= 134 && Number <= 138) return "invalid FieldCollection";
  if (Number >= 140 && Number <= 142) return "invalid TableStateItem";
  return {};
}

TVemSQLParser::TNestingGuard::TNestingGuard(TVemSQLParser& Parser) : FParser(Parser) {
  // The counter is raised before the check, so MaxNesting levels are allowed and one more throws.
  // When the constructor throws, its destructor does not run; Parse sets the counter back to zero
  // at its start.
  if (++FParser.FNesting > MaxNesting)
    throw EVemSQLError(Format("Definition nested deeper than %d groups and tables at line %d", MaxNesting,
                              FParser.TokenLine));
}

TVemSQLParser::TNestingGuard::~TNestingGuard() {
  --FParser.FNesting;
}

TVemSQLParser::TVemSQLParser() {
  ErrorHandler = [this](int32_t Number, int32_t Line, int32_t Column, int32_t Position) {
    GetErrorText(Number, Line, Column, Position);
  };
}

void TVemSQLParser::Parse() {
  // Empty source only leaves a note in OutputStream. Nothing is loaded, and no errors are counted.
  if (SourceStream.empty()) {
    OutputStream += "Empty Source";
    return;
  }
  LoadSource();
  // The error state, the line index and the nesting state are reset on every parse so that none of
  // them carries over from an earlier source. NextToken must run before ParseSource, which tests
  // CurrentSymbol straight away.
  ErrorDistance = 2;
  FErrorEntries = 0;
  FLinesIndexed = false;
  FLineStarts.clear();
  FNesting = 0;
  FOpenTables.clear();
  NextToken();
  ParseSource();
}

void TVemSQLParser::ParseSource() {
  ErrorStream.clear();
  OutputStream.clear();
  RawStart = 0;
  RawLength = 0;
  if (!SQLData) throw EVemSQLError("SQLDData is Not assigned!");
  // Blocks may come in any order and any number of times. Any other token ends the loop and must
  // be EOF, or an error is reported.
  for (;;) {
    if (CurrentSymbol == tkTABLEGROUP) {
      ParseTableGroupBlock();
    } else if (CurrentSymbol == tkTASKGROUP) {
      ParseTaskGroupBlock();
    } else if (CurrentSymbol == tkVIEWGROUP) {
      ParseViewGroupBlock();
    } else {
      break;
    }
  }
  Expect(tkEOF);
  // OutputStream receives the collected error entries, and ErrorStream is emptied.
  if (ErrorCount > 0) OutputStream += "*** Errors ***";
  OutputStream += ErrorStream;
  ErrorStream.clear();
}

std::string TVemSQLParser::SourceLine(int32_t Line) {
  const std::string_view text = Source();
  // The line starts are computed on first use and then kept until Parse resets FLinesIndexed. CR
  // LF counts as one break, and a lone CR or a lone LF counts as one each.
  if (!FLinesIndexed) {
    FLinesIndexed = true;
    FLineStarts.assign(1, 0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        FLineStarts.push_back(static_cast<int32_t>(i + 1));
      } else if (text[i] == '\n') {
        FLineStarts.push_back(static_cast<int32_t>(i + 1));
      }
    }
    // A break at the very end starts no further line.
    if (FLineStarts.size() > 1 && FLineStarts.back() == static_cast<int32_t>(text.size()))
      FLineStarts.pop_back();
    if (text.empty()) FLineStarts.clear();
  }
  // Lines are numbered from 1. A line outside the index, or any line of an empty source, gives the
  // end-of-source marker.
  if (Line < 1 || Line > static_cast<int32_t>(FLineStarts.size())) return "[End Of Source File]";
  const size_t start = static_cast<size_t>(FLineStarts[static_cast<size_t>(Line - 1)]);
  size_t end = start;
  while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
  return std::string(text.substr(start, end - start));
}

void TVemSQLParser::GetErrorText(int32_t Number, int32_t Line, int32_t Column, int32_t) {
  ++ErrorCount;
  // ErrorCount counts every error, but only the first MaxErrorEntries of them produce text.
  if (FErrorEntries >= MaxErrorEntries) return;
  ++FErrorEntries;
  std::string entry = kCRLF + SQLErrorMessage(Number) + kCRLF + "Line " + IntToStr(Line) + kCRLF + "Column " +
                      IntToStr(Column) + kCRLF + std::string(32, '.') + kCRLF;
  std::string line = SourceLine(Line);
  // The marker goes two characters before the reported column, and it is clamped to the line.
  // Column 1 gives 0, and a column past the end puts the marker at the end.
  int64_t at = static_cast<int64_t>(Column) - 2;
  at = std::clamp<int64_t>(at, 0, static_cast<int64_t>(line.size()));
  if (static_cast<int64_t>(line.size()) > kShownLineLength) {
    // Only the neighbourhood of the error: a definition on one huge line must not make every entry huge.
    const int64_t from = std::max<int64_t>(0, at - kShownAround);
    const int64_t to = std::min<int64_t>(static_cast<int64_t>(line.size()), at + kShownAround);
    line = line.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    at -= from;
  }
  line.insert(static_cast<size_t>(at), " ERROR->");
  ErrorStream += entry + line + kCRLF;
}

std::string TVemSQLParser::StringText() const {
  const std::string text = LexString();
  // The first and last characters, which are the quotes, are removed. A token shorter than two
  // characters gives an empty string.
  if (text.size() < 2) return {};
  return text.substr(1, text.size() - 2);
}

void TVemSQLParser::CheckNotOpen(const TVemTable* Table, const std::string& AName) const {
  // FOpenTables holds the tables whose definitions are still being read, innermost last.
  // Redefining one of them from inside itself would clear the table in the middle of its own
  // parse, so the parse throws instead.
  if (std::find(FOpenTables.begin(), FOpenTables.end(), Table) != FOpenTables.end())
    throw EVemSQLError(
        Format("Table %s is used inside its own definition at line %d", AName.c_str(), PrevTokenLine));
}

// ---- blocks

void TVemSQLParser::ParseTableGroupBlock() {
  Expect(tkTABLEGROUP);
  Expect(tkIdent);
  CurrentGroupName = IdentText();
  Expect(tkLBrace);
  while (CurrentSymbol == tkTABLE) ParseTable(SQLData->TableGroup.get(), true);
  Expect(tkRBrace);
}

void TVemSQLParser::ParseTaskGroupBlock() {
  Expect(tkTASKGROUP);
  Expect(tkIdent);
  CurrentGroupName = IdentText();
  Expect(tkLBrace);
  while (CurrentSymbol == tkTASK) ParseTask();
  Expect(tkRBrace);
}

void TVemSQLParser::ParseViewGroupBlock() {
  Expect(tkVIEWGROUP);
  Expect(tkIdent);
  CurrentGroupName = IdentText();
  Expect(tkLBrace);
  while (CurrentSymbol == tkVIEW) ParseView();
  Expect(tkRBrace);
}

uint16_t TVemSQLParser::FetchValue(const std::string& Text) {
  int32_t v = 0;
  // Only the low 16 bits are kept: 70000 becomes 4464. Text that is not a number, or that does not
  // fit 32 bits, gives 0.
  return DigitsToInt32(Text, v) ? static_cast<uint16_t>(v & 0xFFFF) : 0;
}

int32_t TVemSQLParser::CountValue(const std::string& Text) {
  int32_t v = 0;
  // A value that cannot be read becomes 1.
  return DigitsToInt32(Text, v) ? v : 1;
}

int32_t TVemSQLParser::SizeValue(const std::string& Text) {
  int32_t v = 0;
  // A value that cannot be read becomes the largest 32-bit value.
  return DigitsToInt32(Text, v) ? v : std::numeric_limits<int32_t>::max();
}

void TVemSQLParser::ParseView() {
  Expect(tkVIEW);
  Expect(tkIdent);
  const std::string name = IdentText();
  const int32_t line = PrevTokenLine;
  TVemViewGroup* root = SQLData->ViewGroup.get();
  TVemView* view = root->FindView(name);
  // A view that is defined again keeps its object and its first GroupName. Its columns are cleared
  // so the new list replaces the old one, and its other fields are overwritten below.
  if (view) {
    view->ColumnNames.Clear();
    view->ColumnSources.Clear();
  } else {
    auto created = std::make_unique<TVemView>(root, name);
    view = created.get();
    view->GroupName = CurrentGroupName;
    root->Add(created);
  }
  view->Line = line;
  Expect(tkLBrace);
  Expect(tkPLUGIN);
  Expect(tkIS);
  Expect(tkIdent);
  view->PlugIn = IdentText();
  Expect(tkDATABASE);
  Expect(tkIS);
  Expect(tkIdent);
  view->Database = IdentText();
  if (CurrentSymbol == tkFETCH) {
    NextToken();
    Expect(tkEqual);
    Expect(tkNumber);
    view->FetchSize = FetchValue(LexString());
  }
  // Columns are name(source) pairs, and there may be none. The name token is passed over before it
  // is read.
  while (CurrentSymbol == tkIdent) {
    NextToken();
    view->ColumnNames.Add(IdentText());
    Expect(tkLParen);
    Expect(tkIdent);
    view->ColumnSources.Add(IdentText());
    Expect(tkRParen);
  }
  Expect(tkFROM);
  Expect(tkString);
  view->FromText = StringText();
  Expect(tkWHERE);
  Expect(tkString);
  view->WhereText = StringText();
  Expect(tkRBrace);
}

void TVemSQLParser::ParseTask() {
  Expect(tkTASK);
  Expect(tkIdent);
  const std::string name = IdentText();
  const int32_t line = PrevTokenLine;
  TVemTaskGroup* root = SQLData->TaskGroup.get();
  TVemTask* task = root->FindTask(name);
  // A task that is defined again loses its MASTER relations and keeps its GroupName.
  if (task) {
    task->Clear();
  } else {
    auto created = std::make_unique<TVemTask>(root, name);
    task = created.get();
    task->GroupName = CurrentGroupName;
    root->Add(created);
  }
  task->Line = line;
  Expect(tkLBrace);
  Expect(tkPLUGIN);
  Expect(tkIS);
  Expect(tkIdent);
  task->PlugIn = IdentText();
  Expect(tkDATASET);
  Expect(tkIS);
  Expect(tkIdent);
  task->DataSet = IdentText();
  while (CurrentSymbol == tkMASTER) {
    NextToken();
    Expect(tkLParen);
    Expect(tkIdent);
    // A second clause for the same table is read, and its pairs dropped.
    TVemDetailTable* relation = task->AddDetail(IdentText());
    Expect(tkBY);
    // The pairs are stored as master=detail, which is the form TVemTask::WriteText joins back into
    // the clause.
    for (bool first = true; first || CurrentSymbol == tkComma; first = false) {
      if (!first) NextToken();
      Expect(tkIdent);
      const std::string master = IdentText();
      Expect(tkEqual);
      Expect(tkIdent);
      if (relation) relation->KeyPairs.Add(master + "=" + IdentText());
    }
    Expect(tkRParen);
  }
  Expect(tkRBrace);
}

// ---- tables

TVemTable* TVemSQLParser::ParseTable(TVemCollect* AOwner, bool InTableGroup) {
  // The guard lowers the nesting count when this table ends, including when it ends by an
  // exception thrown from deeper inside.
  TNestingGuard nesting(*this);
  Expect(tkTABLE);
  Expect(tkIdent);
  const std::string name = IdentText();
  const int32_t line = PrevTokenLine;
  TVemTableGroup* root = SQLData->TableGroup.get();
  TVemTable* table = root->FindTable(name);
  if (table) {
    CheckNotOpen(table, name);
    // Redefining a table keeps its object, so pointers to it from DETAIL and LOOKUP clauses stay
    // valid. The table takes its new owner from this definition.
    table->ClearDefinition();
    table->Owner = AOwner;
    // Declared in a TABLEGROUP again: a table and no longer the detail or lookup table it may have been,
    // so that it is written (and read back) with its own definition.
    if (InTableGroup) table->Kind = 2;
  } else {
    auto created = std::make_unique<TVemTable>(AOwner, name);
    table = created.get();
    table->GroupName = CurrentGroupName;
    root->Add(created);
  }
  // An inline lookup table names its field as its owner from here on, not only once it is parsed: when the
  // parse is abandoned inside it, the field is freed while unwinding and must let go of the table, which
  // lives on in the root collection.
  if (auto* field = dynamic_cast<TVemFieldGroup*>(AOwner)) field->NestedTable = table;
  // It is only removed from the list on normal completion. An exception leaves it there until
  // Parse clears the list.
  FOpenTables.push_back(table);
  table->Line = line;
  Expect(tkLParen);
  Expect(tkIdent);
  // DB names are stored upper-case, as are the primary key columns below.
  table->DBName = UpperCase(IdentText());
  Expect(tkRParen);
  Expect(tkLBrace);
  Expect(tkPLUGIN);
  Expect(tkIS);
  Expect(tkIdent);
  table->PlugIn = IdentText();
  if (CurrentSymbol == tkAUTOCREATE) {
    NextToken();
    table->AutoCreate = true;
  }
  if (CurrentSymbol == tkMULTIDATABASE) {
    NextToken();
    table->MultiDatabase = true;
  }
  if (CurrentSymbol == tkNEEDLOCK) {
    NextToken();
    table->NeedLock = true;
  }
  if (CurrentSymbol == tkOWNER) {
    NextToken();
    Expect(tkIS);
    Expect(tkIdent);
    table->OwnerName = IdentText();
  }
  Expect(tkDATABASE);
  Expect(tkIS);
  Expect(tkIdent);
  table->Database = IdentText();
  if (CurrentSymbol == tkFETCH) {
    NextToken();
    Expect(tkEqual);
    Expect(tkNumber);
    table->FetchSize = FetchValue(LexString());
  }
  if (CurrentSymbol == tkUSERFIELD) {
    NextToken();
    Expect(tkIdent);
    table->UserField = IdentText();
  }
  if (CurrentSymbol == tkSTATE) ParseStateField(table);
  if (CurrentSymbol == tkPROFILE) ParseProfileField(table);
  Expect(tkUSERGROUP);
  Expect(tkLBrace);
  while (CurrentSymbol == tkIdent) ParseUser(table);
  Expect(tkRBrace);
  Expect(tkREPORT);
  Expect(tkLBrace);
  while (CurrentSymbol == tkIdent) ParseReport(table);
  Expect(tkRBrace);
  // At least one field group is read. More follow while the next token is GROUP, and each group is
  // owned by the table once it is added.
  do {
    std::unique_ptr<TVemFieldGroup> group = ParseFieldGroup(table);
    table->Add(group);
  } while (CurrentSymbol == tkGROUP);
  Expect(tkPRIMARY);
  Expect(tkKEY);
  ParseIdentList(&table->PrimaryKey, true);
  while (CurrentSymbol == tkQUERY) ParseQuery(table);
  if (CurrentSymbol == tkANALYZEFIELD) ParseAnalyzeFieldList(table);
  while (CurrentSymbol == tkANALYZE) ParseAnalyze(table);
  if (CurrentSymbol == tkTRIGGER) ParseTrigger(table);
  while (CurrentSymbol == tkPROGRAM) ParseProgram(table);
  Expect(tkRBrace);
  FOpenTables.pop_back();
  return table;
}

void TVemSQLParser::ParseIdentList(TStringList* List, bool Upper) {
  Expect(tkLParen);
  // At least one identifier is required. Commas separate the identifiers, and with Upper set each
  // one is stored upper-case.
  for (bool first = true; first || CurrentSymbol == tkComma; first = false) {
    if (!first) NextToken();
    Expect(tkIdent);
    List->Add(Upper ? UpperCase(IdentText()) : IdentText());
  }
  Expect(tkRParen);
}

void TVemSQLParser::ParseStateField(TVemTable* Table) {
  Expect(tkSTATE);
  Expect(tkFIELD);
  Expect(tkIdent);
  // A second STATE FIELD clause replaces the first group and everything in it.
  Table->StateGroup = std::make_unique<TVemStateGroup>(Table, UpperCase(IdentText()));
  TVemStateGroup* group = Table->StateGroup.get();
  Expect(tkLBrace);
  do {
    ParseState(Table, group);
  } while (CurrentSymbol == tkIdent);
  Expect(tkRBrace);
}

void TVemSQLParser::ParseState(TVemTable*, TVemStateGroup* Group) {
  Expect(tkIdent);
  auto created = std::make_unique<TVemState>(Group, IdentText());
  TVemState* state = created.get();
  Group->Add(created);  // a state whose name the group holds is read and dropped
  Expect(tkEqual);
  Expect(tkNumber);
  state->Value = CountValue(LexString());
  // Only WRITEONLY and ENABLE assign their flags, setting them to false. READONLY and DISABLE
  // leave the value the state already holds.
  if (CurrentSymbol == tkREADONLY || CurrentSymbol == tkWRITEONLY) {
    if (CurrentSymbol == tkWRITEONLY) state->ReadOnlyMode = false;
    NextToken();
    if (CurrentSymbol == tkALL) {
      NextToken();
      state->AccessFields.Add("ALL");
    } else if (CurrentSymbol == tkLParen) {
      ParseIdentList(&state->AccessFields, true);
    } else {
      SynError(140);
    }
  }
  // The DEFAULT list is checked for syntax only; none of it is stored on the state.
  if (CurrentSymbol == tkDEFAULT) {
    NextToken();
    Expect(tkLParen);
    for (bool first = true; first || CurrentSymbol == tkComma; first = false) {
      if (!first) NextToken();
      Expect(tkIdent);
      Expect(tkEqual);
      Expect(tkString);
    }
    Expect(tkRParen);
  }
  if (CurrentSymbol == tkDISABLE || CurrentSymbol == tkENABLE) {
    if (CurrentSymbol == tkENABLE) state->DisableMode = false;
    NextToken();
    if (CurrentSymbol == tkALL) {
      NextToken();
      state->EnableFields.Add("ALL");
    } else if (CurrentSymbol == tkLParen) {
      ParseIdentList(&state->EnableFields, false);
    } else {
      SynError(141);
    }
  }
  // COLOR is required, unlike the optional clauses around it.
  Expect(tkCOLOR);
  Expect(tkIdent);
  state->Color = IdentText();
  if (CurrentSymbol == tkFOR) {
    NextToken();
    // OWNER becomes 0 and SELF becomes 1, each followed by a field in parentheses. ALL becomes 2
    // and takes no field.
    if (CurrentSymbol == tkOWNER || CurrentSymbol == tkSELF) {
      state->ForMode = CurrentSymbol == tkOWNER ? 0 : 1;
      NextToken();
      Expect(tkLParen);
      Expect(tkIdent);
      state->ForField = IdentText();
      Expect(tkRParen);
    } else if (CurrentSymbol == tkALL) {
      NextToken();
      state->ForMode = 2;
    } else {
      SynError(142);
    }
  }
  if (CurrentSymbol == tkORDER) {
    NextToken();
    Expect(tkBY);
    Expect(tkIdent);
    state->OrderBy = IdentText();
  }
  if (CurrentSymbol == tkCLASS) {
    NextToken();
    Expect(tkBY);
    Expect(tkString);
    state->ClassBy = StringText();
  }
}

void TVemSQLParser::ParseProfileField(TVemTable* Table) {
  Expect(tkPROFILE);
  Expect(tkFIELD);
  Expect(tkIdent);
  Table->ProfileField = UpperCase(IdentText());
  Expect(tkLParen);
  for (bool first = true; first || CurrentSymbol == tkComma; first = false) {
    if (!first) NextToken();
    Expect(tkIdent);
    auto profile = std::make_unique<TVemProfile>(Table->ProfileGroup.get(), IdentText());
    // The value clause is optional. Without it, the profile keeps the value it was constructed
    // with.
    if (CurrentSymbol == tkLess) {
      NextToken();
      Expect(tkVALUE);
      Expect(tkEqual);
      Expect(tkNumber);
      profile->Value = CountValue(LexString());
      Expect(tkGreater);
    }
    Table->ProfileGroup->Add(profile);
  }
  Expect(tkRParen);
}

void TVemSQLParser::ParseUser(TVemTable* Table) {
  Expect(tkIdent);
  const std::string name = IdentText();
  auto created = std::make_unique<TVemTableUser>(Table->UserGroup.get(), name);
  TVemTableUser* user = created.get();
  Table->UserGroup->Add(created);
  // Each user name is recorded once in SQLData's list of user groups, whichever table it appears
  // in.
  if (SQLData->UserGroupNames.IndexOf(name) < 0) SQLData->UserGroupNames.Add(name);
  Expect(tkTO);
  for (bool first = true; first || CurrentSymbol == tkComma; first = false) {
    if (!first) NextToken();
    if (CurrentSymbol == tkALL || CurrentSymbol == tkIdent) {
      NextToken();
      auto entry = std::make_unique<TVemTableUserProfileState>(user, IdentText());
      // The states are kept as written: they are names the table's users are granted, checked by the
      // table when it selects a state.
      if (CurrentSymbol == tkLParen) ParseIdentList(&entry->States, false);
      user->Add(entry);
    } else {
      SynError(130);
    }
  }
  Expect(tkSemicolon);
}

void TVemSQLParser::ParseProfileList(TVemProfileListRelate* Item, int32_t ErrorNumber) {
  // ALL adds no profiles to the item. A null Item lets a list be checked without storing anything.
  if (CurrentSymbol == tkALL) {
    NextToken();
  } else if (CurrentSymbol == tkLParen) {
    NextToken();
    for (bool first = true; first || CurrentSymbol == tkComma; first = false) {
      if (!first) NextToken();
      Expect(tkIdent);
      if (Item) Item->AddProfile(IdentText());
    }
    Expect(tkRParen);
  } else {
    SynError(ErrorNumber);
  }
}

void TVemSQLParser::ParseReport(TVemTable* Table) {
  Expect(tkIdent);
  auto report = std::make_unique<TVemReport>(Table->ReportGroup.get(), IdentText());
  // TO is optional for reports, queries, analyses and programs. Without it, no profiles are added.
  if (CurrentSymbol == tkTO) {
    NextToken();
    ParseProfileList(report.get(), 139);
  }
  Table->ReportGroup->Add(report);
}

void TVemSQLParser::ParseQuery(TVemTable* Table) {
  Expect(tkQUERY);
  Expect(tkCOMBIN);
  Expect(tkIdent);
  auto query = std::make_unique<TVemQuery>(Table->QueryGroup.get(), IdentText());
  if (CurrentSymbol == tkTO) {
    NextToken();
    ParseProfileList(query.get(), 133);
  }
  ParseIdentList(&query->Fields, false);
  Table->QueryGroup->Add(query);
}

void TVemSQLParser::ParseAnalyzeFieldList(TVemTable* Table) {
  Expect(tkANALYZEFIELD);
  Expect(tkLBrace);
  for (bool first = true; first || CurrentSymbol == tkComma; first = false) {
    if (!first) NextToken();
    Expect(tkIdent);
    const std::string name = IdentText();
    Expect(tkLParen);
    // Empty parentheses store NONE as the value.
    std::string value = "NONE";
    if (CurrentSymbol == tkIdent) {
      NextToken();
      value = IdentText();
    }
    Expect(tkRParen);
    Table->AnalyzeFields.SetValue(name, value);
  }
  Expect(tkRBrace);
}

void TVemSQLParser::ParseAnalyze(TVemTable* Table) {
  Expect(tkANALYZE);
  Expect(tkIdent);
  auto analyze = std::make_unique<TVemAnalyze>(Table->AnalyzeGroup.get(), IdentText());
  if (CurrentSymbol == tkTO) {
    NextToken();
    ParseProfileList(analyze.get(), 132);
  }
  // GROUP BY sets the mode to 0 and SPERATE ON sets it to 1. Any other token after ROW or COL is
  // reported as error 131.
  auto columnDefine = [this](int32_t& Mode, std::string& Field) {
    if (CurrentSymbol == tkGROUP || CurrentSymbol == tkSPERATE) {
      const bool grouped = CurrentSymbol == tkGROUP;
      NextToken();
      Expect(grouped ? tkBY : tkON);
      Expect(tkIdent);
      Mode = grouped ? 0 : 1;
      Field = IdentText();
    } else {
      SynError(131);
    }
  };
  if (CurrentSymbol == tkROW) {
    NextToken();
    columnDefine(analyze->RowMode, analyze->RowField);
  }
  if (CurrentSymbol == tkCOL) {
    NextToken();
    columnDefine(analyze->ColMode, analyze->ColField);
  }
  if (CurrentSymbol == tkSUM || CurrentSymbol == tkCOUNT || CurrentSymbol == tkCAL) {
    analyze->Aggregate = CurrentSymbol == tkSUM ? 0 : CurrentSymbol == tkCOUNT ? 1 : 2;
    NextToken();
    Expect(tkLParen);
    Expect(tkIdent);
    analyze->AggregateField = IdentText();
    Expect(tkRParen);
  }
  if (CurrentSymbol == tkRANGE) {
    NextToken();
    Expect(tkBY);
    ParseIdentList(&analyze->RangeBy, false);
  }
  Table->AnalyzeGroup->Add(analyze);
}

void TVemSQLParser::ParseTrigger(TVemTable* Table) {
  Expect(tkTRIGGER);
  Expect(tkLBrace);
  RawStart = TokenPos + 1;
  while (CurrentSymbol != tkEOF && CurrentSymbol != tkRBrace) NextToken();
  RawLength = TokenPos - RawStart + 1;
  const std::string_view text = Source();
  // The text is copied verbatim from the source, starting one before RawStart, clamped to the
  // source size. A negative length gives an empty trigger.
  const size_t start = std::min(static_cast<size_t>(RawStart - 1), text.size());
  Table->Trigger = std::string(text.substr(start, static_cast<size_t>(std::max(RawLength, 0))));
  Expect(tkRBrace);
}

void TVemSQLParser::ParseProgram(TVemTable* Table) {
  Expect(tkPROGRAM);
  Expect(tkIdent);
  auto program = std::make_unique<TVemProgram>(Table->ProgramGroup.get(), IdentText());
  if (CurrentSymbol == tkTO) {
    NextToken();
    ParseProfileList(program.get(), 143);
  }
  Expect(tkLBrace);
  Expect(tkKEY);
  Expect(tkIS);
  Expect(tkString);
  program->KeyText = StringText();
  Expect(tkHINT);
  Expect(tkIS);
  Expect(tkString);
  program->HintText = StringText();
  // IMAGEINDEX is optional. A value that cannot be read becomes the largest 32-bit value, by way
  // of SizeValue.
  if (CurrentSymbol == tkIMAGEINDEX) {
    NextToken();
    Expect(tkEqual);
    Expect(tkNumber);
    program->ImageIndex = SizeValue(LexString());
  }
  Expect(tkRBrace);
  Table->ProgramGroup->Add(program);
}
