// The data-set list and the frame loader over every file of the pydicom corpus.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Corpus.h"
#include "DCM_Datasets.h"
#include "DCM_LoadFrameThread.h"
#include "DCM_Stream.h"
#include "Exception.h"

namespace {

constexpr uint16_t kPixelGroup = 0x7FE0, kPixelElement = 0x0010;

// Files that are well-formed DICOM and must load.
const std::set<std::string> kMustLoad = {
    "CT_small.dcm",     "MR_small.dcm",          "JPEG2000.dcm",       "JPEG-lossy.dcm",
    "MR_small_RLE.dcm", "ExplVR_BigEnd.dcm",     "rtplan.dcm",         "rtstruct.dcm",
    "waveform_ecg.dcm", "SC_rgb_rle_2frame.dcm", "nested_priv_SQ.dcm", "DICOMDIR"};

// Adds every corpus file to one list in turn: a file that throws must leave the count and the
// events untouched, and one that loads must fire a modality event (only as the list's first data
// set, and only when it has a modality), then a change, then an add carrying its index.
TEST(DatasetsCorpus, EveryFileLoadsOrFailsCleanlyWithItsEventsInOrder) {
  REQUIRE_CORPUS();
  TDicomDatasets list(nullptr);
  std::vector<std::string> events;
  int reads = 0;
  int frames = 0;
  // Fires once per element read; it is checked below only for data sets that end up with elements.
  list.OnReadAttribute = [&](TObject* sender, TDicomAttribute* attribute, int64_t) {
    EXPECT_EQ(sender, &list);
    EXPECT_NE(attribute, nullptr);
    ++reads;
  };
  list.OnLoadFrame = [&](TObject*) { ++frames; };
  list.OnModilityChange = [&](TObject*, const std::string& m) { events.push_back("modality " + m); };
  list.OnDatasetChange = [&](TObject*) { events.push_back("change"); };
  list.OnAddDataset = [&](TObject*, TDicomDataset* d) {
    events.push_back("add " + std::to_string(list.IndexOfDataset(d)));
  };

  std::set<std::string> loaded;
  std::map<std::string, std::string> failures;
  const auto files = corpus::AllFiles();
  ASSERT_GT(files.size(), 70u);
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    // The count before the add is also the index the new data set must get.
    const int before = list.GetCount();
    events.clear();
    reads = 0;
    TDicomDataset* dataset = nullptr;
    try {
      dataset = list.AddFromFile(path.string());
    } catch (const std::exception& e) {
      failures[name] = e.what();
      // A failed add leaves no half-added data set and announces nothing.
      EXPECT_EQ(list.GetCount(), before);
      EXPECT_TRUE(events.empty());
      continue;
    }
    loaded.insert(name);
    ASSERT_NE(dataset, nullptr);
    ASSERT_EQ(list.GetCount(), before + 1);
    EXPECT_EQ(list.GetItem(before), dataset);
    EXPECT_EQ(dataset->ListIndex, before);
    std::vector<std::string> expected;
    const std::string modality = dataset->GetAttributes()->GetString(0x0008, 0x0060);
    // Only the first data set of the list reports its modality; a later add fires no modality
    // event, whatever its modality.
    if (before == 0 && !modality.empty()) expected.push_back("modality " + modality);
    expected.push_back("change");
    expected.push_back("add " + std::to_string(before));
    EXPECT_EQ(events, expected);
    if (dataset->GetAttributes()->GetCount() > 0) {
      EXPECT_GT(reads, 0);
    }
  }
  // Each must-load file is checked by name, with the error it raised when it did not load.
  for (const auto& name : kMustLoad) EXPECT_TRUE(loaded.count(name)) << name << ": " << failures[name];
  EXPECT_GT(frames, 0);

  // The series list covers the list; clearing fires one change and forgets the modality.
  EXPECT_GT(list.GetSeriesCount(), 0);
  EXPECT_LE(list.GetSeriesCount(), list.GetCount());
  EXPECT_EQ(list.GetSeriesDataset(0), list.GetItem(0));
  // Every sort mode runs over the whole mixed corpus, so a mode that breaks on odd or missing keys
  // shows up here.
  for (int mode = 0; mode <= 4; ++mode) list.SortDatasets(mode);
  events.clear();
  list.Clear();
  EXPECT_EQ(events, (std::vector<std::string>{"change"}));
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetLastModility(), "");
}

// The bytes of every value of the pixel element (frames loaded).
std::vector<std::string> PixelValues(TDicomDataset& dataset, bool& anyDeferred) {
  std::vector<std::string> values;
  anyDeferred = false;
  // Without a pixel element the result is empty and anyDeferred stays false.
  TDicomAttribute* pixels = dataset.GetAttributes()->Find(kPixelGroup, kPixelElement);
  if (pixels == nullptr) return values;
  for (int i = 0; i < pixels->GetCount(); ++i) {
    if (TDicomImageData* frame = pixels->GetFrame(i)) {
      anyDeferred = anyDeferred || frame->Deferred;
      const uint8_t* data = frame->GetData();
      // A frame whose data pointer is null gives an empty value rather than Size bytes.
      values.emplace_back(reinterpret_cast<const char*>(data), data ? static_cast<size_t>(frame->Size) : 0);
    } else if (TOBStream* stream = pixels->GetStream(i)) {
      values.emplace_back(static_cast<const char*>(stream->GetMemory()),
                          static_cast<size_t>(stream->GetSize()));
    }
  }
  return values;
}

TEST(DatasetsCorpus, LoadingInThreadReadsEveryFragmentIntoMemory) {
  REQUIRE_CORPUS();
  // Done before any load below that asks for the loader.
  RegisterDicomLoadFrameThread();
  int encapsulated = 0;
  for (const auto& path : corpus::AllFiles()) {
    const std::string name = path.filename().string();
    if (path.extension() != ".dcm") continue;
    SCOPED_TRACE(name);
    TDicomDatasets plain(nullptr), threaded(nullptr);
    TDicomDataset* expected = nullptr;
    try {
      // The last argument chooses the loader; each file is read both ways and the pixel bytes of
      // the two are compared.
      expected = plain.AddFromFile(path.string(), false, false);
    } catch (const std::exception&) {
      continue;  // files the reader rejects are covered above
    }
    TDicomDataset* actual = nullptr;
    try {
      actual = threaded.AddFromFile(path.string(), false, true);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "loads without the loader but not with it: " << e.what();
      continue;
    }
    bool plainDeferred = false, threadedDeferred = false;
    const auto want = PixelValues(*expected, plainDeferred);
    const auto got = PixelValues(*actual, threadedDeferred);
    EXPECT_EQ(got, want);
    EXPECT_NE(actual->GetStream(), nullptr);  // the loader keeps the file open
    TDicomAttribute* pixels = actual->GetAttributes()->Find(kPixelGroup, kPixelElement);
    // Only a first frame in a non-native transfer syntax counts toward the total and leads to the
    // check of a fresh read.
    if (pixels != nullptr && pixels->GetCount() > 0 && pixels->GetFrame(0) != nullptr &&
        !IsNativeTransferSyntax(pixels->GetFrame(0)->TransferSyntax)) {
      ++encapsulated;
      // Re-read without touching the frames: an encapsulated element read by the loader is never deferred.
      TDicomDatasets again(nullptr);
      // A third list reads the file again, so its frames are looked at before PixelValues has
      // touched any of them.
      TDicomDataset* fresh = again.AddFromFile(path.string(), false, true);
      TDicomAttribute* freshPixels = fresh->GetAttributes()->Find(kPixelGroup, kPixelElement);
      for (int i = 0; i < freshPixels->GetCount(); ++i) {
        TDicomImageData* frame = freshPixels->GetFrame(i);
        ASSERT_NE(frame, nullptr);
        EXPECT_FALSE(frame->Deferred) << "frame " << i;
        EXPECT_NE(frame->Data, nullptr) << "frame " << i;
      }
    }
  }
  // More than five encapsulated files, so the loop did exercise the encapsulated path.
  EXPECT_GT(encapsulated, 5);
}

TEST(LoadFrameThread, WithoutElementOrStreamDoesNothing) {
  TDicomLoadFrameThread loader;
  EXPECT_EQ(loader.GetAttribute(), nullptr);
  EXPECT_EQ(loader.GetStream(), nullptr);
  // Execute with neither an element nor a stream must return without effect.
  loader.Execute();
  TMemoryStream source;
  TDicomStream stream(&source);
  // A null element with a stream still records the stream.
  loader.Start(nullptr, &stream);
  EXPECT_EQ(loader.GetStream(), &stream);
}

}  // namespace
