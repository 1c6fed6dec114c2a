/*
 * Exercises the in-memory dataset through its public calls: building tables, moving the cursor,
 * inserting, locating, sorting, filtering, tracking versions and transactions, resolving changes
 * through a delta handler, master links, parameters and lookup fields. Most tests build a
 * three-field table with the fixture's Table helper. They read the visible order back as a
 * comma-joined string through Names, which returns the cursor to where it was. DeltaTest adds a
 * table that starts tracking inside a transaction, plus a handler that writes each resolve call as
 * text, so expected deltas compare as lists of strings. A settings guard restores the process
 * settings after each test, which matters to the test that overwrites the date format.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DB.h"
#include "DateUtils.h"
#include "MemTable.h"
#include "SettingsGuard.h"
#include "SysUtils.h"

namespace {

class MemTableTest : public ::testing::Test {
 protected:
  // ID integer, NAME string, DAY date; one record per name, IDs from 1, days from 2024-01-01.
  std::unique_ptr<TQomCustomMemTable> Table(const std::vector<std::string>& names) {
    auto table = std::make_unique<TQomCustomMemTable>(nullptr);
    table->GetFieldDefs().Add("ID", ftInteger);
    table->GetFieldDefs().Add("NAME", ftString, 64);
    table->GetFieldDefs().Add("DAY", ftDate);
    table->Open();
    int id = 1;
    for (const auto& name : names) {
      table->Append();
      table->FieldByName("ID")->SetAsInteger(id);
      // An empty name skips the write, so that record's NAME stays null rather than holding an
      // empty string; several filter and sort expectations depend on this.
      if (!name.empty()) table->FieldByName("NAME")->SetAsString(name);
      // The ID doubles as the day of January, so the third record is ID 3 on 2024-01-03.
      table->FieldByName("DAY")->SetAsDateTime(EncodeDate(2024, 1, id));
      table->Post();
      ++id;
    }
    table->First();
    return table;
  }

  // Walks the whole visible view from First, so the cursor moves; the bookmark taken first lets it
  // return afterwards. A comma goes before every record after the first, so a null name shows as
  // nothing between commas, as in "b,B,a,,c".
  static std::string Names(TQomCustomMemTable& table) {
    std::string result;
    const TBookmark here = table.GetBookmark();
    for (table.First(); !table.GetEof(); table.Next()) {
      if (table.GetRecNo() > 1) result += ",";
      result += table.FieldByName("NAME")->GetAsString();
    }
    // A zero bookmark, or one whose record was deleted or filtered out, is not used, since
    // GotoBookmark raises for both; the cursor is then left at Eof.
    if (here != 0 && table.BookmarkValid(here)) table.GotoBookmark(here);
    return result;
  }

  static std::string Name(const TQomCustomMemTable& table) {
    return table.FieldByName("NAME")->GetAsString();
  }

  SettingsGuard settings_{SettingsGuard::Iso()};  // restores the process settings after the test
};

// ---- Insertion, bookmarks, Locate ----

TEST_F(MemTableTest, InsertGoesBeforeTheCurrentRecordAndStaysCurrent) {
  auto t = Table({"a", "b", "c"});
  // The cursor is on b, so the new record goes in before b at position 2 and stays current once
  // posted.
  t->Next();
  t->Insert();
  t->FieldByName("NAME")->SetAsString("x");
  t->Post();
  EXPECT_EQ(Name(*t), "x");
  EXPECT_EQ(t->GetRecNo(), 2);
  EXPECT_EQ(Names(*t), "a,x,b,c");
}

TEST_F(MemTableTest, BookmarksSurviveChangesAroundTheRecord) {
  auto t = Table({"a", "b", "c"});
  t->Last();
  const TBookmark c = t->GetBookmark();
  t->First();
  const TBookmark a = t->GetBookmark();
  EXPECT_NE(a, 0);
  // Deleting b and inserting z before a shift the records around both bookmarks, yet each bookmark
  // still finds its own record.
  t->Next();
  t->Delete();  // b
  t->First();
  t->Insert();
  t->FieldByName("NAME")->SetAsString("z");
  t->Post();
  t->GotoBookmark(c);
  EXPECT_EQ(Name(*t), "c");
  t->GotoBookmark(a);
  EXPECT_EQ(Name(*t), "a");
}

TEST_F(MemTableTest, BookmarkOfADeletedOrHiddenRecordIsReported) {
  auto t = Table({"a", "b"});
  const TBookmark a = t->GetBookmark();
  // Delete removes a and leaves the cursor on b, which is checked after the failed jump.
  t->Delete();
  EXPECT_FALSE(t->BookmarkValid(a));
  try {
    t->GotoBookmark(a);
    FAIL();
  } catch (const EDatabaseError& e) {
    // The message carries the bookmark's own number, and the failed jump leaves the cursor where
    // it was.
    EXPECT_EQ(std::string(e.what()), Format("Bookmark %d not found.", a));
  }
  EXPECT_EQ(Name(*t), "b");
  // A zero bookmark raises as well.
  EXPECT_THROW(t->GotoBookmark(0), EDatabaseError);
  t->SetFilter("NAME<>'b'");
  // b is still visible when its bookmark is taken; turning the filter on hides it, and from then
  // on the bookmark counts as invalid.
  const TBookmark b = t->GetBookmark();
  t->SetFiltered(true);
  EXPECT_FALSE(t->BookmarkValid(b));
}

TEST_F(MemTableTest, LocateFindsByTextsOfSeveralFields) {
  auto t = Table({"Alpha", "beta", "Beta", "gamma"});
  struct Case {
    std::string fields;
    std::vector<std::string> values;
    TLocateOptions options;
    bool found;
    int recNo;
  };
  // Records are Alpha (1), beta (2), Beta (3) and gamma (4), and each search starts from the last
  // record. BETA without case finds beta (2) before Beta (3), so matching runs in record order
  // from the top. A failed search leaves the cursor on record 4. The "ID; NAME" case fails only
  // because ID 2 holds lowercase beta. The date is given as text in the date format.
  const Case cases[] = {
      {"NAME", {"Beta"}, 0, true, 3},         {"NAME", {"BETA"}, loCaseInsensitive, true, 2},
      {"NAME", {"gam"}, 0, false, 0},         {"NAME", {"gam"}, loPartialKey, true, 4},
      {"ID;NAME", {"3", "Beta"}, 0, true, 3}, {"ID; NAME", {"2", "Beta"}, 0, false, 0},
      {"DAY", {"2024-01-02"}, 0, true, 2},
  };
  for (const Case& c : cases) {
    t->Last();
    EXPECT_EQ(t->Locate(c.fields, c.values, c.options), c.found) << c.fields << " " << c.values[0];
    EXPECT_EQ(t->GetRecNo(), c.found ? c.recNo : 4) << c.fields << " " << c.values[0];
  }
  // The number of values must match the number of fields, an empty field list is refused, and an
  // unknown field name raises.
  EXPECT_THROW(t->Locate("ID;NAME", std::vector<std::string>{"1"}, 0), EDatabaseError);
  EXPECT_THROW(t->Locate("", std::vector<std::string>{"1"}, 0), EDatabaseError);
  EXPECT_THROW(t->Locate("NOPE", "1"), EDatabaseError);
}

TEST_F(MemTableTest, LocatePostsAPendingEdit) {
  auto t = Table({"a", "b"});
  t->Edit();
  t->FieldByName("NAME")->SetAsString("q");
  // Locate first posts the pending edit, so the search already sees q and the table is back in
  // browse state.
  EXPECT_TRUE(t->Locate("NAME", "q"));
  EXPECT_EQ(t->GetState(), dsBrowse);
}

// ---- Sorting ----

TEST_F(MemTableTest, SortOnAscendingAndDescendingByteOrder) {
  auto t = Table({"b", "B", "a", "", "c"});
  // Records are b, B, a, null and c. Ignoring the locale, names compare byte by byte: the null
  // first, then uppercase before lowercase, giving ",B,a,b,c". Descending reverses this whole
  // order.
  t->SortOn("NAME", mtcoIgnoreLocale);
  EXPECT_EQ(Names(*t), ",B,a,b,c");
  t->SortOn("NAME", mtcoIgnoreLocale | mtcoDescending);
  EXPECT_EQ(Names(*t), "c,b,a,B,");
  // Without case, b and B compare equal and keep their record order, because b is ID 1 and B is ID
  // 2.
  t->SortOn("NAME", mtcoIgnoreLocale | mtcoCaseInsensitive);
  EXPECT_EQ(Names(*t), ",a,b,B,c");
  // An empty field list drops the sort and shows record order again.
  t->SortOn("", 0);
  EXPECT_EQ(Names(*t), "b,B,a,,c");
  // SortOn without options uses the ones stored by SetSortOptions.
  t->SetSortOptions(mtcoIgnoreLocale | mtcoDescending);
  t->SortOn("NAME");
  EXPECT_EQ(Names(*t), "c,b,a,B,");
}

TEST_F(MemTableTest, SortOnKeepsTheCursorOnItsRecord) {
  auto t = Table({"c", "a", "b"});
  // The cursor sits on b, record 3 before the sort; after sorting it is still on b, which is now
  // second.
  t->Locate("NAME", "b");
  t->SortOn("NAME", mtcoIgnoreLocale);
  EXPECT_EQ(Name(*t), "b");
  EXPECT_EQ(t->GetRecNo(), 2);
}

TEST_F(MemTableTest, SortOnSeveralFieldsKeepsTiesInRecordOrder) {
  auto t = Table({"x", "y", "x", "y"});
  // Descending applies to both keys: y (IDs 2 and 4) comes before x (1 and 3), and within each
  // name the ID falls, giving 4231.
  t->SortOn("NAME;ID", mtcoIgnoreLocale | mtcoDescending);
  std::string ids;
  for (t->First(); !t->GetEof(); t->Next()) ids += t->FieldByName("ID")->GetAsString();
  EXPECT_EQ(ids, "4231");
  // On NAME alone, ties fall back to record order rather than to the previous sort, so x gives 1,3
  // and y gives 2,4.
  t->SortOn("NAME", mtcoIgnoreLocale);
  ids.clear();
  for (t->First(); !t->GetEof(); t->Next()) ids += t->FieldByName("ID")->GetAsString();
  EXPECT_EQ(ids, "1324");
}

TEST_F(MemTableTest, SortOnRejectsUnknownAndBlobFields) {
  auto t = std::make_unique<TQomCustomMemTable>(nullptr);
  t->GetFieldDefs().Add("B", ftBlob);
  t->Open();
  // Blob fields cannot be sort keys, and unknown names raise too.
  EXPECT_THROW(t->SortOn("B", 0), EDatabaseError);
  EXPECT_THROW(t->SortOn("NONE", 0), EDatabaseError);
}

TEST_F(MemTableTest, SortedTableKeepsOrderAfterPostAndAutoRepositionFollows) {
  auto t = Table({"b", "d", "f"});
  t->SortOn("NAME", mtcoIgnoreLocale);
  // With AutoReposition on, the posted record moves to its sorted place and the cursor follows it:
  // b becomes z and ends third.
  t->SetAutoReposition(true);
  t->First();
  t->Edit();
  t->FieldByName("NAME")->SetAsString("z");
  t->Post();
  EXPECT_EQ(Name(*t), "z");
  EXPECT_EQ(t->GetRecNo(), 3);
  EXPECT_EQ(Names(*t), "d,f,z");

  // With AutoReposition off, the table is still re-sorted after the post. The cursor keeps
  // position 1, which now shows f, while the edited y has moved to second place.
  t->SetAutoReposition(false);
  t->First();
  t->Edit();
  t->FieldByName("NAME")->SetAsString("y");
  t->Post();
  EXPECT_EQ(t->GetRecNo(), 1);
  EXPECT_EQ(Name(*t), "f");
  EXPECT_EQ(Names(*t), "f,y,z");
}

// ---- Filters ----

TEST_F(MemTableTest, FilterExpressionsSelectRecords) {
  auto t = Table({"a", "b", "c", "d", "", "it's"});
  struct Case {
    const char* filter;
    const char* names;
  };
  // Records are a to d, a null name (ID 5) and it's (ID 6). Keywords and field names match without
  // regard to case, fields may be bracketed, and strings take double quotes or a doubled single
  // quote inside. The null name passes NAME<>'a' but not NAME=''. ID compares as a number even
  // against the quoted '2'. DAY>='2024-01-05' picks days 5 and 6, and ID=1 adds a.
  const Case cases[] = {
      {"NAME='b'", "b"},
      {"name = 'b' OR NAME='d'", "b,d"},
      {"ID>2 and ID<=4", "c,d"},
      {"ID>='2' AND (NAME='b' OR NAME='d')", "b,d"},
      {"NOT NAME='a' AND ID<4", "b,c"},
      {"NAME<>'a'", "b,c,d,,it's"},
      {"NAME=''", ""},
      {"NAME='it''s'", "it's"},
      {"DAY<'2024-01-03'", "a,b"},
      {"DAY>='2024-01-05' or ID=1", "a,,it's"},
      {"NAME=\"c\"", "c"},
      {"[NAME] >= 'c'", "c,d,it's"},
  };
  // Filtering is on before the first SetFilter, so each new expression applies at once.
  t->SetFiltered(true);
  for (const Case& c : cases) {
    t->SetFilter(c.filter);
    EXPECT_EQ(Names(*t), c.names) << c.filter;
  }
  t->SetFiltered(false);
  EXPECT_EQ(t->GetRecordCount(), 6);
}

TEST_F(MemTableTest, EmptyFilterResultIsBofAndEof) {
  auto t = Table({"a"});
  // No record passes, so the view is empty: Bof and Eof both hold and fields read as null.
  t->SetFilter("NAME='zz'");
  t->SetFiltered(true);
  EXPECT_TRUE(t->GetBof());
  EXPECT_TRUE(t->GetEof());
  EXPECT_TRUE(t->IsEmpty());
  EXPECT_TRUE(t->FieldByName("NAME")->IsNull());
}

TEST_F(MemTableTest, BadFiltersAreRejectedAndLeaveTheOldOne) {
  auto t = Table({"a", "b"});
  t->SetFilter("NAME='a'");
  t->SetFiltered(true);
  // Each malformed text raises at SetFilter and leaves the previous filter text and its view in
  // place. Unknown fields and values that do not convert to the field's type are refused here too,
  // because the filter is already active.
  const char* bad[] = {"NAME='a",   "NAME 'a'",  "NAME=",           "='a'",       "NAME='a' AND",
                       "(NAME='a'", "NAME='a')", "NAME=='a' OR",    "NAME ! 'a'", "NAME='a'; DROP TABLE X",
                       "NOPE='a'",  "ID='abc'",  "DAY='not a date'"};
  for (const char* filter : bad) {
    EXPECT_THROW(t->SetFilter(filter), EDatabaseError) << filter;
    EXPECT_EQ(t->GetFilter(), "NAME='a'");
    EXPECT_EQ(Names(*t), "a") << filter;
  }
  // Nesting 200 parentheses deep is refused, as is a run of 200 NOTs, since both deepen the
  // expression.
  std::string deep(200, '(');
  EXPECT_THROW(t->SetFilter(deep + "NAME='a'" + std::string(200, ')')), EDatabaseError);
  std::string nots;
  for (int i = 0; i < 200; ++i) nots += "NOT ";
  EXPECT_THROW(t->SetFilter(nots + "NAME='a'"), EDatabaseError);
  // A long chain is flat and fine.
  std::string chain = "NAME='b'";
  for (int i = 0; i < 5000; ++i) chain += " OR NAME='a'";
  t->SetFilter(chain);
  EXPECT_EQ(Names(*t), "a,b");
}

TEST_F(MemTableTest, FilterNamingAnUnknownFieldIsReportedWhenItTakesEffect) {
  auto t = Table({"a"});
  // With filtering off, the text is accepted without checking its fields. The error comes when
  // SetFiltered(true) applies it, and the table then stays unfiltered.
  t->SetFilter("NOPE='1'");
  EXPECT_THROW(t->SetFiltered(true), EDatabaseError);
  EXPECT_FALSE(t->GetFiltered());
  EXPECT_EQ(t->GetRecordCount(), 1);
}

TEST_F(MemTableTest, PostedRecordLeavingTheFilterDisappears) {
  auto t = Table({"a", "b", "c"});
  t->SetFilter("NAME<>'x'");
  t->SetFiltered(true);
  t->Next();
  t->Edit();
  t->FieldByName("NAME")->SetAsString("x");
  // Once posted as x, b fails the filter, so it leaves the view and the cursor moves on to the
  // next visible record, c.
  t->Post();
  EXPECT_EQ(Names(*t), "a,c");
  EXPECT_EQ(Name(*t), "c");
  t->SetFiltered(false);
  EXPECT_EQ(Names(*t), "a,x,c");
}

TEST_F(MemTableTest, InsertIntoAFilteredTableLandsBeforeTheCurrentRecord) {
  auto t = Table({"a", "b", "c", "d"});
  t->SetFilter("NAME<>'b'");
  t->SetFiltered(true);
  t->Next();  // c
  t->Insert();
  t->FieldByName("NAME")->SetAsString("n");
  // In the underlying order n goes straight before c and so after the hidden b, which shows once
  // the filter is off.
  t->Post();
  EXPECT_EQ(Names(*t), "a,n,c,d");
  t->SetFiltered(false);
  EXPECT_EQ(Names(*t), "a,b,n,c,d");
}

// ---- Versions, transactions and the delta ----

// Records each resolve call as "kind:old->new" over NAME (ID for deletes).
class RecordingHandler : public TQomCustomDeltaHandler {
 public:
  using TQomCustomDeltaHandler::TQomCustomDeltaHandler;
  std::vector<std::string> calls;

 protected:
  // Writes each field except DAY as orig->new, with null for an empty variant. For example, a NAME
  // change from b to b2 on ID 2 reads "mod:2->2;b->b2;".
  std::string Describe(const char* kind) {
    std::string text = kind;
    text += ":";
    for (int i = 0; i < GetFieldCount(); ++i) {
      if (GetField(i)->GetFieldName() == "DAY") continue;
      text += (std::holds_alternative<std::monostate>(GetOrigValue(i)) ? "null" : GetOrigAsString(i)) + "->" +
              (std::holds_alternative<std::monostate>(GetValue(i)) ? "null" : GetAsString(i)) + ";";
    }
    return text;
  }
  void InsertRecord() override {
    // Each callback checks that the handler reports the status that matches the call.
    EXPECT_EQ(GetRecordStatus(), usInserted);
    calls.push_back(Describe("ins"));
  }
  void ModifyRecord() override {
    EXPECT_EQ(GetRecordStatus(), usModified);
    calls.push_back(Describe("mod"));
  }
  void DeleteRecord() override {
    EXPECT_EQ(GetRecordStatus(), usDeleted);
    calls.push_back(Describe("del"));
  }
};

class DeltaTest : public MemTableTest {
 protected:
  // A table as the study tables run it: loaded, then tracked from a check point inside a transaction.
  std::unique_ptr<TQomCustomMemTable> Tracked(const std::vector<std::string>& names) {
    auto t = Table(names);
    // Transactions need versioning switched on with the all-since-check-point mode;
    // VersioningOffRecordsNoDelta shows that both are checked.
    t->SetVersioningMode(mtvmAllSinceCheckPoint);
    t->SetEnableVersioning(true);
    t->StartTransaction();
    t->Checkpoint();
    // The fixture owns the handler, so it outlives the table unless a test frees it.
    handler_ = std::make_unique<RecordingHandler>(nullptr);
    t->SetDeltaHandler(handler_.get());
    return t;
  }

  std::vector<std::string> Resolve() {
    // Cleared first so each call returns only the calls of this pass.
    handler_->calls.clear();
    handler_->Resolve();
    return handler_->calls;
  }

  std::unique_ptr<RecordingHandler> handler_;
};

TEST_F(DeltaTest, OneResolveCallPerChangedRecordWithOldAndNewValues) {
  auto t = Tracked({"a", "b", "c", "d"});
  EXPECT_TRUE(Resolve().empty());
  t->Locate("NAME", "b");
  t->Edit();
  t->FieldByName("NAME")->SetAsString("b1");
  t->Post();
  t->Edit();
  t->FieldByName("NAME")->SetAsString("b2");  // a second edit is still one change from the check point
  t->Post();
  t->Locate("NAME", "c");
  // c is deleted unchanged, so its delete shows the same values on both sides.
  t->Delete();
  t->Append();
  t->FieldByName("ID")->SetAsInteger(9);
  t->FieldByName("NAME")->SetAsString("n");
  t->Post();
  t->Locate("NAME", "d");
  t->Edit();
  // Clearing NAME is recorded as a change to null.
  t->FieldByName("NAME")->Clear();
  t->Post();
  EXPECT_EQ(t->GetUpdateStatus(), usModified);
  // The expected list has the delete first, then the two modifications in record order, then the
  // appended record, whose ID was null at the check point.
  const std::vector<std::string> expected = {
      "del:3->3;c->c;",
      "mod:2->2;b->b2;",
      "mod:4->4;d->null;",
      "ins:null->9;null->n;",
  };
  EXPECT_EQ(Resolve(), expected);
  // Resolving leaves the delta as it is; a check point empties it.
  EXPECT_EQ(Resolve(), expected);
  t->Checkpoint();
  EXPECT_TRUE(Resolve().empty());
}

TEST_F(DeltaTest, ChangesThatCancelOutLeaveNoDelta) {
  auto t = Tracked({"a", "b"});
  t->Append();
  t->FieldByName("NAME")->SetAsString("n");
  t->Post();
  t->Edit();
  t->FieldByName("NAME")->SetAsString("n2");
  t->Post();
  t->Delete();  // inserted and deleted since the check point
  t->First();
  t->Edit();
  t->FieldByName("NAME")->SetAsString("z");
  t->Post();
  t->Edit();
  t->FieldByName("NAME")->SetAsString("a");  // back to the check point's value
  t->Post();
  // a is edited back to its check-point value and the appended record is deleted again, so nothing
  // is left to resolve.
  EXPECT_EQ(t->GetUpdateStatus(), usUnmodified);
  EXPECT_TRUE(Resolve().empty());
}

TEST_F(DeltaTest, ModifiedThenDeletedResolvesAsDeleteWithCheckpointValues) {
  auto t = Tracked({"a"});
  t->Edit();
  t->FieldByName("NAME")->SetAsString("x");
  t->Post();
  t->Delete();
  // The delete carries the check-point value a as old and the last posted x as new.
  EXPECT_EQ(Resolve(), std::vector<std::string>{"del:1->1;a->x;"});
}

TEST_F(DeltaTest, EmptyTableLeavesNoDelta) {
  auto t = Tracked({"a", "b"});
  t->Edit();
  t->FieldByName("NAME")->SetAsString("x");
  t->Post();
  t->Last();
  t->Delete();
  // EmptyTable after a modification and a delete leaves no delta at all. A record appended
  // afterwards still resolves as an insert, with the unset ID null on both sides.
  t->EmptyTable();
  EXPECT_TRUE(t->IsEmpty());
  EXPECT_TRUE(t->GetBof() && t->GetEof());
  EXPECT_TRUE(Resolve().empty());
  t->Append();
  t->FieldByName("NAME")->SetAsString("n");
  t->Post();
  EXPECT_EQ(Resolve(), std::vector<std::string>{"ins:null->null;null->n;"});
}

TEST_F(DeltaTest, FilteredOutRecordsAreStillResolved) {
  auto t = Tracked({"a", "b"});
  t->Last();
  t->Edit();
  t->FieldByName("NAME")->SetAsString("hidden");
  t->Post();
  t->SetFilter("NAME='a'");
  t->SetFiltered(true);
  // The filter hides the modified record from the view, yet Resolve still reports it.
  EXPECT_EQ(Resolve(), std::vector<std::string>{"mod:2->2;b->hidden;"});
}

TEST_F(DeltaTest, VersioningOffRecordsNoDelta) {
  auto t = Table({"a", "b"});
  RecordingHandler handler(nullptr);
  t->SetDeltaHandler(&handler);
  // With versioning off nothing is tracked, so Resolve makes no calls, and StartTransaction
  // raises.
  t->SetEnableVersioning(false);
  t->Edit();
  t->FieldByName("NAME")->SetAsString("x");
  t->Post();
  t->Append();
  t->Post();
  t->Last();
  t->Delete();
  handler.Resolve();
  EXPECT_TRUE(handler.calls.empty());
  EXPECT_THROW(t->StartTransaction(), EDatabaseError);
  t->SetEnableVersioning(true);
  // The one-version mode is also refused for transactions, with its own message.
  t->SetVersioningMode(mtvm1SinceCheckPoint);
  try {
    t->StartTransaction();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Transactioning requires multiversion versioning.");
  }
}

TEST_F(DeltaTest, RollbackRestoresRecordsAndDelta) {
  auto t = Tracked({"a", "b", "c"});
  t->Edit();
  t->FieldByName("NAME")->SetAsString("x");
  t->Post();
  t->StartTransaction();  // nested
  t->Next();
  t->Delete();
  t->Append();
  t->FieldByName("NAME")->SetAsString("n");
  t->Post();
  // Rolling back the nested level brings b back, drops n and keeps the outer level's edit to x.
  t->Rollback();
  EXPECT_EQ(t->GetTransactionLevel(), 1);
  EXPECT_EQ(Names(*t), "x,b,c");
  EXPECT_EQ(Resolve(), std::vector<std::string>{"mod:1->1;a->x;"});
  t->EmptyTable();
  t->Rollback();  // the outer transaction also brings back what EmptyTable removed
  EXPECT_EQ(t->GetTransactionLevel(), 0);
  EXPECT_EQ(Names(*t), "a,b,c");
  EXPECT_TRUE(Resolve().empty());
  t->Rollback();  // without a transaction: nothing
  EXPECT_EQ(Names(*t), "a,b,c");
}

TEST_F(DeltaTest, RollbackDropsAPendingEditAndKeepsTheCursorSane) {
  auto t = Tracked({"a", "b", "c"});
  t->Last();
  t->Edit();
  t->FieldByName("NAME")->SetAsString("x");
  // Rollback with an unposted edit cancels it, so the record keeps c and the table returns to
  // browse state.
  t->Rollback();
  EXPECT_EQ(t->GetState(), dsBrowse);
  EXPECT_EQ(Name(*t), "c");
  t->StartTransaction();
  t->First();
  t->Append();
  t->Post();
  // This rollback removes the appended record; the cursor must still land on one of the three
  // remaining records.
  t->Rollback();
  EXPECT_EQ(t->GetRecordCount(), 3);
  EXPECT_GE(t->GetRecNo(), 1);
  EXPECT_LE(t->GetRecNo(), 3);
}

TEST_F(DeltaTest, CommitKeepsChangesAndTheDelta) {
  auto t = Tracked({"a"});
  t->Edit();
  t->FieldByName("NAME")->SetAsString("x");
  t->Post();
  t->Commit();
  EXPECT_EQ(t->GetTransactionLevel(), 0);
  // After Commit no transaction is left, so this Rollback changes nothing, and the edit stays in
  // the delta.
  t->Rollback();
  EXPECT_EQ(Name(*t), "x");
  EXPECT_EQ(Resolve().size(), 1u);
}

TEST_F(DeltaTest, BlobValuesReachTheHandler) {
  auto t = std::make_unique<TQomCustomMemTable>(nullptr);
  t->GetFieldDefs().Add("B", ftBlob);
  t->Open();
  t->SetVersioningMode(mtvmAllSinceCheckPoint);
  t->SetEnableVersioning(true);
  t->Checkpoint();
  struct Handler : TQomCustomDeltaHandler {
    using TQomCustomDeltaHandler::TQomCustomDeltaHandler;
    std::string bytes;
    void InsertRecord() override { bytes = std::get<std::string>(GetValue(0)); }
  } handler(nullptr);
  t->SetDeltaHandler(&handler);
  t->Append();
  {
    // The block ends the stream's lifetime before Post.
    auto stream = t->CreateBlobStream(t->FieldByName("B"), bmWrite);
    // The bytes include a NUL, so comparing the full 3-byte string checks that the value was not
    // cut short at it.
    stream->WriteBuffer("a\0b", 3);
  }
  t->Post();
  handler.Resolve();
  EXPECT_EQ(handler.bytes, std::string("a\0b", 3));
}

TEST_F(DeltaTest, HandlerWithoutTableAndFreedPartnersAreSafe) {
  RecordingHandler lone(nullptr);
  try {
    // A handler that was never given a table raises on Resolve.
    lone.Resolve();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Delta handler is not assigned to any memorytables.");
  }
  auto t = Tracked({"a"});
  // Freeing the handler clears the table's pointer to it.
  handler_.reset();
  EXPECT_EQ(t->GetDeltaHandler(), nullptr);
  RecordingHandler second(nullptr);
  t->SetDeltaHandler(&second);
  // Freeing the table clears the handler's dataset, after which Resolve raises as it does for a
  // lone handler.
  t.reset();
  EXPECT_EQ(second.GetDataSet(), nullptr);
  EXPECT_THROW(second.Resolve(), EDatabaseError);
}

TEST_F(DeltaTest, CloseDropsRecordsDeltaAndTransactions) {
  auto t = Tracked({"a"});
  t->Delete();
  // Close drops the delete, the open transaction and the delta; reopening starts at level zero.
  t->Close();
  t->Open();
  EXPECT_EQ(t->GetTransactionLevel(), 0);
  EXPECT_TRUE(Resolve().empty());
}

// ---- Data sources, master links, parameters ----

TEST_F(MemTableTest, MasterLinkFiresOnMasterScrollOpenAndClose) {
  auto master = Table({"a", "b", "c"});
  auto detail = Table({"x"});
  TDataSource source(nullptr);
  source.SetDataSet(master.get());
  TMasterDataLink link(detail.get());
  std::vector<std::string> seen;
  link.OnMasterChange = [&] { seen.push_back("change:" + link.GetFields().at(0)->GetAsString()); };
  link.OnMasterDisable = [&] { seen.push_back("disable"); };
  // Connecting before any field names are set reports the link as disabled.
  link.SetDataSource(&source);
  EXPECT_EQ(seen, std::vector<std::string>{"disable"});  // no fields yet
  seen.clear();
  link.SetFieldNames("NAME");
  master->Next();
  master->Next();  // at the last record; a further Next moves nowhere
  master->Next();
  master->Edit();
  master->FieldByName("NAME")->SetAsString("c2");
  master->Post();
  master->Close();
  master->Open();  // empty now
  // Two Nexts give b and c and the third adds nothing, so change:a comes from setting the field
  // names. The post gives c2, Close gives disable, and reopening the empty master gives a change
  // with an empty NAME.
  const std::vector<std::string> expected = {"change:a",  "change:b", "change:c",
                                             "change:c2", "disable",  "change:"};
  EXPECT_EQ(seen, expected);
  seen.clear();
  detail->Close();  // a closed detail hears nothing
  master->First();
  EXPECT_TRUE(seen.empty());
}

TEST_F(MemTableTest, MasterLinkRejectsUnknownFieldsAndSurvivesFreedPartners) {
  auto master = Table({"a"});
  auto detail = Table({"x"});
  auto source = std::make_unique<TDataSource>(nullptr);
  source->SetDataSet(master.get());
  TMasterDataLink link(detail.get());
  int disabled = 0;
  link.OnMasterDisable = [&] { ++disabled; };
  link.SetDataSource(source.get());
  EXPECT_THROW(link.SetFieldNames("NOPE"), EDatabaseError);
  // Field names may have a space after the semicolon.
  link.SetFieldNames("ID; NAME");
  EXPECT_EQ(link.GetFields().size(), 2u);
  master.reset();  // the source stays, empty
  // Freeing the master clears the source's dataset. The link then goes inactive, drops its fields
  // and reports the master as disabled.
  EXPECT_EQ(source->GetDataSet(), nullptr);
  EXPECT_FALSE(link.GetActive());
  EXPECT_TRUE(link.GetFields().empty());
  EXPECT_GE(disabled, 1);
  // Freeing the source clears the link's data source.
  source.reset();
  EXPECT_EQ(link.GetDataSource(), nullptr);
}

TEST_F(MemTableTest, ParamsKeepNamedTypedValues) {
  TParams params;
  params.CreateParam(ftString, "NAME")->SetAsString("Ann");
  // The unknown type turns into integer once an integer is assigned, as checked below.
  params.CreateParam(ftUnknown, "N")->SetAsInteger(7);
  params.CreateParam(ftDate, "D")->SetAsDateTime(EncodeDate(2024, 3, 1));
  params.CreateParam(ftFloat, "F");
  ASSERT_EQ(params.GetCount(), 4);
  EXPECT_EQ(params[1]->GetDataType(), ftInteger);
  // Parameter names match without regard to case.
  EXPECT_EQ(params.ParamByName("name")->GetAsString(), "Ann");
  EXPECT_EQ(params.ParamByName("N")->GetAsFloat(), 7.0);
  EXPECT_EQ(params.ParamByName("D")->GetAsString(), "2024-03-01");
  EXPECT_TRUE(params.ParamByName("F")->IsNull());
  EXPECT_EQ(params.FindParam("X"), nullptr);
  EXPECT_THROW(params.ParamByName("X"), EDatabaseError);
  // Index 4 is past the last of four parameters.
  EXPECT_THROW(params.GetItem(4), EListError);
  // Ann does not convert to an integer.
  EXPECT_THROW(params[0]->GetAsInteger(), EConvertError);
  params.Clear();
  EXPECT_EQ(params.GetCount(), 0);
}

// ---- Lookup fields ----

TEST_F(MemTableTest, LookupFieldShowsTheMatchingRecordOfAnotherTable) {
  auto people = Table({"Ann", "Bob"});  // ID 1, 2
  auto visits = std::make_unique<TQomCustomMemTable>(nullptr);
  visits->GetFieldDefs().Add("PERSON", ftString, 8);
  visits->Open();
  // WHO shows the NAME of the people record whose ID equals the visit's PERSON.
  TField* who = visits->AddLookupField("WHO", "PERSON", people.get(), "ID", "NAME");
  ASSERT_NE(who, nullptr);
  EXPECT_EQ(who->GetFieldKind(), fkLookup);
  EXPECT_EQ(who->GetDataType(), ftString);
  // Person 7 has no match, so its WHO reads as empty.
  for (const char* person : {"2", "1", "7"}) {
    visits->Append();
    visits->FieldByName("PERSON")->SetAsString(person);
    visits->Post();
  }
  std::string shown;
  for (visits->First(); !visits->GetEof(); visits->Next()) shown += who->GetAsString() + ",";
  EXPECT_EQ(shown, "Bob,Ann,,");
  EXPECT_EQ(people->GetRecNo(), 1);  // the lookup table's cursor stays
  visits->First();
  visits->Edit();
  // Lookup fields cannot be written. Changing PERSON in the edit buffer changes what WHO shows
  // even before posting.
  EXPECT_THROW(who->SetAsString("x"), EDatabaseError);
  visits->FieldByName("PERSON")->SetAsString("1");
  EXPECT_EQ(who->GetAsString(), "Ann");  // follows the record being edited
  visits->Post();
  // A lookup field can be neither a sort key nor a filter field. Adding a field whose name already
  // exists raises, whatever the case of the name.
  EXPECT_THROW(visits->SortOn("WHO", 0), EDatabaseError);
  visits->SetFilter("WHO='Ann'");
  EXPECT_THROW(visits->SetFiltered(true), EDatabaseError);
  EXPECT_THROW(visits->AddLookupField("who", "PERSON", people.get(), "ID", "NAME"), EDatabaseError);
  EXPECT_THROW(visits->AddLookupField("PERSON", "PERSON", people.get(), "ID", "NAME"), EDatabaseError);

  visits->Close();  // the field comes back with the table
  visits->Open();
  ASSERT_NE(visits->FindField("WHO"), nullptr);
  visits->Append();
  visits->FieldByName("PERSON")->SetAsString("2");
  visits->Post();
  EXPECT_EQ(visits->FieldByName("WHO")->GetAsString(), "Bob");
  // Once the lookup table is freed, WHO reads as null.
  people.reset();
  EXPECT_TRUE(visits->FieldByName("WHO")->IsNull());
}

TEST_F(DeltaTest, LookupFieldsAddNothingToTheDelta) {
  auto t = Tracked({"a"});
  auto other = Table({"z"});
  // The posted NAME equals its check-point value and the lookup field adds nothing, so nothing
  // resolves.
  t->AddLookupField("L", "ID", other.get(), "ID", "NAME");
  t->Edit();
  t->FieldByName("NAME")->SetAsString("a");
  t->Post();
  EXPECT_TRUE(Resolve().empty());
}

TEST_F(MemTableTest, DateFilterReadsTheUsersDateFormat) {
  auto t = Table({"a", "b", "c", "d"});
  // The fixture's settings guard puts these formats back after the test.
  FormatSettings.ShortDateFormat = "dd/mm/yyyy";
  FormatSettings.DateSeparator = '/';
  // 03/01/2024 is the third of January: compared as a date, not as text.
  t->SetFilter("DAY<'03/01/2024'");
  t->SetFiltered(true);
  EXPECT_EQ(Names(*t), "a,b");
  // A new filter applies at once while filtering is on: days 2 and 3 pass.
  t->SetFilter("DAY>='02/01/2024' AND DAY<='03/01/2024'");
  EXPECT_EQ(Names(*t), "b,c");
}

TEST_F(MemTableTest, FiltersOnNumbersAndFlags) {
  auto t = std::make_unique<TQomCustomMemTable>(nullptr);
  t->GetFieldDefs().Add("F", ftFloat);
  t->GetFieldDefs().Add("B", ftBoolean);
  t->Open();
  const std::pair<double, bool> rows[] = {{1.5, true}, {-2, false}, {10, true}};
  for (auto [f, b] : rows) {
    t->Append();
    t->FieldByName("F")->SetAsFloat(f);
    t->FieldByName("B")->SetAsBoolean(b);
    t->Post();
  }
  t->Append();  // all null
  t->Post();
  // The rows are 1.5/true, -2/false, 10/true and an all-null row.
  t->SetFiltered(true);
  // The null row fails comparisons but passes <>. So F<>1.5 counts -2, 10 and the null row (3),
  // and B<>'true' counts false and null (2). In the OR, the null row passes neither side, leaving
  // 3. Booleans accept True in any case and 0 or 1.
  const std::pair<const char*, int> cases[] = {{"F>1", 2},       {"F<0", 1},        {"F='1.5'", 1},
                                               {"B='True'", 2},  {"B=0", 1},        {"F<>1.5", 3},
                                               {"B<>'true'", 2}, {"F>-3 OR B=1", 3}};
  for (auto [filter, count] : cases) {
    t->SetFilter(filter);
    EXPECT_EQ(t->GetRecordCount(), count) << filter;
  }
  // maybe does not convert to a boolean.
  EXPECT_THROW(t->SetFilter("B='maybe'"), EDatabaseError);
}

}  // namespace

namespace {

// Inserts, appends, edits and deletes in a sorted, filtered table leave the same view as sorting and
// filtering the records afresh: among records that sort alike, the records' own order.
TEST_F(MemTableTest, ChangesInASortedFilteredTableKeepTheOrderASortAfreshGives) {
  // Reads the visible IDs in order as a comma-terminated string and leaves the cursor at Eof.
  const auto ids = [](TQomCustomMemTable& t) {
    std::string out;
    for (t.First(); !t.GetEof(); t.Next()) out += t.FieldByName("ID")->GetAsString() + ",";
    return out;
  };
  // An empty table, sorted on NAME and filtered to hide c, is changed only through its view.
  auto t = Table({});
  t->SortOn("NAME", mtcoIgnoreLocale);
  t->SetFilter("NAME<>'c'");
  t->SetFiltered(true);
  // A fixed seed makes every run take the same 400 steps.
  unsigned seed = 12345;
  // Returns a value in 0..n-1 taken from the high bits of the next state.
  const auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const unsigned what = next(4);
    // A quarter of the steps delete a random visible record, a quarter edit one, a quarter insert
    // before one, and the rest append. A step whose view is empty also appends. SetRecNo counts
    // from 1, hence the +1.
    if (what == 3 && t->GetRecordCount() > 0) {
      t->SetRecNo(static_cast<int>(next(static_cast<unsigned>(t->GetRecordCount()))) + 1);
      t->Delete();
    } else {
      if (what == 2 && t->GetRecordCount() > 0) {
        t->SetRecNo(static_cast<int>(next(static_cast<unsigned>(t->GetRecordCount()))) + 1);
        // An edit keeps the record's ID; only new records take the step number.
        t->Edit();
      } else if (what == 1 && t->GetRecordCount() > 0) {
        t->SetRecNo(static_cast<int>(next(static_cast<unsigned>(t->GetRecordCount()))) + 1);
        t->Insert();
        t->FieldByName("ID")->SetAsInteger(step);
      } else {
        t->Append();
        t->FieldByName("ID")->SetAsInteger(step);
      }
      // Names come from a to e, so some posts write c and leave the view, and equal names are
      // frequent.
      t->FieldByName("NAME")->SetAsString(std::string(1, static_cast<char>('a' + next(5))));
      t->FieldByName("DAY")->SetAsDateTime(EncodeDate(2024, 1, 1) + next(90));
      t->Post();
    }
    // A mismatch with the fresh sort stops the test, and the scoped trace names the step.
    const std::string kept = ids(*t);
    t->SortOn("NAME", mtcoIgnoreLocale);  // sorts and filters the records afresh
    ASSERT_EQ(ids(*t), kept);
  }
}

}  // namespace
