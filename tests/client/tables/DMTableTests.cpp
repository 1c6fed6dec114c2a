// The data-set table: a plain data-set list without a connection, print marks and their thumbnails,
// the study UID, and study loading through a scripted connection.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Corpus.h"
#include "DB.h"
#include "DCM_Image.h"
#include "Exception.h"
#include "Graphics.h"
#include "VemDBTable.h"
#include "VemDMTable.h"
#include "VemDicomConnection.h"

namespace {

// Records each modality-change, data-set-change and add event a list raises, as text, so that two
// lists fed the same files can be compared event by event. The add entry holds the index the data
// set has in the list when the callback runs.
struct ListTrace {
  std::vector<std::string> events;
  void Attach(TDicomDatasets& list) {
    list.OnModilityChange = [this](TObject*, const std::string& m) { events.push_back("modality " + m); };
    list.OnDatasetChange = [this](TObject*) { events.push_back("change"); };
    list.OnAddDataset = [this, &list](TObject*, TDicomDataset* d) {
      events.push_back("add " + std::to_string(list.IndexOfDataset(d)));
    };
  }
};

// Reduces a data set to its attribute count, its (0008,0018) string and its ListIndex, or to
// "none" for null. Data sets held by two different lists can then be compared by value instead of
// by pointer.
std::string Describe(TDicomDataset* d) {
  if (d == nullptr) return "none";
  TDicomAttributes* a = d->GetAttributes();
  return std::to_string(a->GetCount()) + " " + a->GetString(0x0008, 0x0018) + " " +
         std::to_string(d->ListIndex);
}

// Loads every corpus file into both the table and a plain TDicomDatasets. It requires the same
// error text, the same description and the same count after each file, and the same event trace at
// the end, so a table without a connection must act exactly as the plain list.
TEST(DMTableLocal, BehavesAsThePlainListOverTheCorpus) {
  REQUIRE_CORPUS();
  RegisterDicomImaging();
  TComponent owner(nullptr);
  // Created on the heap with an owner, so the later delete can show that the table removes itself
  // from the owner's component list.
  auto* table = new TVemDMTable(&owner);
  TDicomDatasets plain(nullptr);
  ListTrace tableTrace, plainTrace;
  tableTrace.Attach(*table);
  plainTrace.Attach(plain);
  int loaded = 0;
  for (const auto& path : corpus::AllFiles()) {
    SCOPED_TRACE(path.filename().string());
    std::string plainError, tableError;
    TDicomDataset* a = nullptr;
    TDicomDataset* b = nullptr;
    // Each list's exception is caught on its own, so a file that one list refuses is still tried
    // on the other. An empty message stands for success when the two are compared.
    try {
      a = plain.AddFromFile(path.string());
    } catch (const std::exception& e) {
      plainError = e.what();
    }
    try {
      b = table->AddFromFile(path.string());
    } catch (const std::exception& e) {
      tableError = e.what();
    }
    EXPECT_EQ(tableError, plainError);
    EXPECT_EQ(Describe(b), Describe(a));
    if (b != nullptr) ++loaded;
    // ASSERT, not EXPECT: once the counts differ, the same index names different data sets and
    // every later comparison would be noise.
    ASSERT_EQ(table->GetCount(), plain.GetCount());
  }
  // Needing more than 50 loaded files keeps the equality checks from passing only because nearly
  // every file failed in both lists.
  EXPECT_GT(loaded, 50);
  EXPECT_EQ(tableTrace.events, plainTrace.events);
  EXPECT_EQ(table->GetItem(0), table->GetSeriesDataset(0));
  // Runs from -1 through GetCount() inclusive, so both out-of-range ends are compared as well;
  // whatever the plain list returns there, the table must return too.
  for (int i = -1; i <= plain.GetCount(); ++i)
    EXPECT_EQ(Describe(table->GetItem(i)), Describe(plain.GetItem(i)));
  EXPECT_EQ(table->GetSeriesCount(), plain.GetSeriesCount());
  // Counting print flags makes the images; a broken image fails the same way in both.
  auto imageCount = [](TDicomDatasets& list) {
    try {
      return std::to_string(list.GetImageCount());
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  EXPECT_EQ(imageCount(*table), imageCount(plain));

  // Both lists are cleared before the traces are compared again, so Clear must raise the same
  // events in each.
  table->Clear();
  plain.Clear();
  EXPECT_EQ(table->GetCount(), 0);
  EXPECT_EQ(tableTrace.events, plainTrace.events);
  // Without a connection the table reports no client, a fetch count of -1 and a current index of
  // 0.
  EXPECT_EQ(table->GetAppSrvClient(), nullptr);
  EXPECT_EQ(table->GetFetchCount(), -1);
  EXPECT_EQ(table->GetCurrentindex(), 0);
  delete table;  // leaves its owner; the owner must not free it again
  EXPECT_EQ(owner.GetComponentCount(), 0);
}

// The table and the data set loaded into it are released only by resetting the owner, so the
// owner's destruction has to free both.
TEST(DMTableLocal, OwnerFreesTheTableWithItsDatasets) {
  REQUIRE_CORPUS();
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* table = new TVemDMTable(owner.get());
  table->AddFromFile(corpus::File("CT_small.dcm").string());
  EXPECT_EQ(owner->GetComponentCount(), 1);
  owner.reset();  // under the sanitizers: nothing leaked, nothing freed twice
}

// Three data sets, at indices 0 to 2. Index 1 has at least two frames, which the frame-mark test
// relies on.
class DMTablePrintMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_CORPUS();
    RegisterDicomImaging();
    table.AddFromFile(corpus::File("CT_small.dcm").string());
    table.AddFromFile(corpus::File("SC_rgb_rle_2frame.dcm").string());
    table.AddFromFile(corpus::File("MR_small.dcm").string());
  }
  TVemDMTable table{nullptr};
};

// Marks are keyed by data set and frame. Marking the same image and frame twice keeps one mark,
// while marking again after the current frame changes adds a second one.
TEST_F(DMTablePrintMarks, OneMarkPerImageAndFrame) {
  table.SelectImageToPrint(1);
  table.SelectImageToPrint(1);
  ASSERT_EQ(table.GetPrintMarkCount(), 1);
  TDicomImage* image = table.GetItem(1)->GetAttributes()->GetImageData();
  ASSERT_NE(image, nullptr);
  // The frame recorded in a mark is the image's current frame at the time SelectImageToPrint is
  // called.
  image->SetCurrentFrame(1);
  table.SelectImageToPrint(1);
  ASSERT_EQ(table.GetPrintMarkCount(), 2);
  EXPECT_EQ(table.GetPrintMark(0)->Frame, 0);
  EXPECT_EQ(table.GetPrintMark(1)->Frame, 1);
  EXPECT_EQ(table.GetPrintMark(1)->SOPInstanceUID,
            table.GetItem(1)->GetAttributes()->GetString(0x0008, 0x0018));
  // The mark points at the data set's own attributes object, which the pointer comparison proves.
  EXPECT_EQ(table.GetPrintMark(1)->Attributes, table.GetItem(1)->GetAttributes());

  // Unmarking removes the mark of the current frame only.
  table.UnselectImageToPrint(1);
  ASSERT_EQ(table.GetPrintMarkCount(), 1);
  EXPECT_EQ(table.GetPrintMark(0)->Frame, 0);
  table.UnselectImageToPrint(1);  // no mark at frame 1 any more
  EXPECT_EQ(table.GetPrintMarkCount(), 1);
  table.UnselectImageToPrint(7);  // no such data set
  // An out-of-range index is ignored by SelectImageToPrint as well, so the count stays 1.
  table.SelectImageToPrint(7);
  EXPECT_EQ(table.GetPrintMarkCount(), 1);
}

// Once any mark exists, GetImageCount and GetSelectedAttributes answer from the marks rather than
// from the base list. Before the first mark, the table's image count equals the base class's.
TEST_F(DMTablePrintMarks, MarksAnswerTheSelectionQueriesAndOutliveClear) {
  EXPECT_EQ(table.GetImageCount(), table.TDicomDatasets::GetImageCount());
  table.SelectImageToPrint(2);
  TDicomAttributes* marked = table.GetItem(2)->GetAttributes();
  EXPECT_EQ(table.GetImageCount(), 1);
  EXPECT_EQ(table.GetSelectedAttributes(0), marked);
  // Index 1 lies beyond the single mark, and the answer there matches the base class's.
  EXPECT_EQ(table.GetSelectedAttributes(1), table.TDicomDatasets::GetSelectedAttributes(1));

  const TImagesSelectedToPrint* mark = table.GetPrintMark(0);
  TDicomImage* image = marked->GetImageData();
  // A mark keeps the image's window centre and width, and a thumbnail the full Columns x Rows size
  // of the image.
  EXPECT_EQ(mark->WindowCenter, image->WindowCenter);
  EXPECT_EQ(mark->WindowWidth, image->WindowWidth);
  EXPECT_EQ(mark->Thumbnail->GetWidth(), image->Columns);
  EXPECT_EQ(mark->Thumbnail->GetHeight(), image->Rows);

  TBitmap target;
  target.SetSize(40, 40);
  // Only mark 0 exists, so asking for the thumbnail of mark 1 raises EListError.
  EXPECT_THROW(table.DrawThumbnail(target.GetCanvas(), TRect{0, 0, 40, 40}, 1, false), EListError);
  EXPECT_NO_THROW(table.DrawThumbnail(target.GetCanvas(), TRect{0, 0, 40, 40}, 0, false));

  table.ClearSelectedToPrint();
  EXPECT_EQ(table.GetPrintMarkCount(), 0);
  table.SelectImageToPrint(0);
  table.Clear();  // the data sets go; marks are only removed by unmarking or ClearSelectedToPrint
  EXPECT_EQ(table.GetPrintMarkCount(), 1);
  // Leaves no marks behind for the fixture's teardown.
  table.ClearSelectedToPrint();
}

// The rectangle is narrowed by 2 pixels each way before fitting, giving a 118 x 58 area. The
// square image fits as 58 x 58 at the top-left corner, and every other pixel must stay lime.
TEST_F(DMTablePrintMarks, ThumbnailIsDrawnIntoTheFittedRectangleOnly) {
  table.SelectImageToPrint(0);  // 128 x 128
  TBitmap target;
  target.SetSize(120, 60);
  const TColor lime{0x00FF00};
  target.GetCanvas().GetBrush().SetColor(lime);
  target.GetCanvas().FillRect(TRect{0, 0, 120, 60});
  table.DrawThumbnail(target.GetCanvas(), TRect{0, 0, 120, 60}, 0, true);
  int wrong = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) {
      const bool inside = x < 58 && y < 58;
      // A pixel is wrong when whether it changed from lime disagrees with whether it lies inside
      // the 58 x 58 square. Zero wrong pixels means the drawing covers that square and nothing
      // else.
      if ((target.GetCanvas().GetPixel(x, y) != lime) != inside) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(DMTablePrintMarks, ADataSetWithoutImageIsNotMarked) {
  // AddDataset takes ownership of the data set; its index is looked up afterwards to mark it.
  TDicomDataset* empty = table.AddDataset(std::make_unique<TDicomDataset>());
  table.SelectImageToPrint(table.IndexOfDataset(empty));
  EXPECT_EQ(table.GetPrintMarkCount(), 0);
}

TEST(DMTableThumbnail, FitsTheAspectRatioIntoTheRectangle) {
  struct Case {
    TRect rect;
    int width, height;
    TRect expected;
  };
  const Case cases[] = {
      {{0, 0, 102, 102}, 100, 50, {0, 0, 100, 50}}, {{0, 0, 102, 102}, 50, 100, {0, 0, 50, 100}},
      {{0, 0, 102, 102}, 7, 7, {0, 0, 100, 100}},   {{10, 20, 112, 122}, 100, 50, {10, 20, 110, 70}},
      {{0, 0, 202, 102}, 400, 1, {0, 0, 200, 0}},   // 0.5 rounds to 0
      {{0, 0, 202, 102}, 400, 3, {0, 0, 200, 2}},   // 1.5 rounds to 2
      {{0, 0, 102, 102}, 0, 10, {0, 0, 100, 100}},  // an empty thumbnail changes nothing
      {{0, 0, 2, 2}, 10, 10, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const TRect r = FitThumbnailRect(c.rect, c.width, c.height);
    EXPECT_EQ(r, c.expected) << c.width << "x" << c.height << " -> " << r.Left << "," << r.Top << ","
                             << r.Right << "," << r.Bottom;
  }
}

// A new study UID clears the table, the patient name included. Setting the same UID again does
// nothing, and an empty UID is accepted and clears the table too.
TEST(DMTableStudy, StudyUIDWithoutConnection) {
  TVemDMTable table(nullptr);
  table.SetPName("DOE^JOHN");
  table.SetStudyUID("1.2.840.10008.1");
  EXPECT_EQ(table.GetStudyUID(), "1.2.840.10008.1");
  EXPECT_EQ(table.GetPName(), "");  // emptied by the Clear of the change
  table.SetPName("DOE^JOHN");
  table.SetStudyUID("1.2.840.10008.1");  // same value: nothing happens
  EXPECT_EQ(table.GetPName(), "DOE^JOHN");
  table.SetStudyUID("");
  EXPECT_EQ(table.GetStudyUID(), "");
  EXPECT_EQ(table.GetPName(), "");
}

// Only digits and dots are accepted; even a trailing space is refused. A refused value raises
// EDatabaseError and leaves the previous UID in place.
TEST(DMTableStudy, StudyUIDOfAnythingButDigitsAndDotsIsRefused) {
  TVemDMTable table(nullptr);
  table.SetStudyUID("1.2.3");
  for (const std::string bad : {"1.2' or '1'='1", "1.2.3 ", "abc", "1;2"}) {
    EXPECT_THROW(table.SetStudyUID(bad), EDatabaseError) << bad;
    EXPECT_EQ(table.GetStudyUID(), "1.2.3");
  }
}

// A connection that answers from what the test put into it and records the queries.
class ScriptedConnection : public TVemCustomDicomConnection {
 public:
  using TVemCustomDicomConnection::TVemCustomDicomConnection;
  TDicomAttributesList* GetResults() override { return &Results; }
  bool FindDatasets(TDicomAttributes* Query) override { return Answer("find", Query); }
  bool RetrieveDatasets(TDicomAttributes* Query) override { return Answer("retrieve", Query); }

  // Answers for the next calls, one list of SOP Instance UIDs per call.
  std::vector<std::vector<std::string>> Script;
  std::vector<std::string> Calls;
  // The table takes its answers from this list; the tests check that it is empty afterwards.
  TDicomAttributesList Results;

 private:
  // Logs the query, then returns false if the script is used up. Otherwise it adds one attribute
  // set per scripted UID, whose instance number is the text after the last dot ("1.9.3" gives
  // "3"), and drops that script entry. An empty entry still returns true, with no results.
  bool Answer(const std::string& kind, TDicomAttributes* Query) {
    // Only one of the two UID elements is set in a given query, so the entries read "retrieve
    // STUDY 1.9" or "retrieve IMAGE 1.9.1".
    Calls.push_back(kind + " " + Query->GetString(0x0008, 0x0052) + " " + Query->GetString(0x0020, 0x000D) +
                    Query->GetString(0x0008, 0x0018));
    if (Script.empty()) return false;
    for (const auto& uid : Script.front()) {
      auto list = std::make_unique<TDicomAttributes>();
      list->SetString(0x0008, 0x0018, uid);
      list->SetString(0x0020, 0x0013, uid.substr(uid.rfind('.') + 1));  // Instance Number
      Results.push_back(std::move(list));
    }
    Script.erase(Script.begin());
    return true;
  }
};

// The mode switches are for descendants.
class RemoteTable : public TVemDMTable {
 public:
  // Sets the protected mode fields: listFromServer picks per-image fetching, and RetrieveByQuery
  // is always on.
  RemoteTable(bool listFromServer) : TVemDMTable(nullptr) {
    ListFromServer = listFromServer;
    RetrieveByQuery = true;
  }
};

// The child table follows whichever connection the parent has. When the connection is destroyed,
// both the parent's and the child's references become null.
TEST(DMTableStudy, TheSelectedImagesTableFollowsTheConnection) {
  TVemDMTable table(nullptr);
  TVemDBTable* selected = table.GetSelectedImagesTable();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->GetObjectName(), "SelectedImages");
  EXPECT_EQ(selected->GetOwner(), &table);
  EXPECT_FALSE(selected->GetActive());
  auto connection = std::make_unique<ScriptedConnection>(nullptr);
  table.SetAppSrvClient(connection.get());
  EXPECT_EQ(selected->GetAppSrvClient(), connection.get());
  connection.reset();
  EXPECT_EQ(table.GetAppSrvClient(), nullptr);
  EXPECT_EQ(selected->GetAppSrvClient(), nullptr);
}

// With ListFromServer off, a study UID brings one study-level retrieve, resets the current index
// to 0 and orders the data sets by instance number. The answer comes as 3, 1, 2 and ends up as
// 1.9.1 to 1.9.3.
TEST(DMTableStudy, LoadsAStudyByQueryRetrieveInInstanceOrder) {
  RemoteTable table(false);
  // Allocated on the heap so that deleting it mid-test exercises the free notification.
  auto* connection = new ScriptedConnection(nullptr);
  table.SetAppSrvClient(connection);
  connection->Script = {{"1.9.3", "1.9.1", "1.9.2"}};
  table.SetCurrentindex(5);
  table.SetStudyUID("1.9");
  EXPECT_EQ(connection->Calls, std::vector<std::string>{"retrieve STUDY 1.9"});
  EXPECT_EQ(table.GetCurrentindex(), 0);
  ASSERT_EQ(table.GetCount(), 3);
  EXPECT_EQ(table.GetItem(0)->GetAttributes()->GetString(0x0008, 0x0018), "1.9.1");
  EXPECT_EQ(table.GetItem(2)->GetAttributes()->GetString(0x0008, 0x0018), "1.9.3");
  EXPECT_TRUE(connection->Results.empty());

  delete connection;  // free notification clears the reference
  EXPECT_EQ(table.GetAppSrvClient(), nullptr);
  table.SetStudyUID("1.8");  // without a connection nothing is loaded
  EXPECT_EQ(table.GetCount(), 0);
}

// An image query answered with nothing, with another image or with more than the image asked for would
// shift every later index: it is an error, and the list takes nothing from it.
TEST(DMTableStudy, AnImageQueryAnsweredWithAnythingButThatImageIsAnError) {
  // Three wrong answers to the image retrieve: another image, one extra image, and none at all.
  const std::vector<std::vector<std::string>> wrongAnswers = {{"1.9.2"}, {"1.9.1", "1.9.2"}, {}};
  for (const auto& answer : wrongAnswers) {
    RemoteTable table(true);
    ScriptedConnection connection(nullptr);
    table.SetAppSrvClient(&connection);
    // The first entry answers the image-level find with three identifiers; the second answers the
    // retrieve of index 0.
    connection.Script = {{"1.9.1", "1.9.2", "1.9.3"}, answer};
    table.SetStudyUID("1.9");
    EXPECT_THROW(table.GetItem(0), EDatabaseError) << answer.size();
    EXPECT_TRUE(connection.Results.empty());
    // After the error the same index can still be fetched when the answer is right, so the failure
    // left no cached gap.
    connection.Script = {{"1.9.1"}};
    ASSERT_NE(table.GetItem(0), nullptr);
    EXPECT_EQ(table.GetItem(0)->GetAttributes()->GetString(0x0008, 0x0018), "1.9.1") << answer.size();
  }
  RemoteTable table(true);
  ScriptedConnection connection(nullptr);
  table.SetAppSrvClient(&connection);
  // Only the find is scripted. The retrieve then meets an empty script, and the false it returns
  // is also an error.
  connection.Script = {{"1.9.1"}};
  table.SetStudyUID("1.9");
  EXPECT_THROW(table.GetItem(0), EDatabaseError) << "a query the connection could not answer";
}

// With ListFromServer on, the study UID brings only an image-level find, and the count comes from
// the identifiers. GetItem fetches every unfetched image up to the asked index, in order, and
// keeps them, so asking again for index 0 makes no call.
TEST(DMTableStudy, ListFromServerFetchesEachImageWhenFirstAsked) {
  RemoteTable table(true);
  ScriptedConnection connection(nullptr);
  table.SetAppSrvClient(&connection);
  connection.Script = {{"1.9.1", "1.9.2", "1.9.3"}, {"1.9.1"}, {"1.9.2"}};
  table.SetStudyUID("1.9");
  EXPECT_EQ(table.GetCount(), 3);
  EXPECT_EQ(table.GetImageIdentifierCount(), 3);
  TDicomDataset* second = table.GetItem(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetAttributes()->GetString(0x0008, 0x0018), "1.9.2");
  EXPECT_EQ(connection.Calls,
            (std::vector<std::string>{"find IMAGE 1.9", "retrieve IMAGE 1.9.1", "retrieve IMAGE 1.9.2"}));
  EXPECT_EQ(table.GetItem(0)->GetAttributes()->GetString(0x0008, 0x0018), "1.9.1");
  EXPECT_EQ(connection.Calls.size(), 3u);
  // Identifier 2 is asked for first; the script has no answer for it, and an image the server does not
  // give is an error rather than a gap that would shift the later images.
  EXPECT_THROW(table.GetItem(3), EDatabaseError);
  EXPECT_EQ(connection.Calls.back(), "retrieve IMAGE 1.9.3");
  const size_t calls = connection.Calls.size();
  table.SetAppSrvClient(nullptr);
  // Without a connection an unfetched image comes back as null, rather than an error, and no call
  // is made.
  EXPECT_EQ(table.GetItem(2), nullptr);  // nothing to fetch it with
  EXPECT_EQ(connection.Calls.size(), calls);
}

}  // namespace
