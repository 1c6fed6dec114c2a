// The model written back as definition text. Every form written is one the parser reads, so that reading
// what was written gives the same model and, written again, the same text.
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "DefinitionTexts.h"
#include "SysUtils.h"
#include "VemSQLData.h"

using kestra::definitions::GbkDefaultPlugIn;
using kestra::definitions::GbkTaskBlockComment;
using kestra::definitions::GbkTaskComment;
using kestra::definitions::GbkViewBlockComment;

namespace {

// Every line the writers produce ends with this pair, and every block they write ends with one as
// well.
constexpr const char* CRLF = "\r\n";

// Joins the entries in list order, with the separator only between them: {"A","B"} with "," gives
// "A,B", and an empty list gives an empty string.
std::string Joined(const TStringList& List, std::string_view Separator) {
  std::string r;
  for (int i = 0; i < List.GetCount(); ++i) {
    if (i > 0) r += Separator;
    r += List[i];
  }
  return r;
}

// A string of the language. A text read from a single-quoted string may hold double quotes (and one read
// from a double-quoted string single quotes, never both): it is written between the quotes it does not hold.
std::string Quoted(const std::string& Text) {
  // The text is not escaped, only placed between quotes: say "hi" (with its double quotes) becomes
  // 'say "hi"', while abc becomes "abc".
  const char quote = Text.find('"') == std::string::npos ? '"' : '\'';
  return quote + Text + quote;
}

}  // namespace

// ---- root collections

namespace {

// The tables whose DETAIL clauses Table writes: in its own groups and in those of the inline lookup tables
// written inside it.
void CollectDetailTargets(const TVemCollect& Item, std::vector<const TVemTable*>& Targets,
                          std::unordered_set<const TVemCollect*>& Seen) {
  // Seen stops a collection from being walked twice, so DETAIL and LOOKUP links that lead back to
  // a table already visited end the walk instead of recursing without end.
  if (!Seen.insert(&Item).second) return;
  for (int i = 0; i < Item.Count(); ++i) {
    const auto* group = dynamic_cast<const TVemFieldGroup*>(Item.GetItem(i));
    if (!group) continue;
    if (group->IsDetail && group->DetailTable) Targets.push_back(group->DetailTable);
    // An inline lookup table still defined in this field (see InlineLookupTable) is written inside it.
    const TVemTable* nested = group->NestedTable;
    // The same test as InlineLookupTable, so only a table that Table::WriteText actually writes
    // inside this field adds its DETAIL targets.
    if (nested && !group->LookupTable.empty() && nested->Owner == group && nested->Kind == 0)
      CollectDetailTargets(*nested, Targets, Seen);
    // Groups may hold groups, so each one is walked for deeper DETAIL clauses.
    CollectDetailTargets(*group, Targets, Seen);
  }
}

// The tables declared in a TABLEGROUP in the order they are written: the children's order, except that a
// table named in another declared table's DETAIL clause follows that table.
std::vector<TVemTable*> WritingOrder(TVemTableGroup& Group) {
  std::vector<TVemTable*> declared;
  for (int i = 0; i < Group.Count(); ++i) {
    TVemTable* table = Group.GetTable(i);
    // Only tables owned by this group with Kind 2 are declared; detail and lookup tables kept in
    // the same collection are written inside their owners instead.
    if (table && table->Owner == &Group && table->Kind == 2) declared.push_back(table);
  }
  // A declared table that another declared table also names in a DETAIL clause goes after that table:
  // read the other way round, the DETAIL clause would take the table over and its declaration be lost.
  std::unordered_map<const TVemTable*, std::vector<TVemTable*>> masters;
  // masters maps each DETAIL target to the declared tables that name it. For example, with
  // declared order [B, A] where A holds DETAIL on B, masters[B] is {A}.
  for (TVemTable* table : declared) {
    std::vector<const TVemTable*> targets;
    std::unordered_set<const TVemCollect*> seen;
    CollectDetailTargets(*table, targets, seen);
    for (const TVemTable* target : targets)
      if (target != table) masters[target].push_back(table);
  }
  std::vector<TVemTable*> order;
  std::unordered_map<const TVemTable*, int> state;  // 1 being placed, 2 placed
  // A depth-first placement in which a table's masters are placed before it. In the example,
  // place(B) first places A, giving the order [A, B].
  std::function<void(TVemTable*)> place = [&](TVemTable* Table) {
    if (state[Table] != 0) return;  // placed, or a cycle of DETAIL clauses: kept where it is met
    state[Table] = 1;
    if (const auto found = masters.find(Table); found != masters.end())
      for (TVemTable* master : found->second) place(master);
    state[Table] = 2;
    order.push_back(Table);
  };
  // Tables that no DETAIL clause names keep their relative order among the declared tables.
  for (TVemTable* table : declared) place(table);
  return order;
}

}  // namespace

std::string TVemTableGroup::WriteText(const std::string& Indent) {
  std::string r;
  bool open = false;
  std::string block;
  // Consecutive tables with the same GroupName share one TABLEGROUP block, and a change of name
  // closes it and opens the next. Group names X, X, Y give two blocks, and an X that comes back
  // later opens a block of its own.
  for (TVemTable* table : WritingOrder(*this)) {
    if (!open) {
      r += Indent + "TABLEGROUP " + table->GroupName + "{" + CRLF;
      open = true;
    } else if (table->GroupName != block) {
      r += Indent + "}" + CRLF + Indent + "TABLEGROUP " + table->GroupName + "{" + CRLF;
    }
    block = table->GroupName;
    r += table->WriteText(Indent + "  ");
  }
  // Only an opened block is closed: a collection of detail and lookup tables alone writes nothing.
  if (open) r += Indent + "}" + CRLF;
  return r;
}

std::string TVemViewGroup::WriteText(const std::string& Indent) {
  std::string r;
  bool open = false;
  std::string block;
  // The same grouping as for tables, but each block is closed by the view block comment followed
  // by that block's name, not by a bare brace.
  for (int i = 0; i < Count(); ++i) {
    TVemView* view = GetView(i);
    if (!view) continue;
    if (!open) {
      r += Indent + "VIEWGROUP " + view->GroupName + "{" + CRLF;
      open = true;
    } else if (view->GroupName != block) {
      r += Indent + GbkViewBlockComment() + block + "*)" + CRLF + Indent + "VIEWGROUP " + view->GroupName +
           "{" + CRLF;
    }
    block = view->GroupName;
    r += view->WriteText(Indent + "  ");
  }
  if (open) r += Indent + GbkViewBlockComment() + block + "*)" + CRLF;
  return r;
}

std::string TVemTaskGroup::WriteText(const std::string& Indent) {
  std::string r;
  bool open = false;
  std::string block;
  // Blocks between tasks are closed by a plain brace. The last block is closed by the task block
  // comment with this collection's Name, not the block's.
  for (int i = 0; i < Count(); ++i) {
    TVemTask* task = GetTask(i);
    if (!task) continue;
    if (!open) {
      r += Indent + "TASKGROUP " + task->GroupName + "{" + CRLF;
      open = true;
    } else if (task->GroupName != block) {
      r += Indent + "}" + CRLF + Indent + "TASKGROUP " + task->GroupName + "{" + CRLF;
    }
    block = task->GroupName;
    r += task->WriteText(Indent + "  ");
  }
  if (open) r += Indent + GbkTaskBlockComment() + Name + "*)" + CRLF;
  return r;
}

// ---- views and tasks

std::string TVemView::WriteText(const std::string& Indent) {
  std::string r = Indent + "VIEW " + Name + "{" + CRLF;
  r += Indent + "  PLUGIN IS " + PlugIn + CRLF;
  r += Indent + "  DATABASE IS " + Database + " FETCH = " + IntToStr(FetchSize) + CRLF;
  // ColumnSources may be shorter than ColumnNames. A column without a source is written with empty
  // parentheses.
  for (int i = 0; i < ColumnNames.GetCount(); ++i) {
    const std::string source = i < ColumnSources.GetCount() ? ColumnSources[i] : std::string();
    r += Indent + "    " + ColumnNames[i] + "( " + source + " )" + CRLF;
  }
  // FROM and WHERE are written even when they are empty, because ParseView expects both strings.
  r += Indent + "  FROM " + Quoted(FromText) + CRLF;
  r += Indent + "  WHERE " + Quoted(WhereText) + CRLF;
  r += Indent + "}(*VIEW:" + Name + "*)" + CRLF;
  return r;
}

std::string TVemTask::WriteText(const std::string& Indent) {
  std::string r = Indent + "TASK " + Name + "{" + CRLF;
  r += Indent + "  PLUGIN IS " + PlugIn + CRLF;
  r += Indent + "  DATASET IS " + DataSet;
  // Details that GetDetail returns as null are skipped, so the count of MASTER clauses can be
  // lower than Count().
  for (int i = 0; i < Count(); ++i) {
    const TVemDetailTable* relation = GetDetail(i);
    if (!relation) continue;
    // MASTER ( table BY master=detail , ... ): the form the grammar reads.
    r += Indent + CRLF + "  MASTER ( " + relation->Name + " BY " + Joined(relation->KeyPairs, " , ") + " )";
  }
  r += CRLF + Indent + GbkTaskComment() + Name + "*)" + CRLF;
  return r;
}

// ---- tables

std::string TVemTable::WriteText(const std::string& Indent) {
  // A table reached again while it is being written, for instance through an inline lookup chain
  // leading back to it, writes nothing. This stops endless recursion.
  if (FWriting) return {};
  FWriting = true;
  // The guard clears FWriting on every way out of the method, exceptions included, so the table
  // can be written again later.
  struct TWritingMark {
    bool& Flag;
    ~TWritingMark() { Flag = false; }
  } mark{FWriting};
  const std::string& I = Indent;
  std::string r = I + "TABLE " + Name + "( " + DBName + "){" + CRLF;
  // This changes the model, not only the output: a table without a plug-in takes the default one
  // from here on.
  if (PlugIn.empty()) PlugIn = GbkDefaultPlugIn();
  r += I + "  PLUGIN IS " + PlugIn + CRLF;
  if (AutoCreate) r += I + "  AUTOCREATE " + CRLF;
  if (MultiDatabase) r += I + "  MULTIDATABASE " + CRLF;
  if (NeedLock) r += I + "  NEEDLOCK " + CRLF;
  if (!OwnerName.empty()) r += I + "  OWNER IS " + OwnerName + CRLF;
  r += I + "  DATABASE IS " + Database + " FETCH = " + IntToStr(FetchSize) + CRLF;
  if (!UserField.empty()) r += I + "  USERFIELD " + UserField + CRLF;
  // The clauses follow the order ParseTable reads them in: PLUGIN, flags, OWNER, DATABASE and
  // FETCH, USERFIELD, STATE, PROFILE, USERGROUP, REPORT, groups, PRIMARY KEY, QUERY, ANALYZEFIELD,
  // ANALYZE, TRIGGER, PROGRAM.
  if (StateGroup) r += StateGroup->WriteText(I);
  if (!ProfileField.empty()) {
    r += I + "  PROFILE FIELD " + ProfileField + "( ";
    // Each profile is written as Name< VALUE = n > with commas between them, which is the list
    // ParseProfileField reads.
    for (int i = 0; i < ProfileGroup->Count(); ++i) {
      if (i > 0) r += ",";
      r += ProfileGroup->GetItem(i)->WriteText(I);
    }
    r += std::string(" )") + CRLF;
  }
  r += UserGroup->WriteText(I + "  ");
  r += ReportGroup->WriteText(I + "  ");
  // The table's own items are its field groups. ParseTable requires at least one of them before
  // PRIMARY KEY.
  for (int i = 0; i < Count(); ++i) r += GetItem(i)->WriteText(I + "  ");
  r += I + "  PRIMARY KEY ( " + Joined(PrimaryKey, ",") + " )" + CRLF;
  r += QueryGroup->WriteText(I);
  if (AnalyzeFields.GetCount() > 0) {
    r += I + "  ANALYZEFIELD { ";
    for (int i = 0; i < AnalyzeFields.GetCount(); ++i) {
      if (i > 0) r += ",";
      // Each entry is written as name(value). ParseAnalyzeFieldList stores NONE for empty
      // parentheses, so that entry is written back as (NONE).
      r += AnalyzeFields.Names(i) + "(" + AnalyzeFields.ValueFromIndex(i) + ")";
    }
    r += std::string(" }") + CRLF;
  }
  r += AnalyzeGroup->WriteText(I);
  // The trigger is the raw source text ParseTrigger copied, put back between braces unchanged.
  if (!Trigger.empty()) r += I + "  TRIGGER{" + Trigger + "}" + CRLF;
  r += ProgramGroup->WriteText(I);
  r += I + "}" + CRLF;
  return r;
}

std::string TVemStateGroup::WriteText(const std::string& Indent) {
  std::string r = Indent + "  STATE FIELD " + Name + "{" + CRLF;
  // The states go one indent level deeper than the STATE FIELD line, and the group's closing brace
  // lines up with that line.
  for (int i = 0; i < Count(); ++i) r += GetItem(i)->WriteText(Indent + "    ");
  return r + Indent + "  }" + CRLF;
}

std::string TVemTableUserGroup::WriteText(const std::string& Indent) {
  std::string r = Indent + "USERGROUP {" + CRLF;
  for (int i = 0; i < Count(); ++i) r += GetItem(i)->WriteText(Indent + "  ");
  return r + Indent + "}" + CRLF;
}

std::string TVemReportGroup::WriteText(const std::string& Indent) {
  std::string r = Indent + "REPORT {" + CRLF;
  for (int i = 0; i < Count(); ++i) r += GetItem(i)->WriteText(Indent + "  ");
  return r + Indent + "}" + CRLF;
}

std::string TVemQueryGroup::WriteText(const std::string& Indent) {
  std::string r;
  // Queries and analyses get the table's indent without the extra two spaces, because their own
  // writers add them.
  for (int i = 0; i < Count(); ++i) r += GetItem(i)->WriteText(Indent);
  return r;
}

std::string TVemAnalyzedGroup::WriteText(const std::string& Indent) {
  std::string r;
  for (int i = 0; i < Count(); ++i) r += GetItem(i)->WriteText(Indent);
  return r;
}

std::string TVemProgramGroup::WriteText(const std::string& Indent) {
  std::string r;
  for (int i = 0; i < Count(); ++i) r += GetItem(i)->WriteText(Indent + "  ");
  return r;
}

std::string TVemProfileGroup::WriteText(const std::string& Indent) {
  // Parentheses, as the PROFILE FIELD clause reads them.
  std::string r = Indent + "  PROFILE FIELD " + Name + "( ";
  for (int i = 0; i < Count(); ++i) {
    if (i > 0) r += ",";
    r += GetItem(i)->WriteText(Indent + "    ");
  }
  return r + " )" + CRLF;
}

// ---- items

std::string TVemState::WriteText(const std::string& Indent) {
  const std::string& J = Indent;
  // Optional parts each start on a new line. The final CRLF ends the state whether or not any of
  // them were written.
  std::string r = J + Name + "=" + IntToStr(Value);
  if (AccessFields.GetCount() > 0) {
    r += CRLF + J + (ReadOnlyMode ? "  READONLY " : "  WRITEONLY ");
    // ALL as the first entry stands for the ALL keyword and is written without parentheses, which
    // is how ParseState stores it.
    r += AccessFields[0] == "ALL" ? std::string(" ALL ") : " ( " + Joined(AccessFields, ",") + " )";
  }
  if (EnableFields.GetCount() > 0) {
    r += CRLF + J + (DisableMode ? "  DISABLE " : "  ENABLE ");
    r += EnableFields[0] == "ALL" ? std::string(" ALL ") : "( " + Joined(EnableFields, ",") + " )";
  }
  if (!Color.empty()) r += CRLF + J + "  COLOR " + Color;
  // The modes mirror ParseState: 0 is OWNER, 1 is SELF and 2 is ALL. Any other value writes no FOR
  // clause.
  switch (ForMode) {
    case 0:
      r += CRLF + J + "  FOR OWNER ( " + ForField + " )";
      break;
    case 1:
      r += CRLF + J + "  FOR SELF ( " + ForField + " )";
      break;
    case 2:
      r += CRLF + J + "  FOR ALL ";
      break;
    default:
      break;
  }
  if (!OrderBy.empty()) r += CRLF + J + "  ORDER BY " + OrderBy;
  // CLASS BY, the keyword the grammar reads.
  if (!ClassBy.empty()) r += CRLF + J + "  CLASS BY " + Quoted(ClassBy);
  return r + CRLF;
}

std::string TVemTableUserProfileState::WriteText(const std::string&) {
  // With no states, only the profile name is written and the parentheses are left out, because
  // ParseUser treats them as optional.
  if (States.GetCount() == 0) return Name;
  return Name + " ( " + Joined(States, " , ") + " )";
}

std::string TVemTableUser::WriteText(const std::string& Indent) {
  // Entries are joined with " , " and the user line ends with the semicolon that ParseUser
  // expects.
  std::string r = Indent + Name + " TO ";
  for (int i = 0; i < Count(); ++i) {
    if (i > 0) r += " , ";
    r += GetItem(i)->WriteText(Indent);
  }
  return r + ";" + CRLF;
}

std::string TVemReport::WriteText(const std::string& Indent) {
  return Indent + Name + " TO " + GetProfilesText() + " " + CRLF;
}

std::string TVemQuery::WriteText(const std::string& Indent) {
  return Indent + "  QUERY COMBIN " + Name + " TO " + GetProfilesText() + " ( " + Joined(Fields, ",") + " )" +
         CRLF;
}

std::string TVemAnalyze::WriteText(const std::string& Indent) {
  const std::string& J = Indent;
  std::string r = J + "  ANALYZE " + Name + " TO " + GetProfilesText();
  // Index 1 is SPERATE ON and any other mode is GROUP BY, matching ParseAnalyze, which gives GROUP
  // 0 and SPERATE 1.
  const char* modes[] = {" GROUP BY ", " SPERATE ON "};
  if (!RowField.empty()) r += CRLF + J + "    ROW " + modes[RowMode == 1 ? 1 : 0] + RowField;
  if (!ColField.empty()) r += CRLF + J + "    COL" + modes[ColMode == 1 ? 1 : 0] + ColField;
  if (!AggregateField.empty()) {
    const char* aggregates[] = {"    SUM( ", "    COUNT( ", "    CAL( "};
    // Aggregate 1 writes COUNT, 2 writes CAL and anything else writes SUM, the reverse of how
    // ParseAnalyze numbers them.
    r += CRLF + J + aggregates[Aggregate == 1 ? 1 : Aggregate == 2 ? 2 : 0] + AggregateField + " )";
  }
  if (RangeBy.GetCount() > 0) r += CRLF + J + "    RANGE BY( " + Joined(RangeBy, ",") + " )";
  return r + CRLF;
}

std::string TVemProgram::WriteText(const std::string& Indent) {
  // KEY IS and HINT IS are always written because ParseProgram requires both. IMAGEINDEX is always
  // written too.
  return Indent + "PROGRAM " + Name + " TO " + GetProfilesText() + "{" + " KEY IS " + Quoted(KeyText) + " " +
         " HINT IS " + Quoted(HintText) + " IMAGEINDEX = " + IntToStr(ImageIndex) + "}" + CRLF;
}

std::string TVemProfile::WriteText(const std::string&) {
  return Name + "< VALUE = " + IntToStr(Value) + " >";
}

// ---- field groups and fields

TVemTable* TVemFieldGroup::InlineLookupTable() const {
  // The table is written inline only if the field still names a lookup table and points at a
  // nested one.
  if (LookupTable.empty() || !NestedTable) return nullptr;
  // The table still defined here: not taken over since by another LOOKUP, a DETAIL clause or a TABLEGROUP.
  if (NestedTable->Owner != this || NestedTable->Kind != 0) return nullptr;
  return NestedTable;
}

std::string TVemFieldGroup::WriteLookupWhere() const {
  if (LookupWhere.empty()) return {};
  // SAME_PROFILE, the single keyword the grammar reads.
  if (LookupWhere == "PROFILE") return "  WHERE SAME_PROFILE";
  // Any other filter is written as a quoted string.
  return " WHERE  " + Quoted(LookupWhere);
}

std::string TVemFieldGroup::WriteText(const std::string& Indent) {
  // A field and a group share one class. IsField picks the field writer, which has a different
  // clause set.
  if (IsField) return WriteField(Indent);
  const std::string& K = Indent;
  std::string r = K + "GROUP " + Name + "{";
  for (int i = 0; i < Count(); ++i) {
    // A comma line sits between items, which is how ParseFieldGroup presumably separates them. The
    // first item follows the opening brace directly.
    r += i == 0 ? K + CRLF : K + "  ," + CRLF;
    r += GetItem(i)->WriteText(K + "  ");
  }
  r += K + "}" + CRLF;
  // DETAIL before LOOKUP, the order the grammar reads.
  if (IsDetail) {
    const TVemTable* detail = DetailTable;
    const std::string dbName = detail ? detail->DBName : std::string();
    const std::string key = detail ? Joined(detail->PrimaryKey, ",") : std::string();
    // Without a detail table, the clause is still written in full, with an empty DB name, an empty
    // key and READONLY AFTER 999.
    const int32_t readOnlyAfter = detail ? detail->ReadOnlyAfter : 999;
    // A DETAIL clause without a relation is written as TO ALL.
    const std::string profiles = DetailRelation ? DetailRelation->GetProfilesText() : std::string("ALL");
    r += K + "DETAIL<" + DetailName + "( " + dbName + " )" + CRLF;
    r += K + "  TO " + profiles + CRLF;
    r += K + "  KEY IS ( " + key + " )" + " READONLY AFTER " + IntToStr(readOnlyAfter) + ">" + CRLF;
  }
  if (!LookupTable.empty()) {
    if (TVemTable* nested = InlineLookupTable()) {
      r += K + "LOOKUP " + LookupField + " OF " + CRLF + nested->WriteText(K + "  ");
      r += WriteLookupWhere();
    } else {
      r += K + "LOOKUP " + LookupField + " OF " + LookupTable + WriteLookupWhere() + CRLF;
    }
  }
  return r;
}

std::string TVemFieldGroup::WriteField(const std::string& Indent) {
  const std::string& K = Indent;
  // BYTES, the keyword the grammar reads (GetTypeName gives the dialect name BYTE).
  std::string type = GetTypeName(0);
  // The first four letters of the type name are replaced and the rest is kept, so a BYTE name
  // followed by its size becomes BYTES followed by the same size.
  if (FieldType == 12) type = "BYTES" + type.substr(4);
  std::string r = K + Name + " " + type + CRLF;
  if (!Nullable) r += K + "  NOT NULL" + CRLF;
  if (CanQuery) r += K + "  CAN QUERY" + CRLF;
  if (TreeField) r += K + "  TREEFIELD" + CRLF;
  if (AutoRemember) r += K + "  AUTO REMMBER" + CRLF;
  if (ReadOnly) r += K + "  READONLY" + CRLF;
  // Writes one line for each per-profile option of the given kind. The line before the plain
  // option keeps per-profile values ahead of the general one.
  auto profileLines = [&](std::string_view Option, const char* Keyword) {
    for (const auto& entry : ProfileOptions) {
      if (entry->Option == Option)
        r += K + Keyword + Quoted(entry->Value) + " ON PROFILE " + entry->Profile + CRLF;
    }
  };
  profileLines("DEFAULT", "  DEFAULT ");
  if (!DefaultValue.empty()) r += K + "  DEFAULT " + Quoted(DefaultValue) + CRLF;
  profileLines("PROMPT", "  PROMPT ");
  const std::string* prompts[] = {&Prompt1, &Prompt2, &Prompt3, &Prompt4, &Prompt5};
  for (int i = 0; i < 5; ++i) {
    if (!prompts[i]->empty()) r += K + "  PROMPT" + IntToStr(i + 1) + " " + Quoted(*prompts[i]) + CRLF;
  }
  // PROMPT is always written: an empty prompt falls back to the field's name, so once read back
  // the field has an explicit prompt.
  r += K + "  PROMPT " + Quoted(Prompt.empty() ? Name : Prompt) + CRLF;
  profileLines("HINT", "  HINT ");
  if (!Hint.empty()) r += K + "  HINT " + Quoted(Hint) + CRLF;
  if (!ByName.empty()) r += K + "  BYNAME " + Quoted(ByName) + CRLF;
  if (!Order.empty()) r += K + "  " + Order + CRLF;
  if (WidthInGrid >= 0) r += K + "  WIDTHINGRID " + IntToStr(WidthInGrid) + CRLF;
  // Without its own dialog width, the field takes the grid width. Grid 80 with dialog -1 writes
  // WIDTHINDIALOG 80.
  if (WidthInDialog >= 0) {
    r += K + "  WIDTHINDIALOG " + IntToStr(WidthInDialog) + CRLF;
  } else if (WidthInGrid >= 0) {
    r += K + "  WIDTHINDIALOG " + IntToStr(WidthInGrid) + CRLF;
  }
  if (WidthInMaster >= 0) r += K + "  WIDTHINMASTER " + IntToStr(WidthInMaster) + CRLF;
  if (!Control.empty()) r += K + "  CONTROL " + Control + CRLF;
  if (!LookupTable.empty()) {
    TVemTable* nested = InlineLookupTable();
    // An inline table's text already ends with a line break, so the line breaks around BY and
    // DISPLAY go on the other side than for a named lookup.
    if (nested) {
      r += K + "  LOOKUP " + LookupField + " OF " + CRLF + nested->WriteText(K + "  ");
    } else {
      r += K + "  LOOKUP " + LookupField + " OF " + LookupTable;
    }
    r += WriteLookupWhere();
    // BY is part of a field's LOOKUP even when its text is empty.
    if (!nested) r += CRLF;
    r += K + "  BY " + Quoted(LookupBy);
    if (nested) r += CRLF;
    if (!LookupDisplay.empty()) r += K + "  DISPLAY " + Quoted(LookupDisplay);
    if (!nested) r += CRLF;
  }
  if (Values.GetCount() > 0) {
    r += K + "  VALUES ( ";
    for (int i = 0; i < Values.GetCount(); ++i) {
      if (i > 0) r += ",";
      r += Quoted(Values[i]);
    }
    r += std::string(" )") + CRLF;
  }
  if (ColorKeys.GetCount() > 0) {
    r += K + "  COLOR TABLE ( ";
    for (int i = 0; i < ColorKeys.GetCount(); ++i) {
      if (i > 0) r += ",";
      // ColorValues may be shorter than ColorKeys, in which case the key is written with an empty
      // value.
      const std::string value = i < ColorValues.GetCount() ? ColorValues[i] : std::string();
      r += Quoted(ColorKeys[i]) + "=" + value;
    }
    r += std::string(" )") + CRLF;
  }
  return r;
}
