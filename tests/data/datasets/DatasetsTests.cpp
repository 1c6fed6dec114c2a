// The data-set list: events, series, sorting, print selection, removal and the imaging hooks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "DCM_Datasets.h"
#include "DateUtils.h"
#include "Exception.h"
#include "HookGuard.h"

// The cases below name only the keys they set (designated initializers); the rest stay empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// What a test data set carries; unset keys leave their element out.
struct Keys {
  std::string Modality;
  std::string SeriesUID;
  std::optional<int> SeriesNumber;
  std::string StudyUID;
  std::optional<int> InstanceNumber;
  std::optional<double> SliceLocation;
  std::optional<TDateTime> AcquisitionDate;
  std::optional<TDateTime> AcquisitionTime;
  std::optional<TDateTime> ContentTime;
  std::string SOPInstanceUID;
};

// Builds a data set holding only the keys set in k; numbers go through SetInteger, while floats
// and date-times are set as value 0 of an element made by FindOrAdd.
std::unique_ptr<TDicomDataset> MakeDataset(const Keys& k) {
  auto dataset = std::make_unique<TDicomDataset>();
  TDicomAttributes* list = dataset->GetAttributes();
  if (!k.Modality.empty()) list->SetString(0x0008, 0x0060, k.Modality);
  if (!k.SeriesUID.empty()) list->SetString(0x0020, 0x000E, k.SeriesUID);
  if (k.SeriesNumber) list->SetInteger(0x0020, 0x0011, *k.SeriesNumber);
  if (!k.StudyUID.empty()) list->SetString(0x0020, 0x000D, k.StudyUID);
  if (k.InstanceNumber) list->SetInteger(0x0020, 0x0013, *k.InstanceNumber);
  if (k.SliceLocation) list->FindOrAdd(0x0020, 0x1041)->SetAsFloat(0, *k.SliceLocation);
  if (k.AcquisitionDate) list->FindOrAdd(0x0008, 0x0022)->SetAsDateTime(0, *k.AcquisitionDate);
  if (k.AcquisitionTime) list->FindOrAdd(0x0008, 0x0032)->SetAsDateTime(0, *k.AcquisitionTime);
  if (k.ContentTime) list->FindOrAdd(0x0008, 0x0033)->SetAsDateTime(0, *k.ContentTime);
  if (!k.SOPInstanceUID.empty()) list->SetString(0x0008, 0x0018, k.SOPInstanceUID);
  return dataset;
}

// A data set whose only element is its Series Instance UID.
std::unique_ptr<TDicomDataset> Series(const std::string& uid) {
  return MakeDataset({.SeriesUID = uid});
}

// Records every event of a list as one text each.
struct EventLog {
  std::vector<std::string> Lines;
  // Each handler checks the sender and logs the list's state at the moment of the event: the count
  // in a change line, the data set's index in an add line.
  void Attach(TDicomDatasets& list) {
    list.OnModilityChange = [this, &list](TObject* sender, const std::string& modality) {
      EXPECT_EQ(sender, &list);
      Lines.push_back("modality " + modality);
    };
    list.OnDatasetChange = [this, &list](TObject* sender) {
      EXPECT_EQ(sender, &list);
      Lines.push_back("change " + std::to_string(list.GetCount()));
    };
    list.OnAddDataset = [this, &list](TObject* sender, TDicomDataset* dataset) {
      EXPECT_EQ(sender, &list);
      Lines.push_back("add " + std::to_string(list.IndexOfDataset(dataset)));
    };
  }
  // Hands back the lines logged so far and empties the log, so each check sees only the events
  // since the one before.
  std::vector<std::string> Take() { return std::exchange(Lines, {}); }
};

using Lines = std::vector<std::string>;

TEST(DatasetsEvents, AddAndClearFireInOrder) {
  TDicomDatasets list(nullptr);
  EventLog log;
  log.Attach(list);

  list.AddDataset(MakeDataset({.Modality = "CR"}));
  // Adding to an empty list: the modality, a change that already sees the count 1, then the add at
  // index 0.
  EXPECT_EQ(log.Take(), (Lines{"modality CR", "change 1", "add 0"}));
  EXPECT_EQ(list.GetLastModility(), "CR");

  list.AddDataset(MakeDataset({.Modality = "MR"}));
  // A different modality on a later add fires no modality event.
  EXPECT_EQ(log.Take(), (Lines{"change 2", "add 1"}));

  list.Clear();
  // Clear forgets the last modality without firing a modality event.
  EXPECT_EQ(log.Take(), (Lines{"change 0"}));
  EXPECT_EQ(list.GetLastModility(), "");
  EXPECT_EQ(list.GetCount(), 0);

  list.Clear();  // an empty list: nothing
  EXPECT_EQ(log.Take(), Lines{});

  list.AddDataset(MakeDataset({.Modality = "CR"}));  // the same modality is reported again
  EXPECT_EQ(log.Take(), (Lines{"modality CR", "change 1", "add 0"}));
}

// Records the listeners' notices as texts: the kind, then the data set's Series Instance UID (or "*"), its
// position in the list while it is told (so a removed one is still there), and the count.
struct NoticeLog : IDicomDatasetsListener {
  std::vector<std::string> Lines;
  std::function<void()> Also;
  void DatasetsChanged(TDicomDatasets& Sender, const TDatasetsChange& Change) override {
    // Indexed by Change.Kind, so the order of these texts is what maps each kind to its name.
    static const char* const kinds[] = {"removing", "list", "picture", "marks", "lock"};
    std::string line = kinds[Change.Kind];
    // A notice without a data set prints "*"; otherwise the series UID and the index the list
    // gives the data set during the notice.
    line += Change.Dataset == nullptr ? std::string(" *")
                                      : " " + Change.Dataset->GetAttributes()->GetString(0x0020, 0x000E) +
                                            "@" + std::to_string(Sender.IndexOfDataset(Change.Dataset));
    Lines.push_back(line + " of " + std::to_string(Sender.GetCount()));
    // Also lets a test act from inside a notice, while the list is still telling its listeners.
    if (Also) Also();
  }
  std::vector<std::string> Take() { return std::exchange(Lines, {}); }
};

TEST(DatasetsListeners, EveryChangeOfTheListIsToldBeforeAndAfter) {
  TDicomDatasets list(nullptr);
  NoticeLog log;
  list.AddListener(&log);
  list.AddListener(&log);  // once only
  list.AddDataset(Series("a"));
  list.InsertDataset(0, Series("b"));
  list.AddDataset(Series("c"));
  // One list notice per insertion, after the data set is placed: b inserted at 0 pushes a to 1,
  // and c lands at 2.
  EXPECT_EQ(log.Take(), (Lines{"list a@0 of 1", "list b@0 of 2", "list c@2 of 3"}));
  list.DeleteDataset(1);
  // The list is b, a, c, so index 1 is a: it is announced while still in place, then a list notice
  // without a data set gives the count after.
  EXPECT_EQ(log.Take(), (Lines{"removing a@1 of 3", "list * of 2"}));
  std::unique_ptr<TDicomDataset> taken = list.RemoveDataset(list.GetItem(0));
  EXPECT_EQ(log.Take(), (Lines{"removing b@0 of 2", "list * of 1"}));
  list.RemoveDataset(taken.get());  // no longer in the list: nothing goes
  EXPECT_EQ(log.Take(), Lines{});
  list.AddDataset(Series("d"));
  // Drops the notice of d's add.
  log.Take();
  list.SortDatasets(dsmInstanceNumber);
  // A sort is one list notice without a data set.
  EXPECT_EQ(log.Take(), (Lines{"list * of 2"}));
  // Listeners get exactly the kind and data set that NotifyListeners is given.
  list.NotifyListeners(dckMarks, list.GetItem(1));
  EXPECT_EQ(log.Take(), (Lines{"marks d@1 of 2"}));
  list.Clear();
  // Clear announces one removal for all (no data set, count still 2) and then one list notice with
  // the count 0.
  EXPECT_EQ(log.Take(), (Lines{"removing * of 2", "list * of 0"}));

  // A listener that the one before it removes is not told; one removed is told no more.
  NoticeLog second;
  list.AddListener(&second);
  // log is told first and removes second while being told, so second must hear nothing of this
  // add.
  log.Also = [&] { list.RemoveListener(&second); };
  list.AddDataset(Series("e"));
  EXPECT_EQ(log.Take(), (Lines{"list e@0 of 1"}));
  EXPECT_EQ(second.Take(), Lines{});
  list.RemoveListener(&log);
  list.AddDataset(Series("f"));
  EXPECT_EQ(log.Take(), Lines{});
}

TEST(DatasetsEvents, ModalityIsReportedOnlyWhenItChanges) {
  TDicomDatasets list(nullptr);
  EventLog log;
  log.Attach(list);
  list.AddDataset(MakeDataset({.Modality = "CT"}));
  TDicomDataset* first = list.GetItem(0);
  auto removed = list.RemoveDataset(first);
  ASSERT_EQ(removed.get(), first);
  // RemoveDataset hands the data set back to the caller and fires only a change.
  EXPECT_EQ(log.Take(), (Lines{"modality CT", "change 1", "add 0", "change 0"}));
  list.AddDataset(std::move(removed));  // the last modality was not cleared by the removal
  EXPECT_EQ(log.Take(), (Lines{"change 1", "add 0"}));
  list.AddDataset(MakeDataset({.Modality = "MR"}));
  list.RemoveDataset(list.GetItem(0));  // one left, with another modality
  // When a removal leaves the list with another modality, the modality event comes before the
  // change.
  EXPECT_EQ(log.Take(), (Lines{"change 2", "add 1", "modality MR", "change 1"}));
}

TEST(DatasetsEvents, DestroyingTheListFiresNothing) {
  // The list belongs to a heap component, so the owner's deletion, not the test, frees it.
  auto* owner = new TComponent(nullptr);
  auto* list = new TDicomDatasets(owner);
  int events = 0;
  list->OnDatasetChange = [&](TObject*) { ++events; };
  list->AddDataset(MakeDataset({}));
  list->AddDataset(MakeDataset({}));
  // The adds' events are not counted; only those fired while the list is destroyed.
  events = 0;
  delete owner;  // the owner frees the list
  EXPECT_EQ(events, 0);
}

TEST(DatasetsAdd, AddSetsListIndexLabelModeAndLoadsSelectionFlags) {
  TDicomDatasets list(nullptr);
  // Set before the adds, so each added data set takes the mode and the hook is told it.
  list.SetAnnotationLabelMode(3);
  std::vector<std::pair<TDicomDataset*, int>> passed;
  TDicomDatasetsHooks hooks;
  hooks.SetAnnotationLabelMode = [&](TDicomDataset* d, uint8_t mode) { passed.emplace_back(d, mode); };
  HookGuard installed(SetDicomDatasetsHooks, hooks);

  auto dataset = MakeDataset({});
  // A stored selection flag 0, which AddDataset is expected to load into the data set.
  dataset->GetAttributes()->SetInteger(SelectionFlagGroup, ImageIsSelected0Element, 1);
  TDicomDataset* added = list.AddDataset(std::move(dataset));
  list.AddDataset(MakeDataset({}));
  EXPECT_EQ(added->ListIndex, 0);
  EXPECT_EQ(list.GetItem(1)->ListIndex, 1);
  EXPECT_EQ(added->AnnotationLabelMode, 3);
  EXPECT_TRUE(added->GetAttributes()->GetImageIsSelected0());
  // The hook sees both adds, each with the list's mode 3.
  ASSERT_EQ(passed.size(), 2u);
  EXPECT_EQ(passed[0], std::make_pair(added, 3));
  // Adding null answers null and leaves the count at 2.
  EXPECT_EQ(list.AddDataset(nullptr), nullptr);
  EXPECT_EQ(list.GetCount(), 2);
}

TEST(DatasetsAdd, InsertPlacesWithoutListIndexOrSelectionFlags) {
  TDicomDatasets list(nullptr);
  EventLog log;
  list.AddDataset(Series("A"));
  list.AddDataset(Series("C"));
  // Attached after the first two adds, so only the insert's events are logged.
  log.Attach(list);
  auto dataset = Series("B");
  // A value that AddDataset would overwrite; the insert must keep it.
  dataset->ListIndex = -7;
  dataset->GetAttributes()->SetInteger(SelectionFlagGroup, ImageIsSelected0Element, 1);
  TDicomDataset* inserted = list.InsertDataset(1, std::move(dataset));
  EXPECT_EQ(list.IndexOfDataset(inserted), 1);
  EXPECT_EQ(inserted->ListIndex, -7);
  // The stored selection flag is not loaded on insert.
  EXPECT_FALSE(inserted->GetAttributes()->GetImageIsSelected0());
  EXPECT_EQ(log.Take(), (Lines{"change 3", "add 1"}));
  // A, B and C all differ, so the series list has three starts, B's at index 1.
  EXPECT_EQ(list.GetSeriesCount(), 3);
  EXPECT_EQ(list.GetSeriesDataset(1), inserted);

  // A position past the count (4 of 3) or a negative one throws; the count itself appends.
  EXPECT_THROW(list.InsertDataset(4, Series("D")), EListError);
  EXPECT_THROW(list.InsertDataset(-1, Series("D")), EListError);
  list.InsertDataset(3, Series("D"));  // at the end
  EXPECT_EQ(list.GetCount(), 4);
}

TEST(DatasetsAdd, ReferenceLinesAreAddedOnlyWhileSwitchedOn) {
  TDicomDatasets list(nullptr);
  Lines calls;
  TDicomDatasetsHooks hooks;
  // Records the index and registers the data set as a localizer, so switching off has something to
  // clear.
  hooks.AddReferenceLines = [&](TDicomDatasets& sender, TDicomDataset* d, bool checkLocalizer) {
    EXPECT_EQ(&sender, &list);
    EXPECT_TRUE(checkLocalizer);
    calls.push_back("lines " + std::to_string(sender.IndexOfDataset(d)));
    sender.AddLocalizer(d->GetAttributes());
    return static_cast<TDicomDrawObject*>(nullptr);
  };
  hooks.ClearReferenceLines = [&](TDicomAttributes* localizer) {
    for (int i = 0; i < list.GetCount(); ++i)
      if (list.GetItem(i)->GetAttributes() == localizer) calls.push_back("clear " + std::to_string(i));
  };
  // The previous hooks are kept and put back at the end of the test.
  TDicomDatasetsHooks previous = SetDicomDatasetsHooks(hooks);
  list.OnAddDataset = [&](TObject*, TDicomDataset*) { calls.push_back("add"); };

  list.AddDataset(MakeDataset({}));
  // While switched off, only the add event appears.
  EXPECT_EQ(calls, (Lines{"add"}));
  calls.clear();
  list.SetAutoShowReffrenceLine(true);
  EXPECT_TRUE(list.GetAutoShowReffrenceLine());
  list.AddDataset(MakeDataset({}));
  list.AddDataset(MakeDataset({}));
  // Each add calls the hook before the add event; the first data set, added while off, got none.
  EXPECT_EQ(calls, (Lines{"lines 1", "add", "lines 2", "add"}));
  EXPECT_EQ(list.GetLocalizers().size(), 2u);
  calls.clear();
  list.SetAutoShowReffrenceLine(false);
  // Switching off clears each localizer, here the attributes of items 1 and 2, and empties the
  // localizer list.
  EXPECT_EQ(calls, (Lines{"clear 1", "clear 2"}));
  EXPECT_TRUE(list.GetLocalizers().empty());

  SetDicomDatasetsHooks(previous);
  EXPECT_EQ(list.AddReferenceLines(list.GetItem(0), true), nullptr);  // no hook: nothing
}

TEST(DatasetsAdd, AddFromFileThatFailsLeavesTheListUnchanged) {
  TDicomDatasets list(nullptr);
  EventLog log;
  log.Attach(list);
  // A path that cannot be opened throws and fires nothing.
  EXPECT_THROW(list.AddFromFile("/nonexistent/file.dcm"), Exception);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(log.Take(), Lines{});
}

TEST(DatasetsAdd, AddFromStreamReadsARawStreamAndForwardsElementReads) {
  // (0008,0060) "CR" in implicit VR little endian, without preamble.
  const uint8_t bytes[] = {0x08, 0x00, 0x60, 0x00, 0x02, 0x00, 0x00, 0x00, 'C', 'R'};
  TMemoryStream stream;
  stream.WriteBuffer(bytes, sizeof bytes);
  stream.SetPosition(0);
  TDicomDatasets list(nullptr);
  EventLog log;
  log.Attach(list);
  list.OnReadAttribute = [&](TObject* sender, TDicomAttribute* a, int64_t) {
    EXPECT_EQ(sender, &list);
    log.Lines.push_back("read " + std::to_string(a->GetElement()));
  };
  TDicomDataset* dataset = list.AddFromStream(&stream, false);
  ASSERT_NE(dataset, nullptr);
  // The element read (element 0x0060, decimal 96) is reported before the modality, change and add
  // events.
  EXPECT_EQ(log.Take(), (Lines{"read 96", "modality CR", "change 1", "add 0"}));
}

// ---- Series ----

TEST(DatasetsSeries, RunsOfEqualSeriesUIDsFormOneSeriesEach) {
  TDicomDatasets list(nullptr);
  // Series are runs of equal UIDs in list order: the A at index 3 starts a series of its own,
  // apart from the run at 0.
  for (const char* uid : {"A", "A", "B", "A"}) list.AddDataset(Series(uid));
  ASSERT_EQ(list.GetSeriesCount(), 3);
  EXPECT_EQ(list.GetSeriesDataset(0), list.GetItem(0));
  EXPECT_EQ(list.GetSeriesDataset(1), list.GetItem(2));
  EXPECT_EQ(list.GetSeriesDataset(2), list.GetItem(3));
  EXPECT_EQ(list.GetSeriesDataset(3), nullptr);
  EXPECT_EQ(list.GetSeriesDataset(-1), nullptr);

  EXPECT_EQ(list.GetSeriesImageCount(1), 3);  // every "A" of the list
  EXPECT_EQ(list.GetSeriesImageCount(2), 1);
  // An index past the three series gives 0.
  EXPECT_EQ(list.GetSeriesImageCount(4), 0);
  EXPECT_EQ(list.GetSeriesIndex(list.GetItem(3)), 0);  // the first entry with that UID
  EXPECT_EQ(list.GetSeriesIndex(list.GetItem(2)), 1);
  EXPECT_EQ(list.GetSeriesIndex(nullptr), -1);
  // IndexOfSeriesStart gives the list index where the data set's run begins: item 1 lies in the
  // run that starts at 0.
  EXPECT_EQ(list.IndexOfSeriesStart(list.GetItem(2)), 2);
  EXPECT_EQ(list.IndexOfSeriesStart(list.GetItem(1)), 0);
  EXPECT_EQ(list.FirstIndexOfSeries("A"), 0);
  EXPECT_EQ(list.LastIndexOfSeries("A"), 3);
  EXPECT_EQ(list.FirstIndexOfSeries("B"), 2);
  EXPECT_EQ(list.LastIndexOfSeries("Z"), -1);
  auto stranger = Series("A");
  // Membership goes by pointer: a data set outside the list is not found even with the UID A.
  EXPECT_EQ(list.IndexOfDataset(stranger.get()), -1);
  EXPECT_EQ(list.IndexOfSeriesStart(Series("Z").get()), -1);
}

TEST(DatasetsSeries, WithoutSeriesUIDTheSeriesNumberGroups) {
  struct Case {
    const char* what;
    std::vector<std::optional<int>> numbers;
    std::vector<int> starts;
  };
  // Without a Series Instance UID a series starts wherever the series number differs from the one
  // before: {0, 0, 1, 1, 0} starts at 0, 2 and 4.
  const std::vector<Case> cases = {
      {"first with number 0 still starts a series", {0, 0, 1, 1, 0}, {0, 2, 4}},
      {"first without a number still starts a series", {std::nullopt, std::nullopt, 2}, {0, 2}},
      {"first with another number", {5, 5, 5}, {0}},
      {"a number that comes again starts again", {1, 2, 1}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TDicomDatasets list(nullptr);
    // An unset optional leaves the Series Number element out.
    for (const auto& number : c.numbers) list.AddDataset(MakeDataset({.SeriesNumber = number}));
    std::vector<int> starts;
    for (int i = 0; i < list.GetSeriesCount(); ++i)
      starts.push_back(list.IndexOfDataset(list.GetSeriesDataset(i)));
    EXPECT_EQ(starts, c.starts);
  }
}

TEST(DatasetsSeries, EventListenersSeeTheSeriesListBeforeTheChange) {
  TDicomDatasets list(nullptr);
  std::vector<int> seen;
  list.OnDatasetChange = [&](TObject*) { seen.push_back(list.GetSeriesCount()); };
  list.OnAddDataset = [&](TObject*, TDicomDataset*) { seen.push_back(list.GetSeriesCount()); };
  list.AddDataset(Series("A"));
  list.AddDataset(Series("B"));
  // Both handlers see the series list as it was before the add: 0 for the first add, 1 for the
  // second.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 1, 2}));
}

// ---- Sorting ----

// Instance numbers of the list in its order (0 for none).
std::vector<int> Order(TDicomDatasets& list) {
  std::vector<int> order;
  for (int i = 0; i < list.GetCount(); ++i)
    order.push_back(list.GetItem(i)->GetAttributes()->GetInteger(0x0020, 0x0013));
  return order;
}

TEST(DatasetsSort, EveryModeOrdersByItsKeysWithMissingKeysLast) {
  // d1 comes before d2 and t1 before t2 in the mode 3 and 4 cases.
  const TDateTime d1 = EncodeDate(2024, 1, 1), d2 = EncodeDate(2024, 1, 2);
  const TDateTime t1 = EncodeTime(9, 0, 0, 0), t2 = EncodeTime(10, 0, 0, 0);
  struct Case {
    const char* what;
    int mode;
    std::vector<Keys> datasets;  // InstanceNumber names each data set
    std::vector<int> expected;
  };
  // expected lists instance numbers in the sorted order; in the first mode 3 case, 4 (d1, t1)
  // comes before 2 and 3 (d1, t2), which content time t1 then t2 orders, and 1 (d2) comes last.
  const std::vector<Case> cases = {
      {"mode 0: instance number",
       0,
       {{.InstanceNumber = 3}, {.InstanceNumber = 1}, {.InstanceNumber = 2}},
       {1, 2, 3}},
      {"mode 0: SOP instance UID breaks ties, ordinal",
       0,
       {{.InstanceNumber = 2, .SOPInstanceUID = "1.2.b"},
        {.InstanceNumber = 2, .SOPInstanceUID = "1.2.B"},
        {.InstanceNumber = 1}},
       {1, 2, 2}},
      {"study UID, then series number, come first",
       0,
       {{.SeriesNumber = 2, .StudyUID = "1.1", .InstanceNumber = 1},
        {.SeriesNumber = 1, .StudyUID = "1.1", .InstanceNumber = 2},
        {.SeriesNumber = 1, .StudyUID = "1.0", .InstanceNumber = 3}},
       {3, 2, 1}},
      {"any other mode is mode 0", 9, {{.InstanceNumber = 2}, {.InstanceNumber = 1}}, {1, 2}},
      {"mode 1: slice location ascending",
       1,
       {{.InstanceNumber = 1, .SliceLocation = 10.5},
        {.InstanceNumber = 2, .SliceLocation = -3},
        {.InstanceNumber = 3, .SliceLocation = 7}},
       {2, 3, 1}},
      {"mode 2: slice location descending",
       2,
       {{.InstanceNumber = 1, .SliceLocation = 10.5},
        {.InstanceNumber = 2, .SliceLocation = -3},
        {.InstanceNumber = 3, .SliceLocation = 7}},
       {1, 3, 2}},
      {"mode 1: missing slice locations last, in their order",
       1,
       {{.InstanceNumber = 1, .SliceLocation = 5},
        {.InstanceNumber = 2},
        {.InstanceNumber = 3, .SliceLocation = 1},
        {.InstanceNumber = 4},
        {.InstanceNumber = 5, .SliceLocation = 3}},
       {3, 5, 1, 2, 4}},
      {"mode 2: missing slice locations last",
       2,
       {{.InstanceNumber = 1},
        {.InstanceNumber = 2, .SliceLocation = 1},
        {.InstanceNumber = 3, .SliceLocation = 2}},
       {3, 2, 1}},
      {"mode 3: date, time, then content time",
       3,
       {{.InstanceNumber = 1, .AcquisitionDate = d2, .AcquisitionTime = t1, .ContentTime = t1},
        {.InstanceNumber = 2, .AcquisitionDate = d1, .AcquisitionTime = t2, .ContentTime = t1},
        {.InstanceNumber = 3, .AcquisitionDate = d1, .AcquisitionTime = t2, .ContentTime = t2},
        {.InstanceNumber = 4, .AcquisitionDate = d1, .AcquisitionTime = t1, .ContentTime = t2}},
       {4, 2, 3, 1}},
      {"mode 3: a missing part ends the comparison and goes last",
       3,
       {{.InstanceNumber = 1, .AcquisitionDate = d1},
        {.InstanceNumber = 2},
        {.InstanceNumber = 3, .AcquisitionDate = d1, .AcquisitionTime = t2},
        {.InstanceNumber = 4, .AcquisitionDate = d1, .AcquisitionTime = t1, .ContentTime = t1},
        {.InstanceNumber = 5, .AcquisitionDate = d1, .AcquisitionTime = t1}},
       {4, 5, 3, 1, 2}},
      {"mode 4: content time is not a key",
       4,
       {{.InstanceNumber = 1, .AcquisitionDate = d1, .AcquisitionTime = t1, .ContentTime = t2},
        {.InstanceNumber = 2, .AcquisitionDate = d1, .AcquisitionTime = t1, .ContentTime = t1},
        {.InstanceNumber = 3, .AcquisitionDate = d1}},
       {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TDicomDatasets list(nullptr);
    for (const auto& k : c.datasets) list.AddDataset(MakeDataset(k));
    // Each case sorts a fresh list, built in the case's order.
    list.SortDatasets(c.mode);
    EXPECT_EQ(Order(list), c.expected);
  }
}

// What a sort in Mode may look at in a data set: equal texts for data sets the order calls equal.
std::string SortProjection(const Keys& k, int mode) {
  // A missing key shows as "-", so two data sets missing the same key project equal.
  auto part = [](const std::optional<double>& v) { return v ? std::to_string(*v) : std::string("-"); };
  // Dereferenced without a check: every key set given here must have a series number.
  std::string s = std::to_string(*k.SeriesNumber) + "|";
  switch (mode) {
    case 1:
    case 2:
      return s + part(k.SliceLocation);
    case 3:
    case 4: {
      s += part(k.AcquisitionDate);
      // Modes 3 and 4 stop at the first missing part, as the sort ends its comparison there; mode
      // 4 never looks at content time.
      if (!k.AcquisitionDate) return s;
      s += "|" + part(k.AcquisitionTime);
      if (!k.AcquisitionTime || mode == 4) return s;
      return s + "|" + part(k.ContentTime);
    }
    default:
      // Mode 0, and any other, projects the instance number, unique per data set here, so the two
      // orders must match exactly.
      return s + std::to_string(*k.InstanceNumber);
  }
}

TEST(DatasetsSort, ManyDataSetsWithRandomlyMissingKeysSortConsistently) {
  // Calling every pair with a missing key "equal" is no ordering at all; with a proper one the sorted
  // keys do not depend on the order the data sets came in, and missing keys come last.
  std::mt19937 random(7);
  std::vector<Keys> keys;
  // Instance numbers 0 to 299 also index keys; series numbers are 0 to 2, slice location and date
  // are present two times in three, and each time one time in two.
  for (int i = 0; i < 300; ++i) {
    Keys k;
    k.InstanceNumber = i;
    k.SeriesNumber = static_cast<int>(random() % 3);
    if (random() % 3) k.SliceLocation = static_cast<double>(random() % 50) - 25.0;
    if (random() % 3) k.AcquisitionDate = EncodeDate(2024, 1, 1 + static_cast<int>(random() % 3));
    if (random() % 2) k.AcquisitionTime = EncodeTime(static_cast<int>(random() % 3), 0, 0, 0);
    if (random() % 2) k.ContentTime = EncodeTime(static_cast<int>(random() % 3), 0, 0, 0);
    keys.push_back(k);
  }
  for (int mode = 0; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    std::vector<Keys> mixed = keys;
    // The same generator goes on, so the shuffle differs for each mode but is the same in every
    // run.
    std::shuffle(mixed.begin(), mixed.end(), random);
    std::vector<std::vector<std::string>> projections;
    for (const auto* input : {&keys, &mixed}) {
      TDicomDatasets list(nullptr);
      for (const auto& k : *input) list.AddDataset(MakeDataset(k));
      list.SortDatasets(mode);
      std::vector<std::string> projection;
      // Order yields instance numbers, which index keys.
      for (int index : Order(list))
        projection.push_back(SortProjection(keys[static_cast<size_t>(index)], mode));
      projections.push_back(projection);
    }
    // Data sets the sort calls equal may come in either order, so only their projections are
    // compared.
    EXPECT_EQ(projections[0], projections[1]);
    // For the slice modes adjacent pairs are checked directly: series number ascending, then slice
    // location in the mode's direction, and within a series a missing location never before a
    // present one.
    if (mode == 1 || mode == 2) {
      const std::vector<int> order = [&] {
        TDicomDatasets list(nullptr);
        for (const auto& k : mixed) list.AddDataset(MakeDataset(k));
        list.SortDatasets(mode);
        return Order(list);
      }();
      for (size_t i = 0; i + 1 < order.size(); ++i) {
        const Keys& x = keys[static_cast<size_t>(order[i])];
        const Keys& y = keys[static_cast<size_t>(order[i + 1])];
        if (*x.SeriesNumber != *y.SeriesNumber) {
          EXPECT_LT(*x.SeriesNumber, *y.SeriesNumber);
        } else if (x.SliceLocation && y.SliceLocation) {
          EXPECT_TRUE(mode == 1 ? *x.SliceLocation <= *y.SliceLocation
                                : *x.SliceLocation >= *y.SliceLocation);
        } else {
          EXPECT_FALSE(!x.SliceLocation && y.SliceLocation) << "missing before present at " << i;
        }
      }
    }
  }
}

TEST(DatasetsSort, SortingDoesNotRebuildTheSeriesList) {
  TDicomDatasets list(nullptr);
  list.AddDataset(MakeDataset({.SeriesUID = "B", .SeriesNumber = 2}));
  list.AddDataset(MakeDataset({.SeriesUID = "A", .SeriesNumber = 1}));
  TDicomDataset* b = list.GetItem(0);
  // Mode 0 puts A (series number 1) first, but the series list still names b as series 0 until
  // RebuildSeriesList runs.
  list.SortDatasets(0);
  EXPECT_EQ(list.GetItem(1), b);
  EXPECT_EQ(list.GetSeriesDataset(0), b);
  list.RebuildSeriesList();
  EXPECT_EQ(list.GetSeriesDataset(1), b);
}

// ---- Print selection ----

// Installs an image factory whose images have one frame (the print flag then decides selection).
class PrintSelection : public ::testing::Test {
 protected:
  // The factory's functions cast the TDicomImage pointer back to this type, and only they touch
  // it.
  struct FakeImage {
    int Frames = 1;
  };
  void SetUp() override {
    TDicomImageFactory f;
    f.CreateImage = [](TDicomAttributes* a) {
      auto* image = new FakeImage;
      // A Number of Frames above 1 gives that frame count, anything else 1.
      image->Frames = a->GetInteger(0x0028, 0x0008) > 1 ? a->GetInteger(0x0028, 0x0008) : 1;
      return reinterpret_cast<TDicomImage*>(image);
    };
    f.FreeImage = [](TDicomImage* image) { delete reinterpret_cast<FakeImage*>(image); };
    f.GetFrameCount = [](TDicomImage* image) { return reinterpret_cast<FakeImage*>(image)->Frames; };
    // The previous factory is kept and put back in TearDown.
    Previous = SetDicomImageFactory(std::move(f));
  }
  void TearDown() override { SetDicomImageFactory(Previous); }

  // An image data set of series Uid, marked for printing or not, marked (flag 0) or not.
  static std::unique_ptr<TDicomDataset> Image(const std::string& uid, bool print, bool marked = false) {
    auto dataset = Series(uid);
    TDicomAttributes* list = dataset->GetAttributes();
    // An empty pixel element is enough for the data set to count as an image here.
    list->FindOrAdd(0x7FE0, 0x0010);
    if (print) list->SetInteger(SelectionFlagGroup, ImageIsSelected1Element, 1);
    if (marked) list->SetInteger(SelectionFlagGroup, ImageIsSelected0Element, 1);
    return dataset;
  }

  TDicomImageFactory Previous;
};

TEST_F(PrintSelection, CountsItemsAndIndicesFollowTheSelection) {
  TDicomDatasets list(nullptr);
  TDicomDataset* a = list.AddDataset(Image("A", false, true));
  TDicomDataset* b = list.AddDataset(Image("B", true));
  TDicomDataset* c = list.AddDataset(Image("C", false));
  TDicomDataset* d = list.AddDataset(Image("D", true, true));
  list.AddDataset(MakeDataset({.SeriesUID = "E"}));  // no pixel data: never selected

  EXPECT_EQ(list.GetCount(), 5);
  EXPECT_EQ(list.GetImageCount(), 2);
  EXPECT_EQ(list.GetSelectedCount(), 2);
  EXPECT_EQ(list.GetSelectedAttributes(0), b->GetAttributes());
  EXPECT_EQ(list.GetSelectedAttributes(1), d->GetAttributes());
  EXPECT_EQ(list.GetSelectedAttributes(2), nullptr);
  EXPECT_EQ(list.GetMarkedAttributes(0), a->GetAttributes());
  EXPECT_EQ(list.GetMarkedAttributes(1), d->GetAttributes());
  // Indexes out of range answer null rather than throwing.
  EXPECT_EQ(list.GetItem(5), nullptr);
  EXPECT_EQ(list.GetItem(-1), nullptr);

  // In print-selection mode the list shows only the print-flagged images: b and d, at 0 and 1.
  list.SetPrintSelectionMode(true);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetItem(0), b);
  EXPECT_EQ(list.GetItem(1), d);
  EXPECT_EQ(list.GetItem(2), nullptr);  // past the selection: none, not the first data set
  EXPECT_EQ(list.IndexOfDataset(d), 1);
  EXPECT_EQ(list.IndexOfDataset(a), -1);
  EXPECT_EQ(list.IndexOfDataset(c), -1);
  // Marked lookups see only the selection too: a drops out and d becomes the first marked.
  EXPECT_EQ(list.GetMarkedAttributes(0), d->GetAttributes());
  EXPECT_EQ(list.GetMarkedAttributes(1), nullptr);
  EXPECT_EQ(list.GetSelectedCount(), 1);
  list.RebuildSeriesList();
  // After a rebuild the series list covers only the visible data sets.
  EXPECT_EQ(list.GetSeriesCount(), 2);  // B and D
}

TEST_F(PrintSelection, MultiFrameImagesCountAsSelected) {
  TDicomDatasets list(nullptr);
  list.AddDataset(Image("A", false));
  auto multi = Image("B", false);
  multi->GetAttributes()->SetInteger(0x0028, 0x0008, 3);
  TDicomDataset* b = list.AddDataset(std::move(multi));
  list.SetPrintSelectionMode(true);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetItem(0), b);
}

TEST_F(PrintSelection, DeleteFreesTheSelectedDataSetAndForgetsItEverywhere) {
  TDicomDatasets list(nullptr);
  TDicomDataset* a = list.AddDataset(Image("A", false));
  TDicomDataset* b = list.AddDataset(Image("B", true));
  TDicomDataset* c = list.AddDataset(Image("C", false));
  list.AddDataset(Image("D", true));
  list.AddLocalizer(list.GetItem(3)->GetAttributes());
  list.AddLocalizer(a->GetAttributes());
  int events = 0;
  list.OnDatasetChange = [&](TObject*) { ++events; };

  list.SetPrintSelectionMode(true);
  list.DeleteDataset(1);  // the second print-selected data set: D, at list position 3
  // Deleting in print-selection mode fires no change event.
  EXPECT_EQ(events, 0);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetItem(0), b);
  // D's localizer goes with it; a's stays.
  EXPECT_EQ(list.GetLocalizers(), (std::vector<TDicomAttributes*>{a->GetAttributes()}));
  // The series list was rebuilt without it (walking a freed entry would trip the address sanitizer).
  ASSERT_EQ(list.GetSeriesCount(), 1);
  EXPECT_EQ(list.GetSeriesDataset(0), b);
  EXPECT_EQ(list.GetSeriesIndex(b), 0);

  // Leaving the mode shows a, b and c: D was freed from the whole list, not only hidden.
  list.SetPrintSelectionMode(false);
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetItem(0), a);
  EXPECT_EQ(list.GetItem(1), b);
  EXPECT_EQ(list.GetItem(2), c);
  list.RebuildSeriesList();
  EXPECT_EQ(list.GetSeriesCount(), 3);

  // With three data sets, index 3 and negative indexes throw.
  EXPECT_THROW(list.DeleteDataset(3), EListError);
  EXPECT_THROW(list.DeleteDataset(-1), EListError);
  list.DeleteDataset(0);
  EXPECT_EQ(list.GetItem(0), b);
  // Deleting a drops its localizer too, leaving none.
  EXPECT_TRUE(list.GetLocalizers().empty());
}

// A listener told that a data set is about to leave may change the list right then (a program's handler, a
// control that lays itself out): the data set is removed wherever it is afterwards, and not at all when the
// listener took it out itself; no other data set goes in its place.
TEST(DatasetsRemove, AListenerMayChangeTheListWhileARemovalIsAnnounced) {
  struct Case {
    const char* Name;
    std::function<void(TDicomDatasets&, TDicomDataset* Leaving)> Act;
    Lines Left;  // the series left after "c" was removed
  };
  // Filled by the case that takes the data set out itself; reset before each run.
  std::unique_ptr<TDicomDataset> taken;
  // For the sort case, a, b, c and d carry instance numbers 4, 3, 2 and 1, so with c gone the sort
  // gives d, b, a.
  const std::vector<Case> cases = {
      {"takes it out itself",
       [&](TDicomDatasets& L, TDicomDataset* D) { taken = L.RemoveDataset(D); },
       {"a", "b", "d"}},
      {"deletes another before it",
       [](TDicomDatasets& L, TDicomDataset*) { L.DeleteDataset(0); },
       {"b", "d"}},
      {"clears the list", [](TDicomDatasets& L, TDicomDataset*) { L.Clear(); }, {}},
      {"sorts the list",
       [](TDicomDatasets& L, TDicomDataset*) { L.SortDatasets(dsmInstanceNumber); },
       {"d", "b", "a"}},
  };
  // Each case runs once through DeleteDataset and once through RemoveDataset.
  for (const bool byIndex : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (byIndex ? " (DeleteDataset)" : " (RemoveDataset)"));
      NoticeLog log;  // outlives the list, which tells it when it goes
      TDicomDatasets list(nullptr);
      // Instance numbers count down from 4, so a sort by instance number reverses the list.
      int instance = 4;
      for (const char* uid : {"a", "b", "c", "d"})
        list.AddDataset(MakeDataset({.SeriesUID = uid, .InstanceNumber = instance--}));
      TDicomDataset* leaving = list.GetItem(2);
      bool acted = false;
      log.Also = [&] {
        // Acts once, on the first notice that starts with "removing c", so notices caused by the
        // action itself do not act again.
        if (acted || log.Lines.back().rfind("removing c", 0) != 0) return;
        acted = true;
        c.Act(list, leaving);
      };
      // Attached after the adds, so only the removal's notices reach it.
      list.AddListener(&log);
      taken.reset();
      std::unique_ptr<TDicomDataset> removed;
      if (byIndex)
        list.DeleteDataset(2);
      else
        removed = list.RemoveDataset(leaving);
      // The removal must have been announced to the listener.
      ASSERT_TRUE(acted);
      Lines left;
      for (int i = 0; i < list.GetCount(); ++i)
        left.push_back(list.GetItem(i)->GetAttributes()->GetString(0x0020, 0x000E));
      EXPECT_EQ(left, c.Left);
      // The data set went once: to the listener that took it, else to the caller of RemoveDataset.
      if (taken) {
        EXPECT_EQ(removed, nullptr);
      } else if (!byIndex && c.Left.size() == 3) {
        EXPECT_EQ(removed.get(), leaving);
      }
    }
  }
}

TEST(DatasetsRemove, RemovedDataSetLeavesEveryListAndOutlivesTheList) {
  std::unique_ptr<TDicomDataset> removed;
  int reads = 0;
  {
    TDicomDatasets list(nullptr);
    list.OnReadAttribute = [&](TObject*, TDicomAttribute*, int64_t) { ++reads; };
    list.AddDataset(Series("A"));
    const uint8_t bytes[] = {0x08, 0x00, 0x60, 0x00, 0x02, 0x00, 0x00, 0x00, 'C', 'R'};
    TMemoryStream stream;
    stream.WriteBuffer(bytes, sizeof bytes);
    stream.SetPosition(0);
    TDicomDataset* loaded = list.AddFromStream(&stream, false);
    // The stream's one element read reaches the list's handler.
    EXPECT_EQ(reads, 1);
    // Registered as a localizer, so the removal can be seen to drop it.
    list.AddLocalizer(loaded->GetAttributes());
    removed = list.RemoveDataset(loaded);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_TRUE(list.GetLocalizers().empty());
    // The series list is rebuilt with only A.
    EXPECT_EQ(list.GetSeriesCount(), 1);
    EXPECT_EQ(list.RemoveDataset(removed.get()), nullptr);  // no longer in the list
  }
  // The list is gone; reading into the removed data set must not reach it.
  TMemoryStream again;
  const uint8_t bytes[] = {0x08, 0x00, 0x60, 0x00, 0x02, 0x00, 0x00, 0x00, 'M', 'R'};
  again.WriteBuffer(bytes, sizeof bytes);
  again.SetPosition(0);
  // Reading into the removed data set after the list is destroyed: the read count stays 1, so the
  // data set no longer reaches the old list's handler.
  removed->LoadFromStream(&again);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(removed->GetAttributes()->GetString(0x0008, 0x0060), "MR");
}

}  // namespace
