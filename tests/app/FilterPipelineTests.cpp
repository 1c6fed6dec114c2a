// The plug-in filter pipeline on images shown in a view: each result is compared with the kernels composed
// here in the order the pipeline runs them, with the stand-in soft-tissue library tracing its calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ComCtrls.h"
#include "DCM_Dataset.h"
#include "DCM_Image.h"
#include "DCM_ImageRender.h"
#include "Dcm_View.h"
#include "EnvScope.h"
#include "Exception.h"
#include "FilterComposition.h"
#include "Forms.h"
#include "PX_FilterPipeline.h"
#include "PX_SoftTissueLibrary.h"
#include "PixelTestSupport.h"
#include "TempFolder.h"
#include "TestRobot.h"
#include "VemDMTable.h"

using namespace pixeltest;
using namespace filtercomposition;

namespace {

// A small radiograph of 12 bits: a bright disc on a ramp, with a dark band and a deterministic texture.
Samples Radiograph(int W, int H) {
  // Each value is 600 + 30x + 10y plus a texture of up to 22 x 9 = 198. Inside the disc of radius
  // W/4 (16 on 64 x 48) it gets 1500 more. Rows below H - H/5 (40 to 47 on 48 rows) become
  // 150..162. Everything is held at 4095.
  Samples s(static_cast<size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int dx = x - W / 2, dy = y - H / 2;
      int v = 600 + 30 * x + 10 * y + ((x * 7 + y * 13) % 23) * 9;
      if (dx * dx + dy * dy < (W * W) / 16) v += 1500;
      if (y > H - H / 5) v = 150 + (x % 5) * 3;
      s[static_cast<size_t>(y) * W + x] = static_cast<uint16_t>(std::min(v, 4095));
    }
  return s;
}

// A missing file gives no lines, which the tests read as no library calls.
std::vector<std::string> ReadLines(const std::string& FileName) {
  std::vector<std::string> lines;
  std::ifstream in(FileName);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A progress bar that records what the blur shows and can stop the run.
class RecordingProgressBar : public TProgressBar {
 public:
  using TProgressBar::TProgressBar;
  // Lists the work files (names beginning DcmFlt) in Folder as they stand at this repaint,
  // replacing the last list, and records the cursor, so a test can see what existed while the run
  // was busy. With Raise set it then throws, ending the run from inside.
  void Repaint() override {
    ++Repaints;
    CursorWhileBusy = Screen.GetCursor();
    WorkFiles.clear();
    for (const auto& e : std::filesystem::directory_iterator(Folder)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("DcmFlt")) WorkFiles.push_back(name);
    }
    if (Raise) throw Exception("stopped by the test");
  }
  std::string Folder;
  bool Raise = false;
  int Repaints = 0;
  TCursor CursorWhileBusy = crDefault;
  std::vector<std::string> WorkFiles;
};

class FilterPipeline : public ::testing::Test {
 protected:
  TTestRobot robot;
  TempFolder folder;
  EnvScope env;
  std::string trace = folder / "trace.txt";
  std::string temp = folder / "tmp";
  std::unique_ptr<TVemDMTable> list;
  std::unique_ptr<TDicomView> view;
  std::unique_ptr<RecordingProgressBar> bar;

  static void SetUpTestSuite() {
    RegisterDicomImaging();
    RegisterDicomRendering();
  }
  void SetUp() override {
    std::filesystem::create_directory(temp);
    env.Set("TMP", temp).Set("KESTRA_SOFTTISSUE_TRACE", trace);
    SoftTissueLibraryFileName = KESTRA_SOFTTISSUE_FULL;
    bar = std::make_unique<RecordingProgressBar>(nullptr);
    bar->Folder = temp;
    FilterProgressBar = bar.get();
    SetFilterRandomSeed(7);
  }
  void TearDown() override {
    // The view holds a pointer to the list's datasets, so it is released first. The progress bar
    // and the library name are cleared for the next test.
    view.reset();
    list.reset();
    FilterProgressBar = nullptr;
    SoftTissueLibraryFileName.clear();
  }

  // Shows an image of one frame holding Data; BitsStored 0 leaves (0028,0101) out.
  TDicomImage* Show(ImageSpec Spec, const Bytes& Data) {
    auto a = MakeImageList(Spec, tsExplicitVRLittleEndian, Data);
    // Bits Stored is deleted from the attributes after the list is built, so the image is read as
    // having none.
    if (Spec.BitsStored == 0) a->Delete(IndexOf(*a, 0x0028, 0x0101));
    list = std::make_unique<TVemDMTable>(nullptr);
    list->AddDataset(std::make_unique<TDicomDataset>(std::move(a)));
    view = std::make_unique<TDicomView>(nullptr);
    view->SetDatasets(list.get());
    try {
      view->SetImageIndex(0);
      view->FitImage();
    } catch (const Exception&) {
      // a frame that does not decode is shown as nothing; the filter must still leave it alone
    }
    return view->GetCurrentImage();
  }
  TDicomImage* Show16(int W, int H, int BitsStored, const char* Photometric, const Samples& s) {
    std::vector<int> words(s.begin(), s.end());
    return Show(
        {.Rows = H, .Columns = W, .BitsAllocated = 16, .BitsStored = BitsStored, .Photometric = Photometric},
        Words(words));
  }
  static int IndexOf(TDicomAttributes& a, uint16_t Group, uint16_t Element) {
    int index = -1;
    a.SortIfDirty();
    a.SearchTag(Group, Element, index);
    return index;
  }
  // Copies Columns x Rows 16-bit samples from the start of frame 0, so the frame must hold at
  // least that many bytes.
  Samples Shown(TDicomImage* Image) {
    TDicomImageData* f = Image->GetFrame(0);
    Samples s(static_cast<size_t>(Image->Columns) * Image->Rows);
    std::memcpy(s.data(), f->GetData(), s.size() * 2);
    return s;
  }
  std::string PlugIn(const std::string& Text) { return folder.Write("filter.ini", Text); }
  // Every entry in the temporary folder counts, not only work files, so anything the run leaves
  // behind fails the check.
  std::vector<std::string> WorkFilesLeft() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(temp))
      names.push_back(e.path().filename().string());
    return names;
  }
};

struct PipelineCase {
  const char* Name;
  int Width, Height, BitsStored;
  const char* Photometric;
  const char* PlugIn;
  std::vector<std::string> Trace;  // expected calls of the soft-tissue library, as entry and value
};

// Keeps the entry (the first word) and the last space-separated field, with the space before it.
// The trace line checked in SoftTissueStepTakesOnlyTheSamplesItFilters becomes
// "_LodFilterDentalSoftTissue value=150".
std::vector<std::string> EntriesAndValues(const std::vector<std::string>& Lines) {
  std::vector<std::string> out;
  for (const std::string& l : Lines) out.push_back(l.substr(0, l.find(' ')) + l.substr(l.rfind(' ')));
  return out;
}

// A MONOCHROME2 image with OnBegin set traces invert, soft tissue, invert at Max (65535 without
// Bits Stored). A MONOCHROME1 image traces only the soft-tissue call, as StandInSoftTissue
// composes it.
TEST_F(FilterPipeline, ResultEqualsTheKernelsComposed) {
  const PipelineCase cases[] = {
      {"defaults", 64, 48, 12, "MONOCHROME2", "", {}},
      {"MONOCHROME1, mode 3, rescale after, gamma twice",
       64,
       48,
       12,
       "MONOCHROME1",
       "[Computation]\nMode=3\nLevel=3.5\n[Correction]\nRescaleGrayLevels_after=1\n[Gamma]\nLevel="
       "150\nCounter=2\n",
       {}},
      {"MONOCHROME2, mode 1, every option, soft tissue",
       64,
       48,
       12,
       "MONOCHROME2",
       "[Computation]\nMode=1\n[Correction]\nCount=2\nLevel1=1000\nCoeff1=0.3\nLevel2=3000\nCoeff2=0.8\n"
       "Reshape=1\nRemoveCornerSaturation=1\nRescaleGrayLevels_before=1\n[Ceph Filter]\nOnBegin=1\n"
       "[Gamma]\nLevel=80\nCounter=1\n",
       {"_LodInvert value=4095", "_LodFilterDentalSoftTissue value=150", "_LodInvert value=4095"}},
      {"MONOCHROME1, corner saturation, soft tissue",
       64,
       48,
       12,
       "MONOCHROME1",
       "[Correction]\nRemoveCornerSaturation=1\n[Ceph Filter]\nOnBegin=1\n",
       {"_LodFilterDentalSoftTissue value=150"}},
      {"no Bits Stored: Max 65535",
       64,
       48,
       0,
       "MONOCHROME2",
       "[Ceph Filter]\nOnBegin=1\n",
       {"_LodInvert value=65535", "_LodFilterDentalSoftTissue value=150", "_LodInvert value=65535"}},
      {"1 x 1",
       1,
       1,
       12,
       "MONOCHROME2",
       "[Correction]\nReshape=1\nRemoveCornerSaturation=1\n"
       "RescaleGrayLevels_before=1\nRescaleGrayLevels_after=1\n[Ceph "
       "Filter]\nOnBegin=1\n[Gamma]\nCounter=1\n",
       {"_LodInvert value=4095", "_LodFilterDentalSoftTissue value=150", "_LodInvert value=4095"}},
      {"2 x 2",
       2,
       2,
       12,
       "MONOCHROME1",
       "[Correction]\nReshape=1\nRemoveCornerSaturation=1\n"
       "RescaleGrayLevels_before=1\nRescaleGrayLevels_after=1\n[Ceph "
       "Filter]\nOnBegin=1\n[Gamma]\nCounter=1\n",
       {"_LodFilterDentalSoftTissue value=150"}},
      {"7 x 7",
       7,
       7,
       12,
       "MONOCHROME2",
       "[Computation]\nMode=3\n[Correction]\nReshape=1\n"
       "RemoveCornerSaturation=1\nRescaleGrayLevels_before=1\n[Gamma]\nCounter=1\n",
       {}},
  };
  for (const PipelineCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The trace is removed so that the lines read below belong to this case only.
    std::remove(trace.c_str());
    const Samples input = Radiograph(c.Width, c.Height);
    TDicomImage* image = Show16(c.Width, c.Height, c.BitsStored, c.Photometric, input);
    ASSERT_NE(image, nullptr);
    const std::string file = PlugIn(c.PlugIn);

    // The same seed before the run and before Composed makes corner saturation draw the same
    // random values in both.
    SetFilterRandomSeed(7);
    ApplyFilterFile(file, view.get());
    const Samples result = Shown(image);

    SetFilterRandomSeed(7);
    const FilterFileSettings settings = ReadFilterFileSettings(file);
    const Samples expected = Composed(input, c.Width, c.Height, c.BitsStored,
                                      std::string(c.Photometric) == "MONOCHROME1", settings);
    EXPECT_EQ(result, expected);
    // Every case is chosen so that the filter changes the image.
    EXPECT_NE(result, input);
    // The frame's range is that of the filtered samples: the rendering's default window comes from it.
    EXPECT_EQ(image->GetFrame(0)->MinValue, *std::min_element(result.begin(), result.end()));
    EXPECT_EQ(image->GetFrame(0)->MaxValue, *std::max_element(result.begin(), result.end()));
    // A flat centre gives width 0, which the rendering replaces by its default window.
    if (const auto [centre, width] = CentralWindow(result, c.Width, c.Height); width > 0) {
      EXPECT_EQ(image->WindowCenter, centre);
      EXPECT_EQ(image->WindowWidth, width);
    }

    EXPECT_EQ(EntriesAndValues(ReadLines(trace)), c.Trace);
    EXPECT_TRUE(WorkFilesLeft().empty());
    // At the last repaint the hourglass was up and exactly one work file existed in the private
    // folder. Afterwards the cursor is back and no file is left.
    EXPECT_EQ(bar->CursorWhileBusy, crHourGlass);
    EXPECT_EQ(bar->WorkFiles.size(), 1u) << "one work file, in the private temporary folder";
    EXPECT_EQ(bar->GetMax(), PaddedBlurWidth(c.Width)) << "the blur's column pass ends the progress";
    EXPECT_EQ(Screen.GetCursor(), crDefault);
  }
  // No message box appeared in any case.
  EXPECT_TRUE(robot.MessageBoxes().empty());
}

// None of these images gets filtered: 8-bit samples, colour, and a frame holding 100 of the 128
// bytes that 8 x 8 16-bit samples need. Had it run, the plug-in file would call the library and
// the gamma step.
TEST_F(FilterPipeline, ImagesItCannotFilterStayAsTheyAre) {
  const std::string file = PlugIn("[Ceph Filter]\nOnBegin=1\n[Gamma]\nCounter=1\n");
  struct Case {
    const char* Name;
    ImageSpec Spec;
    size_t Bytes;
  } cases[] = {
      {"8-bit gray", {.Rows = 8, .Columns = 8, .BitsAllocated = 8}, 64},
      {"8-bit RGB",
       {.Rows = 8, .Columns = 8, .BitsAllocated = 8, .Samples = 3, .Photometric = "RGB", .Planar = 0},
       192},
      {"16-bit RGB",
       {.Rows = 8, .Columns = 8, .BitsAllocated = 16, .Samples = 3, .Photometric = "RGB", .Planar = 0},
       384},
      {"16-bit gray, frame short of its samples", {.Rows = 8, .Columns = 8, .BitsAllocated = 16}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes data(c.Bytes);
    // Bytes i * 37 + 11, cut to 8 bits, give a varied but fixed pattern to compare.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    TDicomImage* image = Show(c.Spec, data);
    ASSERT_NE(image, nullptr);
    const int centre = image->WindowCenter, width = image->WindowWidth;

    ApplyFilterFile(file, view.get());
    // ApplySoftTissueFilter returns 0 here and 1 where it filters a frame (next test).
    EXPECT_EQ(ApplySoftTissueFilter(view.get(), true), 0);

    TDicomImageData* frame = image->GetFrame(0);
    ASSERT_NE(frame, nullptr);
    // Pixel bytes are compared only for a frame that decoded without colour conversion, and only
    // as far as both the frame and the supplied data reach.
    if (frame->Decoded && !frame->ColorConverted) {
      const int64_t n = std::min<int64_t>(frame->Size, static_cast<int64_t>(c.Bytes));
      EXPECT_EQ(Bytes(frame->GetData(), frame->GetData() + n), Bytes(data.begin(), data.begin() + n));
    }
    EXPECT_EQ(image->WindowCenter, centre);
    EXPECT_EQ(image->WindowWidth, width);
    EXPECT_TRUE(ReadLines(trace).empty());
    EXPECT_TRUE(WorkFilesLeft().empty());
    // No repaint means the blur never ran.
    EXPECT_EQ(bar->Repaints, 0);
  }
}

TEST_F(FilterPipeline, SoftTissueStepTakesOnlyTheSamplesItFilters) {
  // A frame of 32-bit words holds twice the bytes of Rows x Columns 16-bit samples: the step copies the
  // samples it hands to the library and back, nothing more.
  Bytes data(8 * 8 * 4);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 7);
  TDicomImage* image = Show(
      {.Rows = 8, .Columns = 8, .BitsAllocated = 32, .BitsStored = 16, .Photometric = "MONOCHROME1"}, data);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ApplySoftTissueFilter(view.get(), true), 1);
  const uint8_t* frame = image->GetFrame(0)->GetData();
  for (size_t i = 0; i < 64; ++i) {
    // Sample i is read little-endian from bytes 2i and 2i + 1. MONOCHROME1 is not inverted, so the
    // library adds 150 to the plain sample.
    const int before = data[2 * i] | data[2 * i + 1] << 8;
    EXPECT_EQ(frame[2 * i] | frame[2 * i + 1] << 8, before + 150) << "sample " << i;
  }
  // Bytes from 128 on, past the 64 samples, stay untouched.
  EXPECT_EQ(Bytes(frame + 128, frame + data.size()), Bytes(data.begin() + 128, data.end()));
  EXPECT_EQ(
      ReadLines(trace),
      std::vector<std::string>{"_LodFilterDentalSoftTissue size=24 width=8 height=8 reserved=0 rect=0,0,7,7 "
                               "value=150"});
  EXPECT_EQ(Screen.GetCursor(), crDefault);
}

TEST_F(FilterPipeline, AFailingStepReleasesTheWorkFileAndTheCursor) {
  const Samples input = Radiograph(32, 24);
  Samples softened = input;
  StandInSoftTissue(softened, 4095, false);
  const std::string file = PlugIn("[Ceph Filter]\nOnBegin=1\n");
  // A step that raises after the work views were loaded, and a temporary folder that does not exist.
  for (const bool missingFolder : {false, true}) {
    SCOPED_TRACE(missingFolder ? "no temporary folder" : "the blur raises");
    TDicomImage* image = Show16(32, 24, 12, "MONOCHROME2", input);
    bar->Raise = !missingFolder;
    EnvScope tmp;
    if (missingFolder) tmp.Set("TMP", folder / "missing");
    // Either way the run throws, yet the cursor is restored, no work file remains and the
    // soft-tissue library is unloaded.
    EXPECT_THROW(ApplyFilterFile(file, view.get()), Exception);
    EXPECT_EQ(Shown(image), softened) << "the soft-tissue step already applied stays";
    EXPECT_EQ(Screen.GetCursor(), crDefault);
    EXPECT_TRUE(WorkFilesLeft().empty());
    EXPECT_FALSE(SoftTissueLibraryLoaded());
  }
  // After both runs the last recorded repaint saw exactly one work file, so the run without a
  // temporary folder fails before any repaint that would list none.
  EXPECT_EQ(bar->WorkFiles.size(), 1u);
}

TEST_F(FilterPipeline, CoefficientRules) {
  // s starts from the defaults; two pairs are set, and Count limits the search to them. Where no
  // level lies above the value, the default 0.55 is returned.
  FilterFileSettings s;
  s.Count = 2;
  s.Levels[0] = 1000;
  s.Levels[1] = 3000;
  s.Coeffs[0] = 0.3f;
  s.Coeffs[1] = 0.8f;
  struct Case {
    int Mode;
    uint16_t Peak4, Peak3;
    float Coefficient;
  } cases[] = {
      // Mode 1: the first level above Peak4.
      {1, 500, 0, 0.3f},
      {1, 2000, 0, 0.8f},
      {1, 3500, 0, 0.55f},
      // Mode 2: the first level above |Peak4 - Peak3|.
      {2, 1500, 1000, 0.3f},
      {2, 1000, 3000, 0.8f},
      {2, 0, 3000, 0.55f},
      // Mode 3: Peak3 / Peak4 held to 0.2 .. 1.2; 0 / 0 and x / 0 count as too large.
      {3, 1000, 100, 0.2f},
      {3, 1000, 900, 0.9f},
      {3, 1000, 3000, 1.2f},
      {3, 0, 0, 1.2f},
      {3, 0, 500, 1.2f},
      // Any other mode keeps the default.
      {0, 500, 0, 0.55f},
      {7, 500, 0, 0.55f},
  };
  for (const Case& c : cases) {
    s.Mode = c.Mode;
    EXPECT_FLOAT_EQ(ChooseCoefficient(s, c.Peak4, c.Peak3), c.Coefficient)
        << "mode " << c.Mode << " peaks " << c.Peak4 << ", " << c.Peak3;
  }
  s.Mode = 1;
  s.Count = 0;
  EXPECT_FLOAT_EQ(ChooseCoefficient(s, 500, 0), 0.55f) << "no pairs";
}

TEST_F(FilterPipeline, WorkViewShowsTheFileWithoutOverlays) {
  const Samples input = Radiograph(40, 30);
  Show16(40, 30, 12, "MONOCHROME2", input);
  const std::string file = folder / "work.dcm";
  // The shown dataset is saved to a file, which a fresh view then loads.
  list->GetItem(0)->SaveToFile(file, true, tsExplicitVRLittleEndian);

  TDicomView work(nullptr);
  // LoadViewFromFile returns the table the view now shows, and the caller owns it.
  std::unique_ptr<TDicomDatasets> table = LoadViewFromFile(&work, file);
  ASSERT_EQ(work.GetDatasets(), table.get());
  TDicomImage* image = work.GetCurrentImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Shown(image), input);
  EXPECT_EQ(image->MagnificationType, mftCUBIC);
  EXPECT_FALSE(work.GetDisplayLabel());
  EXPECT_FALSE(work.GetDisplayRuler());
  // The loaded image gets the window of the central region of its samples.
  const auto [centre, width] = CentralWindow(input, 40, 30);
  EXPECT_EQ(image->WindowCenter, centre);
  EXPECT_EQ(image->WindowWidth, width);
  // table is destroyed before work at the end of the test, so the view is detached from it first.
  work.SetDatasets(nullptr);

  TDicomView broken(nullptr);
  // A file of 200 'x' bytes is not a readable dataset, and loading it throws.
  EXPECT_THROW(LoadViewFromFile(&broken, folder.Write("broken.dcm", std::string(200, 'x'))), Exception);
}

}  // namespace
