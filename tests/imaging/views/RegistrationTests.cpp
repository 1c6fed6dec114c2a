// What the imaging layers' registrations install, and what they leave: every view, and every item a
// multi-viewer makes, registers the views; a hook that the program installed itself stays through all of it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "DCM_Datasets.h"
#include "DCM_DrawObjects.h"
#include "DCM_Image.h"
#include "DCM_PresentationState.h"
#include "DCM_Stream.h"
#include "DCM_WaveForm.h"
#include "Dcm_MultiViewer.h"
#include "Dcm_View.h"
#include "Forms.h"
#include "HookGuard.h"
#include "TestRobot.h"

namespace {

// What is installed through Setter now.
template <typename T>
T Installed(T (*Setter)(T)) {
  // Installing an empty T returns what was there before, so this reads the current hook; the next
  // line puts it straight back, so the read changes nothing once it returns.
  T value = Setter(T{});
  Setter(value);
  return value;
}

// Every hook the imaging registrations install, put back as it was after the test.
struct KeptImagingHooks {
  // Each guard takes the setter that its hook is changed through, so every hook a case below
  // touches has a guard here.
  HookGuard<TDrawObjectTextQuery> TextQuery{SetDrawObjectTextQuery};
  HookGuard<TPresentationStateQuestion> Question{SetPresentationStateQuestion};
  HookGuard<TEmbeddedPresentationStateHandler> Embedded{SetEmbeddedPresentationStateHandler};
  HookGuard<TDrawObjectListHooks> Lists{SetDrawObjectListHooks};
  HookGuard<TDicomDatasetsHooks> Datasets{SetDicomDatasetsHooks};
  HookGuard<TDicomImageFactory> Factory{SetDicomImageFactory};
  HookGuard<TWriteBinaryValueHandler> Write{SetWriteBinaryValueHandler};
  HookGuard<TMakeFrameRawHandler> Raw{SetMakeFrameRawHandler};
  HookGuard<TPrepareWriteHandler> Prepare{SetPrepareWriteHandler};
  HookGuard<TFrameLoaderHandler> Loader{SetFrameLoaderHandler};
};

// One hook under test; Name labels a failed expectation, InstallOwn puts in the program's lambda,
// OwnIsThere checks that this lambda is still installed, and AnyIsThere checks only that something
// is.
struct Case {
  const char* Name;
  std::function<void()> InstallOwn;  // the program's hook
  std::function<bool()> OwnIsThere;
  std::function<bool()> AnyIsThere;
};

// One row per hook; the program's own are lambdas, told apart by their type.
std::vector<Case> Cases() {
  // Each lambda has its own closure type, so a std::function holding it reports that type through
  // target_type(), and a default installed by a registration would report a different one.
  const auto query = [](std::string&) {};
  const auto question = [](const std::string&) { return true; };
  const auto embedded = [](TDicomImage&, TDicomAttributes&) {};
  const auto lists = [](TDicomImage&) { return TDrawObjectsPtr(); };
  const auto lines = [](TDicomDatasets&, TDicomDataset*, bool) -> TDicomDrawObject* { return nullptr; };
  const auto label = [](TDicomDataset*, uint8_t) {};
  const auto thumbnail = [](TCanvas&, const TRect&, TDicomAttributes*) {};
  const auto image = [](TDicomAttributes*) -> TDicomImage* { return nullptr; };
  const auto waveform = [](TDicomAttributes*) -> TDicomWaveForm* { return nullptr; };
  const auto write = [](TDicomAttribute&, TDicomStream&, int, bool) { return 0; };
  const auto raw = [](TDicomAttribute&, int) { return true; };
  const auto prepare = [](TDicomAttributes&, int, int, int) {};
  const auto loader = [](TDicomAttribute&, TDicomStream&) {};
  // These read the installed struct again on each call, so a check sees what is installed when it
  // runs, not what was there when Cases() was called.
  auto datasetsHooks = [] { return Installed(SetDicomDatasetsHooks); };
  auto factory = [] { return Installed(SetDicomImageFactory); };
  return {
      {"text query", [=] { SetDrawObjectTextQuery(query); },
       [=] { return Installed(SetDrawObjectTextQuery).target_type() == typeid(query); },
       [] { return bool(Installed(SetDrawObjectTextQuery)); }},
      {"presentation-state question", [=] { SetPresentationStateQuestion(question); },
       [=] { return Installed(SetPresentationStateQuestion).target_type() == typeid(question); },
       [] { return bool(Installed(SetPresentationStateQuestion)); }},
      {"embedded presentation state", [=] { SetEmbeddedPresentationStateHandler(embedded); },
       [=] { return Installed(SetEmbeddedPresentationStateHandler).target_type() == typeid(embedded); },
       [] { return bool(Installed(SetEmbeddedPresentationStateHandler)); }},
      {"annotation lists",
       [=] {
         TDrawObjectListHooks h;
         h.Create = lists;
         SetDrawObjectListHooks(h);
       },
       [=] { return Installed(SetDrawObjectListHooks).Create.target_type() == typeid(lists); },
       [] { return bool(Installed(SetDrawObjectListHooks).Create); }},
      {"reference lines",
       [=] {
         // The three data-set rows share one struct; starting from what is installed changes only
         // this member and keeps the lambdas that earlier rows put in the others.
         TDicomDatasetsHooks h = Installed(SetDicomDatasetsHooks);
         h.AddReferenceLines = lines;
         SetDicomDatasetsHooks(h);
       },
       [=] { return datasetsHooks().AddReferenceLines.target_type() == typeid(lines); },
       [=] { return bool(datasetsHooks().AddReferenceLines); }},
      {"annotation label mode",
       [=] {
         TDicomDatasetsHooks h = Installed(SetDicomDatasetsHooks);
         h.SetAnnotationLabelMode = label;
         SetDicomDatasetsHooks(h);
       },
       [=] { return datasetsHooks().SetAnnotationLabelMode.target_type() == typeid(label); },
       [=] { return bool(datasetsHooks().SetAnnotationLabelMode); }},
      {"thumbnails",
       [=] {
         TDicomDatasetsHooks h = Installed(SetDicomDatasetsHooks);
         h.DrawThumbnail = thumbnail;
         SetDicomDatasetsHooks(h);
       },
       [=] { return datasetsHooks().DrawThumbnail.target_type() == typeid(thumbnail); },
       [=] { return bool(datasetsHooks().DrawThumbnail); }},
      {"image model",
       [=] {
         // Reading the installed factory first keeps the member set by the waveform row, which
         // installs into the same struct.
         TDicomImageFactory f = Installed(SetDicomImageFactory);
         f.CreateImage = image;
         // The free is cleared together with the create, so the check below can tell whether a
         // registration later put a free back in.
         f.FreeImage = nullptr;
         SetDicomImageFactory(f);
       },
       [=] {
         // A default free beside the program's own create would free what the program made.
         return factory().CreateImage.target_type() == typeid(image) && !factory().FreeImage;
       },
       [=] { return bool(factory().CreateImage) && bool(factory().FreeImage); }},
      {"waveform model",
       [=] {
         // As in the image row, only the waveform pair changes, and its free is cleared along with
         // it.
         TDicomImageFactory f = Installed(SetDicomImageFactory);
         f.CreateWaveForm = waveform;
         f.FreeWaveForm = nullptr;
         SetDicomImageFactory(f);
       },
       [=] { return factory().CreateWaveForm.target_type() == typeid(waveform) && !factory().FreeWaveForm; },
       [=] { return bool(factory().CreateWaveForm) && bool(factory().FreeWaveForm); }},
      {"write of pixel data", [=] { SetWriteBinaryValueHandler(write); },
       [=] { return Installed(SetWriteBinaryValueHandler).target_type() == typeid(write); },
       [] { return bool(Installed(SetWriteBinaryValueHandler)); }},
      {"raw frames", [=] { SetMakeFrameRawHandler(raw); },
       [=] { return Installed(SetMakeFrameRawHandler).target_type() == typeid(raw); },
       [] { return bool(Installed(SetMakeFrameRawHandler)); }},
      {"preparing a write", [=] { SetPrepareWriteHandler(prepare); },
       [=] { return Installed(SetPrepareWriteHandler).target_type() == typeid(prepare); },
       [] { return bool(Installed(SetPrepareWriteHandler)); }},
      {"frame loader", [=] { SetFrameLoaderHandler(loader); },
       [=] { return Installed(SetFrameLoaderHandler).target_type() == typeid(loader); },
       [] { return bool(Installed(SetFrameLoaderHandler)); }},
  };
}

// Everything that registers: a data-set list, the registration calls, a view, and a multi-viewer that makes
// its four items.
void RegisterEverywhere() {
  // A data-set list, the three registration calls, a view and a multi-viewer each count as a
  // registration, so all of them run here.
  TDicomDatasets list(nullptr);
  RegisterDicomViews();
  RegisterDicomWaveForms();
  RegisterDicomImaging();
  TForm form(nullptr);
  auto* view = new TDicomView(&form);
  view->SetParent(&form);
  auto* viewer = new TDicomMultiViewer(&form);
  viewer->SetParent(&form);
  // The bounds are set before the columns and rows; the assertion then expects a 2 by 2 grid of
  // four items.
  viewer->SetBounds(0, 0, 200, 200);
  viewer->SetColumns(2);
  viewer->SetRows(2);
  // ASSERT_EQ in a void function only returns from this function on failure, so the test calling
  // it goes on running.
  ASSERT_EQ(viewer->ItemCount(), 4);
}

// The program's own hooks, installed before the first registration of the process (when this test runs
// alone) or after it, stay.
TEST(Registration, MakingViewsKeepsTheHooksAProgramInstalled) {
  TTestRobot robot;
  // Declared before any hook changes, so its guards are destroyed at the end of the test, after
  // every change made here.
  KeptImagingHooks kept;
  const std::vector<Case> cases = Cases();
  // All own hooks are installed before any registration in this test, and running the
  // registrations twice checks that a repeated registration keeps them too.
  for (const Case& c : cases) c.InstallOwn();
  RegisterEverywhere();
  RegisterEverywhere();
  // Each failing row is named through its Name, so one message shows which hook a registration
  // replaced.
  for (const Case& c : cases) EXPECT_TRUE(c.OwnIsThere()) << c.Name;
}

TEST(Registration, MakingAViewPutsTheDefaultsInWhereNothingIsInstalled) {
  TTestRobot robot;
  KeptImagingHooks kept;
  // Every hook is emptied, so anything AnyIsThere finds later must have been installed after this
  // point.
  SetDrawObjectTextQuery(nullptr);
  SetPresentationStateQuestion(nullptr);
  SetEmbeddedPresentationStateHandler(nullptr);
  SetDrawObjectListHooks({});
  SetDicomDatasetsHooks({});
  SetDicomImageFactory({});
  SetWriteBinaryValueHandler(nullptr);
  SetMakeFrameRawHandler(nullptr);
  SetPrepareWriteHandler(nullptr);
  SetFrameLoaderHandler(nullptr);
  {
    // The list and the form live only inside this block, so the defaults must still be installed
    // after they are destroyed.
    TDicomDatasets list(nullptr);
    TForm form(nullptr);
    new TDicomView(&form);
  }
  // The waveform registration is called here as well as making the view, before the checks run.
  RegisterDicomWaveForms();
  // Only AnyIsThere is used; for the image and waveform rows it needs both the create and the free
  // to be set.
  for (const Case& c : Cases()) EXPECT_TRUE(c.AnyIsThere()) << c.Name;
}

}  // namespace
