/*
 * Renders a loaded definition model as one indented text dump that tests can compare as a string.
 * DumpModel walks the tables, then the tasks, then the views, and ends with the user group names,
 * appending everything to one shared string. DumpTable writes a table's attribute line and its
 * state, profile, user, report, query, analyze, program and detail sections, then hands each field
 * group to DumpGroup. DumpGroup recurses into nested fields, adding one space of indent per level.
 * When Written is true, source line numbers and the min, max and mask attributes are left out.
 */
#include "DefinitionTestSupport.h"

#include "SysUtils.h"

namespace kestra::definitions::test {

namespace {

// Joins the entries with "|" inside brackets, so an empty list prints "[]" and the entries A and B
// print "[A|B]".
std::string List(const TStringList& L) {
  std::string r = "[";
  for (int i = 0; i < L.GetCount(); ++i) r += (i ? "|" : "") + L[i];
  return r + "]";
}

std::string Ptr(const TVemCollect* Item) {
  return Item ? "<" + Item->Name + ">" : "<none>";
}

// Appends to the caller's current line without a newline; each caller ends the line itself.
void DumpProfiles(std::string& r, const TVemProfileListRelate& Item) {
  r += " profiles=" + List(Item.Profiles);
}

// Declared ahead because DumpTable recurses into field groups before DumpGroup is defined.
void DumpGroup(std::string& r, TVemFieldGroup& G, const std::string& Pad, bool Written);

void DumpTable(std::string& r, TVemTable& T, const std::string& Pad, bool Written) {
  r += Pad + "TABLE " + T.Name + " kind=" + IntToStr(T.Kind) + " owner=" + Ptr(T.Owner) +
       (Written ? std::string() : " line=" + IntToStr(T.Line)) + " group=" + T.GroupName + " db=" + T.DBName +
       " plugin=" + T.PlugIn + " auto=" + IntToStr(T.AutoCreate) + " multi=" + IntToStr(T.MultiDatabase) +
       " lock=" + IntToStr(T.NeedLock) + " database=" + T.Database + " ownername=" + T.OwnerName +
       " fetch=" + IntToStr(T.FetchSize) + " userfield=" + T.UserField +
       " readonlyafter=" + IntToStr(T.ReadOnlyAfter) + " key=" + List(T.PrimaryKey) + " trigger={" +
       T.Trigger + "} analyzefields=" + List(T.AnalyzeFields) + " profilefield=" + T.ProfileField + "\n";
  // Only the state group is checked for null; every later group of the table is dereferenced
  // directly, so each must exist.
  if (T.StateGroup) {
    r += Pad + " STATES " + T.StateGroup->Name + "\n";
    for (int i = 0; i < T.StateGroup->Count(); ++i) {
      TVemState& s = *T.StateGroup->GetState(i);
      // Each mode value runs straight into its list or field with no separator, so read-only mode
      // 1 with fields A and B prints " ro=1[A|B]".
      r += Pad + "  " + s.Name + "=" + IntToStr(s.Value) + " color=" + s.Color +
           " ro=" + IntToStr(s.ReadOnlyMode) + List(s.AccessFields) + " dis=" + IntToStr(s.DisableMode) +
           List(s.EnableFields) + " for=" + IntToStr(s.ForMode) + s.ForField + " order=" + s.OrderBy +
           " class=" + s.ClassBy + "\n";
    }
  }
  for (int i = 0; i < T.ProfileGroup->Count(); ++i)
    r += Pad + " PROFILE " + T.ProfileGroup->GetProfile(i)->Name + "=" +
         IntToStr(T.ProfileGroup->GetProfile(i)->Value) + "\n";
  for (int i = 0; i < T.UserGroup->Count(); ++i) {
    TVemTableUser& u = *T.UserGroup->GetUser(i);
    r += Pad + " USER " + u.Name;
    // Each entry's name is followed directly by its state list.
    for (int j = 0; j < u.Count(); ++j) r += " " + u.GetEntry(j)->Name + List(u.GetEntry(j)->States);
    r += "\n";
  }
  for (int i = 0; i < T.ReportGroup->Count(); ++i) {
    r += Pad + " REPORT " + T.ReportGroup->GetReport(i)->Name;
    DumpProfiles(r, *T.ReportGroup->GetReport(i));
    r += "\n";
  }
  for (int i = 0; i < T.QueryGroup->Count(); ++i) {
    TVemQuery& q = *T.QueryGroup->GetQuery(i);
    r += Pad + " QUERY " + q.Name + " fields=" + List(q.Fields);
    DumpProfiles(r, q);
    r += "\n";
  }
  for (int i = 0; i < T.AnalyzeGroup->Count(); ++i) {
    TVemAnalyze& a = *T.AnalyzeGroup->GetAnalyze(i);
    r += Pad + " ANALYZE " + a.Name + " row=" + IntToStr(a.RowMode) + a.RowField +
         " col=" + IntToStr(a.ColMode) + a.ColField + " agg=" + IntToStr(a.Aggregate) + a.AggregateField +
         " range=" + List(a.RangeBy);
    DumpProfiles(r, a);
    r += "\n";
  }
  for (int i = 0; i < T.ProgramGroup->Count(); ++i) {
    TVemProgram& p = *T.ProgramGroup->GetProgram(i);
    r += Pad + " PROGRAM " + p.Name + " key=" + p.KeyText + " hint=" + p.HintText +
         " image=" + IntToStr(p.ImageIndex);
    DumpProfiles(r, p);
    r += "\n";
  }
  for (int i = 0; i < T.Details->Count(); ++i) {
    TVemDetailTable& d = *T.Details->GetDetail(i);
    r += Pad + " DETAILREL " + d.Name + " owner=" + Ptr(d.Owner) + " pairs=" + List(d.KeyPairs);
    DumpProfiles(r, d);
    r += "\n";
  }
  // Top-level field groups sit one space deeper than the table line, the same depth as its section
  // lines.
  for (int i = 0; i < T.Count(); ++i) DumpGroup(r, *T.GetFieldGroup(i), Pad + " ", Written);
}

// The FIELD or GROUP label comes from IsField, and each recursion adds one space, so nesting depth
// shows as indentation.
void DumpGroup(std::string& r, TVemFieldGroup& G, const std::string& Pad, bool Written) {
  r += Pad + (G.IsField ? "FIELD " : "GROUP ") + G.Name + " owner=" + Ptr(G.Owner) +
       (Written ? std::string() : " line=" + IntToStr(G.Line)) + " detail=" + IntToStr(G.IsDetail) +
       G.DetailName + " type=" + IntToStr(G.FieldType) + "(" + G.Size + ") default=" + G.DefaultValue +
       " prompt=" + G.Prompt + "/" + G.Prompt1 + "/" + G.Prompt2 + "/" + G.Prompt3 + "/" + G.Prompt4 + "/" +
       G.Prompt5 + " hint=" + G.Hint + " control=" + G.Control + " values=" + List(G.Values) +
       " null=" + IntToStr(G.Nullable) + " byname=" + G.ByName + " order=" + G.Order +
       " query=" + IntToStr(G.CanQuery) + " tree=" + IntToStr(G.TreeField) +
       " remember=" + IntToStr(G.AutoRemember) + " widths=" + IntToStr(G.WidthInGrid) + "," +
       IntToStr(G.WidthInDialog) + "," + IntToStr(G.WidthInMaster) + " ro=" + IntToStr(G.ReadOnly) +
       " lookup=" + G.LookupField + "@" + G.LookupTable + " where=" + G.LookupWhere + " by=" + G.LookupBy +
       " display=" + G.LookupDisplay + " nested=" + Ptr(G.NestedTable) +
       " relation=" + Ptr(G.DetailRelation) + " colors=" + List(G.ColorKeys) + List(G.ColorValues);
  // These three attributes are dumped only when Written is false.
  if (!Written) r += " min=" + G.MinValue + " max=" + G.MaxValue + " mask=" + G.PictureMask;
  // Each profile option is printed as {Option:Profile=Value}, in the container's own order.
  for (const auto& o : G.ProfileOptions) r += " {" + o->Option + ":" + o->Profile + "=" + o->Value + "}";
  r += "\n";
  for (int i = 0; i < G.Count(); ++i) DumpGroup(r, *G.GetField(i), Pad + " ", Written);
}

}  // namespace

// Tables, tasks and views start unindented, and their sections always come in this order, so two
// models dump to equal strings only when their contents and ordering match.
std::string DumpModel(TVemSQLData& Data, bool Written) {
  std::string r;
  for (int i = 0; i < Data.TableGroup->Count(); ++i) DumpTable(r, *Data.TableGroup->GetTable(i), "", Written);
  for (int i = 0; i < Data.TaskGroup->Count(); ++i) {
    TVemTask& t = *Data.TaskGroup->GetTask(i);
    r += "TASK " + t.Name + " group=" + t.GroupName +
         (Written ? std::string() : " line=" + IntToStr(t.Line)) + " plugin=" + t.PlugIn +
         " dataset=" + t.DataSet + "\n";
    // A task's details are printed as one-space-indented MASTER lines, each name followed by its
    // key pairs.
    for (int j = 0; j < t.Count(); ++j)
      r += " MASTER " + t.GetDetail(j)->Name + List(t.GetDetail(j)->KeyPairs) + "\n";
  }
  for (int i = 0; i < Data.ViewGroup->Count(); ++i) {
    TVemView& v = *Data.ViewGroup->GetView(i);
    r += "VIEW " + v.Name + " group=" + v.GroupName +
         (Written ? std::string() : " line=" + IntToStr(v.Line)) + " plugin=" + v.PlugIn +
         " db=" + v.Database + " fetch=" + IntToStr(v.FetchSize) + " cols=" + List(v.ColumnNames) +
         List(v.ColumnSources) + " from=" + v.FromText + " where=" + v.WhereText + "\n";
  }
  // The USERS line is always written, so a model with no user groups still ends with "USERS []".
  r += "USERS " + List(Data.UserGroupNames) + "\n";
  return r;
}

}  // namespace kestra::definitions::test
