// The local study cache on its own: where images land, which names it refuses, what it reads back, the
// purge, deletion that stays inside the root, and the index tables shared by two processes.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <typeinfo>
#include <utility>

#include "CapturedMessages.h"
#include "Clock.h"
#include "CodePage.h"
#include "DCM_Attributes.h"
#include "DCM_Datasets.h"
#include "DCM_Stream.h"
#include "DCM_ValueText.h"
#include "FileSizeLimit.h"
#include "Files.h"
#include "HookGuard.h"
#include "ImageCacheJournal.h"
#include "ImageCacheLink.h"
#include "OsErrors.h"
#include "PollUntil.h"
#include "TempFolder.h"
#include "ThrownMessage.h"
#include "VemDBTable.h"
#include "VemImageCache.h"

namespace fs = std::filesystem;

namespace {

struct ImageFields {
  std::string Modality = "CT";
  std::string StudyDate = "20240305";
  std::string StudyUID = "1.2.840.99.1";
  std::string SeriesUID = "1.2.840.99.1.1";
  std::string InstanceUID = "1.2.840.99.1.1.1";
  std::string StudyID;
  std::string PatientName;
  std::string PatientID;
};

std::unique_ptr<TDicomAttributes> ImageList(const ImageFields& F) {
  auto list = std::make_unique<TDicomAttributes>();
  if (!F.Modality.empty()) list->SetString(0x0008, 0x0060, F.Modality);
  if (!F.StudyDate.empty()) list->FindOrAdd(0x0008, 0x0020)->SetAsDateTime(0, ParseDicomDate(F.StudyDate));
  if (!F.StudyUID.empty()) list->SetString(0x0020, 0x000D, F.StudyUID);
  if (!F.SeriesUID.empty()) list->SetString(0x0020, 0x000E, F.SeriesUID);
  if (!F.InstanceUID.empty()) list->SetString(0x0008, 0x0018, F.InstanceUID);
  if (!F.StudyID.empty()) list->SetString(0x0020, 0x0010, F.StudyID);
  if (!F.PatientName.empty()) list->SetString(0x0010, 0x0010, F.PatientName);
  if (!F.PatientID.empty()) list->SetString(0x0010, 0x0020, F.PatientID);
  return list;
}

std::string FileText(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Text(TVemDBTable& Table, const char* Field) {
  return Table.FieldByName(Field)->GetAsString();
}

int CountRows(TVemDBTable& Table, const char* Field, const std::string& Value) {
  int n = 0;
  for (Table.First(); !Table.GetEof(); Table.Next())
    if (Text(Table, Field) == Value) ++n;
  return n;
}

// Every entry below Folder, as paths relative to it.
std::vector<std::string> Tree(const fs::path& Folder) {
  std::vector<std::string> out;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(Folder, error); it != fs::recursive_directory_iterator();
       ++it)
    out.push_back(fs::relative(it->path(), Folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

class TSteppedProcess;

class ImageCacheTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseImageCache(); }
  // A step of another process's: stores Images and writes.
  std::function<bool()> StoreAndWriteStep(const std::vector<ImageFields>& Images) {
    return [this, Images] {
      for (const ImageFields& image : Images) Store(image);
      WriteImageCache();
      return true;
    };
  }
  void StoreAgainAroundTheWriteOf(TSteppedProcess& Other, const ImageFields& Before, const ImageFields& After,
                                  const std::vector<ImageFields>& Stored, bool Merging = false);
  void FillJournalToJustBelowMerging();

  // Stores an image with Bytes as its file and answers the file's name.
  std::string Store(const ImageFields& F, const std::string& Bytes = "image bytes") {
    auto list = ImageList(F);
    std::unique_ptr<TCachedImageFile> file = CreateCachedImageFile(root, *list, true);
    if (!file) return "";
    file->Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    file->Commit();
    return file->GetFileName();
  }

  TempFolder folder;
  std::string root = folder / "cache";
  TManualClock clock{EncodeDate(2024, 3, 10) + 0.5};
  TClockScope clockScope{clock};
};

TEST_F(ImageCacheTest, AnImageLandsInItsTreeAndComesBackFromTheIndex) {
  // A study UID of at most ten characters gets the short-UID rule (1.2.3 is one).
  struct Case {
    std::string StudyUID, Expected;
  };
  const Case cases[] = {
      {"1.2.3", "CT/2024/3/5/1.826.20240305.1.2.3/1.2.3.4/1.2.3.4.5.dcm"},
      {"1.2.3.6.7.8", "CT/2024/3/5/1.2.3.6.7.8/1.2.3.4/1.2.3.4.5.dcm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.StudyUID);
    ImageFields f;
    f.StudyUID = c.StudyUID;
    f.SeriesUID = "1.2.3.4";
    f.InstanceUID = "1.2.3.4.5";
    EXPECT_EQ(Store(f, "pixels of " + c.StudyUID), root + "/" + c.Expected);
    EXPECT_EQ(FileText(root + "/" + c.Expected), "pixels of " + c.StudyUID);
    ASSERT_TRUE(LocateCachedImage("1.2.3.4.5"));
    std::unique_ptr<TFileStream> file = OpenCachedImageFile(root + "/");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetFileName(), root + "/" + c.Expected);
    EXPECT_TRUE(CachedImageFileExists());
    TVemDBTable& studies = *ImageCacheStudies();
    ASSERT_TRUE(studies.Locate("STUDYUID", c.Expected.substr(12, c.Expected.find('/', 12) - 12)));
    EXPECT_EQ(Text(studies, "STUDIES_IMAGE_TYPE"), "CT");
    // Without a patient ID the study UID stands in.
    EXPECT_EQ(Text(studies, "P_PID"), Text(studies, "STUDYUID"));
    CloseImageCache();
    fs::remove_all(root);
  }
}

TEST_F(ImageCacheTest, ShortStudyUIDsAreMadeFromTheDateAndTheStudyID) {
  struct Case {
    std::string StudyUID, StudyID, Expected;
  };
  const Case cases[] = {
      {"", "77", "1.826.20240305.77"},
      {"12345678", "77", "1.826.20240305.12345678"},
      {"1234567890", "", "1.826.20240305.1234567890"},
      {"12345678901", "77", "12345678901"},
  };
  for (const Case& c : cases) {
    ImageFields f;
    f.StudyUID = c.StudyUID;
    f.StudyID = c.StudyID;
    EXPECT_EQ(ReadCachedImageValues(*ImageList(f)).StudyUID, c.Expected) << c.StudyUID;
  }
}

TEST_F(ImageCacheTest, APresentationStateIsNeverStored) {
  ImageFields f;
  f.Modality = "PR";
  auto list = ImageList(f);
  EXPECT_EQ(CreateCachedImageFile(root, *list, true), nullptr);
  EXPECT_FALSE(fs::exists(root + "/PR"));
  EXPECT_EQ(ImageCacheImages()->GetRecordCount(), 0);
}

TEST_F(ImageCacheTest, NamesFromReceivedDataThatAreNoUIDOrModalityAreRefusedAndNothingIsWritten) {
  struct Case {
    const char* Field;
    std::string Value;
    std::string Message;
  };
  const Case cases[] = {
      {"modality", "../../x", "the modality \"../../x\" may hold only capital letters and digits"},
      {"modality", "ct", "the modality \"ct\" may hold only capital letters and digits"},
      {"modality", "C/T", "the modality \"C/T\" may hold only capital letters and digits"},
      {"study", "1.2.3.4/../../../x", "the study UID \"1.2.3.4/../../../x\" may hold only digits and dots"},
      {"series", "..", "the series UID \"..\" may hold only digits and dots"},
      {"series", "1.2/3", "the series UID \"1.2/3\" may hold only digits and dots"},
      {"instance", "../../../evil", "the SOP instance UID \"../../../evil\" may hold only digits and dots"},
      {"instance", "", "the SOP instance UID \"\" may hold only digits and dots"},
      {"studyid", "../../x", "the study UID \"1.826.20240305.../../x\" may hold only digits and dots"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    ImageFields f;
    const std::string field = c.Field;
    if (field == "modality") f.Modality = c.Value;
    if (field == "study") f.StudyUID = c.Value;
    if (field == "series") f.SeriesUID = c.Value;
    if (field == "instance") f.InstanceUID = c.Value;
    if (field == "studyid") {
      f.StudyUID.clear();
      f.StudyID = c.Value;
    }
    auto list = ImageList(f);
    EXPECT_EQ(ThrownMessage<EImageCacheError>([&] { CreateCachedImageFile(root, *list, true); }),
              "Cannot cache the image: " + c.Message);
    EXPECT_EQ(Tree(folder.Path()), (std::vector<std::string>{"cache"}));
    EXPECT_EQ(ImageCacheImages()->GetRecordCount(), 0);
    EXPECT_EQ(ImageCacheStudies()->GetRecordCount(), 0);
  }
}

TEST_F(ImageCacheTest, AnImageWithoutModalityIsReadTheWayItWasWritten) {
  ImageFields f;
  f.Modality.clear();
  EXPECT_EQ(Store(f), root + "/2024/3/5/1.2.840.99.1/1.2.840.99.1.1/1.2.840.99.1.1.1.dcm");
  ASSERT_TRUE(LocateCachedImage(f.InstanceUID));
  EXPECT_NE(OpenCachedImageFile(root), nullptr);
  EXPECT_TRUE(CheckCachedStudy(root, f.StudyUID));
  EXPECT_EQ(ImageCacheImages()->GetRecordCount(), 1);
  // The same for an image whose series is known only by its number.
  ImageFields g;
  g.SeriesUID.clear();
  g.InstanceUID = "1.2.840.99.1.2.1";
  auto list = ImageList(g);
  list->SetString(0x0020, 0x0011, "7");
  std::unique_ptr<TCachedImageFile> file = CreateCachedImageFile(root, *list, true);
  file->Commit();
  EXPECT_EQ(file->GetFileName(), root + "/CT/2024/3/5/1.2.840.99.1/7/1.2.840.99.1.2.1.dcm");
  ASSERT_TRUE(LocateCachedImage(g.InstanceUID));
  EXPECT_NE(OpenCachedImageFile(root), nullptr);
}

TEST_F(ImageCacheTest, OpeningTheCacheCreatesItsRoot) {
  const std::string nested = folder / "a/b/cache";
  EXPECT_TRUE(OpenImageCache(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_FALSE(OpenImageCache(""));
}

TEST_F(ImageCacheTest, ThePatientNameIsCutToTwentyBytesOnGbkCharacterBoundaries) {
  const std::string han = Utf8ToGbk("汉");  // two bytes
  struct Case {
    std::string Name, Expected;
  };
  const Case cases[] = {
      {std::string(19, 'A') + han, std::string(19, 'A')},
      {std::string(18, 'A') + han + "B", std::string(18, 'A') + han},
      {std::string(25, 'A'), std::string(20, 'A')},
      {[&] {
         std::string s;
         for (int i = 0; i < 11; ++i) s += han;
         return s;
       }(),
       [&] {
         std::string s;
         for (int i = 0; i < 10; ++i) s += han;
         return s;
       }()},
      {"A" + han + std::string(18, 'B') + han, "A" + han + std::string(17, 'B')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutGbkText(c.Name, 20), c.Expected);
    EXPECT_NO_THROW(GbkToUtf8(CutGbkText(c.Name, 20)));
  }
  ImageFields f;
  f.PatientName = cases[0].Name;
  EXPECT_EQ(ReadCachedImageValues(*ImageList(f)).PatientName, cases[0].Expected);
}

TEST_F(ImageCacheTest, TheTablesFollowTheRootTheyAreOpenedWith) {
  const std::string other = folder / "other";
  ImageFields a;
  Store(a);
  WriteImageCache();
  ImageFields b;
  b.InstanceUID = "1.2.840.99.1.1.2";
  ASSERT_TRUE(OpenImageCache(other));
  EXPECT_EQ(ImageCacheImages()->GetDataFileDirectory(), other);
  EXPECT_EQ(ImageCacheImages()->GetRecordCount(), 0);
  auto list = ImageList(b);
  auto file = CreateCachedImageFile(other, *list, true);
  file->Commit();
  EXPECT_EQ(file->GetFileName().rfind(other + "/", 0), 0u);
  WriteImageCache();
  EXPECT_TRUE(fs::exists(other + "/IMAGES.DDB"));
  ASSERT_TRUE(OpenImageCache(root));
  EXPECT_EQ(ImageCacheImages()->GetRecordCount(), 1);
  EXPECT_TRUE(LocateCachedImage(a.InstanceUID));
  EXPECT_FALSE(LocateCachedImage(b.InstanceUID));
}

TEST_F(ImageCacheTest, TheTablesReloadInANewCacheInstance) {
  ImageFields f;
  f.PatientName = "DOE^JOHN";
  f.PatientID = "P7";
  Store(f);
  auto second = ImageList(f);
  second->SetString(0x0008, 0x0018, "1.2.840.99.1.1.2");
  second->SetString(0x0020, 0x0013, "4");
  CreateCachedImageFile(root, *second, true)->Commit();
  WriteImageCache();
  CloseImageCache();

  ASSERT_TRUE(OpenImageCache(root));
  TVemDBTable& studies = *ImageCacheStudies();
  TVemDBTable& images = *ImageCacheImages();
  ASSERT_EQ(studies.GetRecordCount(), 1);
  EXPECT_EQ(Text(studies, "P_ENAME"), "DOE^JOHN");
  EXPECT_EQ(Text(studies, "P_PID"), "P7");
  EXPECT_EQ(studies.FieldByName("STUDIESDATE")->GetAsDateTime(), EncodeDate(2024, 3, 5));
  EXPECT_EQ(studies.FieldByName("LOADDATE")->GetAsDateTime(), clock.Now());
  ASSERT_EQ(images.GetRecordCount(), 2);
  ASSERT_TRUE(images.Locate("INSTANCEUID", "1.2.840.99.1.1.2"));
  EXPECT_EQ(images.FieldByName("IMGNO")->GetAsInteger(), 4);
  EXPECT_EQ(images.FieldByName("TOBESAVE")->GetAsInteger(), 0);
  EXPECT_NE(OpenCachedImageFile(root), nullptr);
  ASSERT_TRUE(images.Locate("INSTANCEUID", f.InstanceUID));
  EXPECT_EQ(images.FieldByName("IMGNO")->GetAsInteger(), 1);
}

// The thumbnail strip's delete reaches the IMAGES row through the hook RegisterImageCache sets; the row
// stays deleted when the index is written back and read again, and the other rows and the file stay.
TEST_F(ImageCacheTest, AnImageDeletedInTheStripLeavesTheIndex) {
  HookGuard<TCachedImageRowDelete> keptDelete(SetCachedImageRowDelete, {});
  HookGuard<TImageCacheLink*> keptLink(SetImageCacheLink);
  RegisterImageCache();
  CachedImageRowDelete("1.2.840.99.1.1.1");  // no table open yet: nothing to do
  std::vector<std::string> files;
  for (int i = 1; i <= 2; ++i) {
    ImageFields f;
    f.InstanceUID = "1.2.840.99.1.1." + std::to_string(i);
    files.push_back(Store(f));
  }
  WriteImageCache();  // the row is on disk too, where writing back must not bring it back from
  // Nor does the write bring back the row of an image stored since the last one.
  ImageFields unwritten;
  unwritten.InstanceUID = "1.2.840.99.1.1.3";
  Store(unwritten);
  CachedImageRowDelete("1.2.840.99.1.1.1");
  CachedImageRowDelete("1.2.840.99.1.1.3");
  CachedImageRowDelete("1.2.840.99.1.1.9");  // not in the index
  EXPECT_FALSE(LocateCachedImage("1.2.840.99.1.1.1"));
  EXPECT_TRUE(LocateCachedImage("1.2.840.99.1.1.2"));
  WriteImageCache();
  CloseImageCache();
  ASSERT_TRUE(OpenImageCache(root));
  EXPECT_EQ(ImageCacheImages()->GetRecordCount(), 1);
  EXPECT_FALSE(LocateCachedImage("1.2.840.99.1.1.1"));
  EXPECT_FALSE(LocateCachedImage("1.2.840.99.1.1.3"));
  EXPECT_TRUE(fs::exists(files[0]));
}

// A program that installed its own row delete or cache link keeps them through the registration, however
// often it runs.
TEST(ImageCacheRegistration, KeepsWhatTheProgramInstalled) {
  static int placeholder = 0;  // the program's link; never called here
  auto* own = reinterpret_cast<TImageCacheLink*>(&placeholder);
  const auto remove = [](const std::string&) {};
  HookGuard<TCachedImageRowDelete> keptDelete(SetCachedImageRowDelete, remove);
  HookGuard<TImageCacheLink*> keptLink(SetImageCacheLink, own);
  RegisterImageCache();
  RegisterImageCache();
  EXPECT_EQ(GetImageCacheLink(), own);
  const TCachedImageRowDelete installed = SetCachedImageRowDelete(nullptr);
  EXPECT_EQ(installed.target_type(), typeid(remove));
  // Without them, the registration puts the cache's own in.
  SetImageCacheLink(nullptr);
  RegisterImageCache();
  EXPECT_NE(GetImageCacheLink(), nullptr);
  EXPECT_NE(GetImageCacheLink(), own);
  EXPECT_TRUE(static_cast<bool>(SetCachedImageRowDelete(nullptr)));
}

TEST_F(ImageCacheTest, CheckingAStudyDropsTheRowsWhoseFilesAreMissing) {
  std::vector<std::string> files;
  for (int i = 1; i <= 3; ++i) {
    ImageFields f;
    f.InstanceUID = "1.2.840.99.1.1." + std::to_string(i);
    files.push_back(Store(f));
  }
  ImageFields elsewhere;
  elsewhere.StudyUID = "1.2.840.99.2";
  elsewhere.InstanceUID = "1.2.840.99.2.1.1";
  const std::string elsewhereFile = Store(elsewhere);
  // Recorded first: a write drops the row of an image stored since the last one whose file has gone.
  WriteImageCache();
  fs::remove(elsewhereFile);  // another study's missing file is not this check's business
  fs::remove(files[1]);
  EXPECT_TRUE(CheckCachedStudy(root, "1.2.840.99.1"));
  TVemDBTable& images = *ImageCacheImages();
  EXPECT_EQ(CountRows(images, "STUDYUID", "1.2.840.99.1"), 2);
  EXPECT_FALSE(LocateCachedImage("1.2.840.99.1.1.2"));
  EXPECT_EQ(CountRows(images, "STUDYUID", "1.2.840.99.2"), 1);
  fs::remove(files[0]);
  fs::remove(files[2]);
  EXPECT_FALSE(CheckCachedStudy(root, "1.2.840.99.1"));
  EXPECT_FALSE(CheckCachedStudy(root, "1.2.840.99.7"));
  // A study UID that could widen a filter text matches nothing.
  EXPECT_FALSE(CheckCachedStudy(root, "x' OR STUDYUID<>'"));
  EXPECT_EQ(CountRows(images, "STUDYUID", "1.2.840.99.2"), 1);
}

TEST_F(ImageCacheTest, OpeningPurgesStudiesLoadedMoreThanFiveDaysAgoOnceThereAreMoreThanAHundred) {
  // Loaded at the start of the day five days back (kept), a second before it (purged), and recently.
  const TDateTime today = EncodeDate(2024, 3, 10);
  const TDateTime kept = today - 5, purged = today - 5 - 1.0 / 86400;
  for (const int studies : {100, 101}) {
    SCOPED_TRACE(studies);
    fs::remove_all(root);
    CloseImageCache();
    ImageFields old, boundary;
    old.StudyUID = "1.2.840.99.500";
    old.InstanceUID = "1.2.840.99.500.1";
    boundary.StudyUID = "1.2.840.99.501";
    boundary.InstanceUID = "1.2.840.99.501.1";
    clock.SetNow(purged);
    const std::string oldFile = Store(old);
    clock.SetNow(kept);
    const std::string boundaryFile = Store(boundary);
    // A row of a data file written by someone else, with a name the cache would never make.
    TCachedImageValues hostile;
    hostile.StudyUID = "..";
    hostile.InstanceUID = "1.2.840.99.502.1";
    clock.SetNow(purged);
    AddToImageCache(hostile);
    clock.SetNow(today - 1);
    for (int i = 3; i < studies; ++i) {
      TCachedImageValues v;
      v.StudyUID = "1.2.840.99." + std::to_string(i);
      v.InstanceUID = v.StudyUID + ".1";
      v.SeriesUID = v.StudyUID;
      AddToImageCache(v);
    }
    WriteImageCache();
    CloseImageCache();

    clock.SetNow(today + 0.75);
    ASSERT_TRUE(OpenImageCache(root));
    const bool purge = studies > 100;
    EXPECT_EQ(ImageCacheStudies()->GetRecordCount(), purge ? studies - 2 : studies);
    EXPECT_EQ(ImageCacheStudies()->Locate("STUDYUID", ".."), !purge);
    EXPECT_EQ(ImageCacheStudies()->Locate("STUDYUID", old.StudyUID), !purge);
    EXPECT_EQ(LocateCachedImage(old.InstanceUID), !purge);
    EXPECT_EQ(fs::exists(ExtractFilePath(oldFile)), !purge);
    EXPECT_TRUE(ImageCacheStudies()->Locate("STUDYUID", boundary.StudyUID));
    EXPECT_TRUE(fs::exists(boundaryFile));
    // The purge reached the files.
    CloseImageCache();
    ASSERT_TRUE(OpenImageCache(root));
    EXPECT_EQ(ImageCacheStudies()->Locate("STUDYUID", old.StudyUID), !purge);
  }
}

TEST_F(ImageCacheTest, DeletingAStudyStaysInsideTheRootAndFollowsNoLink) {
  ImageFields f;
  const std::string file = Store(f);
  const fs::path studyFolder = fs::path(file).parent_path().parent_path();
  WriteImageCache();

  // A sibling whose name continues the root's: a path joined without a separator would land there.
  const fs::path sibling = folder / "cacheCT/2024/3/5/1.2.840.99.1";
  fs::create_directories(sibling);
  std::ofstream(sibling / "keep") << "x";
  // The study folder of a second study is a link to a folder outside the cache.
  ImageFields linked;
  linked.StudyUID = "1.2.840.99.3";
  linked.InstanceUID = "1.2.840.99.3.1.1";
  const fs::path linkedFolder = fs::path(Store(linked)).parent_path().parent_path();
  fs::remove_all(linkedFolder);
  const fs::path outside = folder / "outside";
  fs::create_directories(outside / "1.2.840.99.3.1");
  std::ofstream(outside / "1.2.840.99.3.1" / "1.2.840.99.3.1.1.dcm") << "x";
  fs::create_directory_symlink(outside, linkedFolder);

  for (const std::string& uid : {f.StudyUID, linked.StudyUID}) {
    ASSERT_TRUE(ImageCacheStudies()->Locate("STUDYUID", uid));
    DeleteCachedStudy(root);
    EXPECT_FALSE(ImageCacheStudies()->Locate("STUDYUID", uid));
    EXPECT_EQ(CountRows(*ImageCacheImages(), "STUDYUID", uid), 0);
  }
  EXPECT_FALSE(fs::exists(studyFolder));
  EXPECT_TRUE(fs::exists(sibling / "keep"));
  EXPECT_TRUE(fs::exists(outside / "1.2.840.99.3.1" / "1.2.840.99.3.1.1.dcm"));

  // A row whose names were never checked (a data file written by someone else) deletes nothing.
  ImageFields day;
  day.StudyUID = "1.2.840.99.4";
  day.InstanceUID = "1.2.840.99.4.1.1";
  const std::string dayFile = Store(day);
  TCachedImageValues hostile;
  hostile.StudyUID = "..";
  hostile.InstanceUID = "1.2.840.99.9";
  hostile.Modality = "CT";
  hostile.StudyDate = EncodeDate(2024, 3, 5);
  AddToImageCache(hostile);
  ASSERT_TRUE(ImageCacheStudies()->Locate("STUDYUID", ".."));
  EXPECT_EQ(ThrownMessage<EImageCacheError>([&] { DeleteCachedStudy(root); }),
            "Cannot delete the cached study \"..\": its folder name is not valid");
  EXPECT_TRUE(fs::exists(dayFile));
}

TEST_F(ImageCacheTest, CacheFoldersAreEnteredOnlyWhenTheyExistAndForcedWhenTheyCanBeMade) {
  const fs::path start = fs::current_path();
  const std::string made = folder / "made/below";
  const std::string blocked = folder.Write("file", "x") + "/below";
  EXPECT_FALSE(EnterCacheFolder(""));
  EXPECT_FALSE(EnterCacheFolder(made));
  EXPECT_NO_THROW(ForceCacheFolder(""));
  ForceCacheFolder(made);
  EXPECT_EQ(fs::current_path(), fs::path(made));
  fs::current_path(start);
  EXPECT_TRUE(EnterCacheFolder(made));
  EXPECT_EQ(fs::current_path(), fs::path(made));
  fs::current_path(start);
  EXPECT_EQ(ThrownMessage<EImageCacheError>([&] { ForceCacheFolder(blocked); }), "Cannot create " + blocked);
}

// Adds Count images of its own study, writing the tables after each; answers false on any error.
bool AddImagesWritingEachTime(const std::string& Root, const std::string& Study, int Count) {
  try {
    for (int i = 1; i <= Count; ++i) {
      ImageFields f;
      f.StudyUID = Study;
      f.InstanceUID = Study + ".1." + std::to_string(i);
      auto list = ImageList(f);
      CreateCachedImageFile(Root, *list, true)->Commit();
      WriteImageCache();
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TEST_F(ImageCacheTest, TwoProcessesWritingOneCacheLoseNoRow) {
  ASSERT_TRUE(OpenImageCache(root));
  CloseImageCache();
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) _exit(AddImagesWritingEachTime(root, "1.2.840.99.20", 25) ? 0 : 1);
  const bool parentDone = AddImagesWritingEachTime(root, "1.2.840.99.21", 25);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(parentDone);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  CloseImageCache();
  ASSERT_TRUE(OpenImageCache(root));
  EXPECT_EQ(ImageCacheStudies()->GetRecordCount(), 2);
  EXPECT_EQ(CountRows(*ImageCacheImages(), "STUDYUID", "1.2.840.99.20"), 25);
  EXPECT_EQ(CountRows(*ImageCacheImages(), "STUDYUID", "1.2.840.99.21"), 25);
}

}  // namespace

namespace {

std::set<std::string> Keys(TVemDBTable& Table, const char* Field) {
  std::set<std::string> keys;
  for (Table.First(); !Table.GetEof(); Table.Next()) keys.insert(Text(Table, Field));
  return keys;
}

// This process reads the index; another one deletes a study and adds one; this one then stores an image
// of a third study and writes: the deleted study stays deleted and the added one stays, in the files and
// in this process's tables.
TEST_F(ImageCacheTest, WritingKeepsTheStudiesAnotherProcessDeletedAndAddedSinceTheIndexWasRead) {
  const auto image = [](const std::string& Study, int Number) {
    ImageFields f;
    f.StudyUID = Study;
    f.SeriesUID = Study + ".1";
    f.InstanceUID = Study + ".1." + std::to_string(Number);
    return f;
  };
  for (const char* study : {"1.2.840.99.31", "1.2.840.99.32"})
    for (int i = 1; i <= 2; ++i) Store(image(study, i));
  WriteImageCache();

  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    bool ok = false;
    try {
      CloseImageCache();  // the tables this process inherited are not the other process's
      ok = OpenImageCache(root) && ImageCacheStudies()->Locate("STUDYUID", "1.2.840.99.31");
      if (ok) DeleteCachedStudy(root);
      ok = ok && !Store(image("1.2.840.99.33", 1)).empty();
      WriteImageCache();
    } catch (const std::exception&) {
      ok = false;
    }
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  Store(image("1.2.840.99.34", 1));
  WriteImageCache();
  const std::set<std::string> studies{"1.2.840.99.32", "1.2.840.99.33", "1.2.840.99.34"};
  const std::set<std::string> images{"1.2.840.99.32.1.1", "1.2.840.99.32.1.2", "1.2.840.99.33.1.1",
                                     "1.2.840.99.34.1.1"};
  EXPECT_EQ(Keys(*ImageCacheStudies(), "STUDYUID"), studies);
  EXPECT_EQ(Keys(*ImageCacheImages(), "INSTANCEUID"), images);
  CloseImageCache();
  ASSERT_TRUE(OpenImageCache(root));
  EXPECT_EQ(Keys(*ImageCacheStudies(), "STUDYUID"), studies);
  EXPECT_EQ(Keys(*ImageCacheImages(), "INSTANCEUID"), images);
}

}  // namespace

namespace {

// A study whose images were filed under more than the folder its row names (a second modality, a study
// date that could not be read): deleting it removes every file of its rows and the folders that leaves
// empty, and nothing of another study nor the root.
TEST_F(ImageCacheTest, DeletingAStudyRemovesEveryFileItsRowsNameAndTheFoldersLeftEmpty) {
  ImageFields first, otherModality, badDate, kept;
  otherModality.Modality = "MR";
  otherModality.InstanceUID = "1.2.840.99.1.1.2";
  badDate.InstanceUID = "1.2.840.99.1.1.3";
  kept.StudyUID = "1.2.840.99.2";
  kept.SeriesUID = "1.2.840.99.2.1";
  kept.InstanceUID = "1.2.840.99.2.1.1";
  Store(first);
  const std::string mrFile = Store(otherModality);
  // The study date as a received data set may carry it, unreadable as a date.
  badDate.StudyDate.clear();
  auto list = ImageList(badDate);
  const std::string element = std::string("\x08\x00\x20\x00\x08\x00\x00\x00", 8) + "2024MAR5";
  TMemoryStream bytes;
  bytes.Write(element.data(), static_cast<int64_t>(element.size()));
  bytes.SetPosition(0);
  ReadData(*list, 0, &bytes, tsImplicitVRLittleEndian);
  std::unique_ptr<TCachedImageFile> file = CreateCachedImageFile(root, *list, true);
  file->Commit();
  const std::string badDateFile = file->GetFileName();
  const std::string keptFile = Store(kept);
  EXPECT_NE(mrFile.find("/MR/2024/3/5/"), std::string::npos) << mrFile;
  EXPECT_NE(badDateFile.find("/CT/1899/12/30/"), std::string::npos) << badDateFile;
  WriteImageCache();
  const std::vector<std::string> before = Tree(root);

  ASSERT_TRUE(ImageCacheStudies()->Locate("STUDYUID", first.StudyUID));
  DeleteCachedStudy(root);
  std::vector<std::string> expected;
  for (const std::string& entry : before)
    if (entry.find("1.2.840.99.2") != std::string::npos || entry.find('/') == std::string::npos ||
        entry == "CT/2024" || entry == "CT/2024/3" || entry == "CT/2024/3/5")
      expected.push_back(entry);
  expected.erase(std::remove(expected.begin(), expected.end(), "MR"), expected.end());
  EXPECT_EQ(Tree(root), expected);
  EXPECT_TRUE(fs::exists(keptFile));

  // With the last study gone, only the index files stay in the root.
  ASSERT_TRUE(ImageCacheStudies()->Locate("STUDYUID", kept.StudyUID));
  DeleteCachedStudy(root);
  for (const std::string& entry : Tree(root)) EXPECT_EQ(entry.find('/'), std::string::npos) << entry;
  EXPECT_FALSE(fs::exists(fs::path(root) / "CT"));
  EXPECT_TRUE(fs::is_directory(root));
}

}  // namespace

namespace {

// An index file that cannot be read is kept under a new name, said so, and a new index starts in its
// place; the cache stays usable and what it writes next is read back.
TEST_F(ImageCacheTest, ADamagedIndexFileIsSetAsideAndANewIndexStarts) {
  Store(ImageFields{});
  WriteImageCache();
  CloseImageCache();
  const std::string whole = FileText(fs::path(root) / "IMAGES.DDB");
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  struct Case {
    const char* Name;
    const char* File;
    std::string Bytes;
  };
  const Case cases[] = {
      {"random bytes", "IMAGES.DDB", noise},
      {"empty", "IMAGES.DDB", ""},
      {"cut short", "IMAGES.DDB", whole.substr(0, whole.size() / 2)},
      {"random studies", "STUDIES.DDB", noise},
      {"random journal", "INDEX.JNL", noise},
      {"journal cut in its header", "INDEX.JNL", "KCJRNL"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ++round;
    const std::string file = root + "/" + c.File;
    std::string aside = file + ".damaged";
    for (int n = 2; fs::exists(aside); ++n) aside = file + ".damaged." + std::to_string(n);
    folder.Write(std::string("cache/") + c.File, c.Bytes);
    CapturedMessages messages;
    ASSERT_TRUE(OpenImageCache(root));
    EXPECT_EQ(FileText(aside), c.Bytes);
    ASSERT_EQ(messages.Texts.size(), 1u);
    EXPECT_NE(messages.Texts[0].find("\"" + file + "\""), std::string::npos) << messages.Texts[0];
    EXPECT_NE(messages.Texts[0].find("\"" + aside + "\""), std::string::npos) << messages.Texts[0];
    // The new index takes the image again, and it is read back.
    ImageFields f;
    f.InstanceUID = "1.2.840.99.1.1." + std::to_string(10 + round);
    Store(f);
    WriteImageCache();
    CloseImageCache();
    ASSERT_TRUE(OpenImageCache(root));
    EXPECT_TRUE(LocateCachedImage(f.InstanceUID));
    EXPECT_TRUE(ImageCacheStudies()->Locate("STUDYUID", f.StudyUID));
    CloseImageCache();
    EXPECT_TRUE(messages.Texts.size() == 1u);
  }
}

}  // namespace

namespace {

// Storing an image adds to the journal beside the index files and leaves them as they are; closing the
// cache merges the journal into them, so that they alone hold every row.
TEST_F(ImageCacheTest, StoringAnImageLeavesTheIndexFilesAndClosingMergesTheJournalIntoThem) {
  Store(ImageFields{});
  WriteImageCache();
  const fs::path index = fs::path(root) / "IMAGES.DDB";
  const std::string before = FileText(index);
  ASSERT_FALSE(before.empty());
  for (int i = 2; i <= 4; ++i) {
    ImageFields f;
    f.InstanceUID = "1.2.840.99.1.1." + std::to_string(i);
    Store(f);
    WriteImageCache();
    EXPECT_EQ(FileText(index), before);
  }
  CloseImageCache();
  EXPECT_NE(FileText(index), before);
  fs::remove(fs::path(root) / "INDEX.JNL");
  ASSERT_TRUE(OpenImageCache(root));
  EXPECT_EQ(ImageCacheImages()->GetRecordCount(), 4);
}

// A writer killed while it stores images one by one leaves an index that opens without a word and holds
// images it stored, in order, each with its file; a write cut off halfway is dropped, and what is written
// next is read back.
TEST_F(ImageCacheTest, AWriterKilledWhileStoringLeavesAWholeReadableIndex) {
  const auto image = [](int Number) {
    ImageFields f;
    f.InstanceUID = "1.2.840.99.1.1." + std::to_string(Number);
    return f;
  };
  Store(image(1));
  WriteImageCache();
  CloseImageCache();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(ready[0]);
    for (int i = 2;; ++i) {
      Store(image(i));
      WriteImageCache();
      if (i == 20) (void)!::write(ready[1], "x", 1);
    }
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // And a write stopped halfway through its entry.
  const std::string journal = root + "/INDEX.JNL";
  const std::string bytes = FileText(journal);
  ASSERT_GT(bytes.size(), 100u);
  std::ofstream(journal, std::ios::binary | std::ios::app) << bytes.substr(bytes.size() - 60, 40);

  CapturedMessages messages;
  ASSERT_TRUE(OpenImageCache(root));
  EXPECT_TRUE(messages.Texts.empty());
  const int count = ImageCacheImages()->GetRecordCount();
  EXPECT_GE(count, 20);
  for (int i = 1; i <= count; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(LocateCachedImage(image(i).InstanceUID));
    EXPECT_TRUE(CachedImageFileExists());
  }
  Store(image(1000));
  WriteImageCache();
  CloseImageCache();
  ASSERT_TRUE(OpenImageCache(root));
  EXPECT_EQ(ImageCacheImages()->GetRecordCount(), count + 1);
  EXPECT_TRUE(LocateCachedImage(image(1000).InstanceUID));
}

}  // namespace

namespace {

// A forked child that goes on with the tables this process holds when it is made, as if it had opened the
// cache itself then (this process has written everything before), and runs Body once Run is called.
class TOtherProcess {
 public:
  explicit TOtherProcess(const std::function<bool()>& Body) {
    if (::pipe(FGo) != 0) return;
    FChild = ::fork();
    if (FChild == 0) {
      ::close(FGo[1]);
      char c = 0;
      bool ok = ::read(FGo[0], &c, 1) == 1;
      try {
        ok = ok && Body();
      } catch (const std::exception&) {
        ok = false;
      }
      _exit(ok ? 0 : 1);
    }
    ::close(FGo[0]);
  }
  ~TOtherProcess() { Run(); }
  TOtherProcess(const TOtherProcess&) = delete;
  TOtherProcess& operator=(const TOtherProcess&) = delete;

  // Lets Body run and answers whether it answered true.
  bool Run() {
    if (FChild <= 0) return false;
    (void)!::write(FGo[1], "x", 1);
    ::close(FGo[1]);
    int status = 0;
    const bool ok = ::waitpid(FChild, &status, 0) == FChild && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    FChild = -1;
    return ok;
  }

 private:
  int FGo[2] = {-1, -1};
  pid_t FChild = -1;
};

bool InAnotherProcess(const std::function<bool()>& Body) {
  return TOtherProcess(Body).Run();
}

ImageFields StudyImage(int Study, int Number) {
  ImageFields f;
  f.StudyUID = "1.2.840.99.7" + std::to_string(Study);
  f.SeriesUID = f.StudyUID + ".1";
  f.InstanceUID = f.SeriesUID + "." + std::to_string(Number);
  f.PatientName = "PATIENT^" + std::to_string(Study);
  f.PatientID = "P" + std::to_string(Study);
  return f;
}

// 20 images of 4 studies merged into the index files and 20 more of 4 more studies in the journal (24
// entries), written by a process that went away without closing; one bit of the journal's middle flipped.
// The journal is kept aside and said so, every other entry is read, and the next write keeps them all.
TEST_F(ImageCacheTest, ADamagedEntryInTheJournalIsSetAsideAndEveryWholeEntryAfterItIsKept) {
  std::set<std::string> merged, journaled;
  for (int study = 1; study <= 4; ++study)
    for (int i = 1; i <= 5; ++i) {
      Store(StudyImage(study, i));
      WriteImageCache();
      merged.insert(StudyImage(study, i).InstanceUID);
    }
  CloseImageCache();
  ASSERT_TRUE(InAnotherProcess([&] {
    for (int study = 5; study <= 8; ++study)
      for (int i = 1; i <= 5; ++i) {
        Store(StudyImage(study, i));
        WriteImageCache();
      }
    return true;
  }));
  for (int study = 5; study <= 8; ++study)
    for (int i = 1; i <= 5; ++i) journaled.insert(StudyImage(study, i).InstanceUID);

  const std::string journal = root + "/INDEX.JNL";
  std::string bytes = FileText(journal);
  ASSERT_GT(bytes.size(), 1000u);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x08);
  folder.Write("cache/INDEX.JNL", bytes);

  CapturedMessages messages;
  ASSERT_TRUE(OpenImageCache(root));
  ASSERT_EQ(messages.Texts.size(), 1u);
  EXPECT_NE(messages.Texts[0].find("\"" + journal + "\""), std::string::npos) << messages.Texts[0];
  EXPECT_NE(messages.Texts[0].find("\"" + journal + ".damaged\""), std::string::npos) << messages.Texts[0];
  EXPECT_EQ(FileText(journal + ".damaged"), bytes);
  // One entry (one row) is lost, no other.
  const std::set<std::string> images = Keys(*ImageCacheImages(), "INSTANCEUID");
  const std::set<std::string> studies = Keys(*ImageCacheStudies(), "STUDYUID");
  EXPECT_EQ(images.size() + studies.size(), 47u);
  for (const std::string& uid : merged) EXPECT_EQ(images.count(uid), 1u) << uid;
  EXPECT_GE(
      std::count_if(journaled.begin(), journaled.end(), [&](auto& uid) { return images.count(uid) != 0; }),
      19);

  Store(StudyImage(9, 1));
  WriteImageCache();
  CloseImageCache();
  ASSERT_TRUE(OpenImageCache(root));
  EXPECT_EQ(messages.Texts.size(), 1u);
  std::set<std::string> expected = images;
  expected.insert(StudyImage(9, 1).InstanceUID);
  EXPECT_EQ(Keys(*ImageCacheImages(), "INSTANCEUID"), expected);
  EXPECT_EQ(ImageCacheStudies()->GetRecordCount(), static_cast<int>(studies.size()) + 1);
}

// Damage in what another process appended since this one read the journal, found when this one writes: the
// journal written again holds every whole entry, also those this process had read before.
TEST_F(ImageCacheTest, DamageFoundWhenWritingKeepsTheEntriesReadBeforeIt) {
  for (int i = 1; i <= 3; ++i) {
    Store(StudyImage(1, i));
    WriteImageCache();  // the first write makes the index files, the others go to the journal
  }
  const std::string journal = root + "/INDEX.JNL";
  const size_t read = FileText(journal).size();
  ASSERT_TRUE(InAnotherProcess([&] {
    for (int i = 1; i <= 5; ++i) Store(StudyImage(2, i));
    WriteImageCache();
    return true;
  }));
  std::string bytes = FileText(journal);
  const size_t middle = (read + bytes.size()) / 2;
  bytes[middle] = static_cast<char>(bytes[middle] ^ 0x08);
  folder.Write("cache/INDEX.JNL", bytes);
  CapturedMessages messages;
  Store(StudyImage(1, 4));
  WriteImageCache();
  EXPECT_EQ(messages.Texts.size(), 1u);
  EXPECT_EQ(FileText(journal + ".damaged"), bytes);
  const std::string written = FileText(journal);
  uint64_t generation = 0;
  ASSERT_EQ(ReadJournalHeader(written, generation), TJournalFormat::Marked);
  std::vector<TJournalEntry> entries;
  DecodeJournalEntries(std::string_view(written).substr(kJournalHeaderSize), TJournalFormat::Marked, entries);
  std::set<std::string> keys;
  for (const TJournalEntry& entry : entries) keys.insert(entry.Key);
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(keys.count(StudyImage(1, i).InstanceUID), 1u) << i;
  EXPECT_EQ(keys.size(), 3u + 6u - 1u);  // two studies' rows, their images but 1.1, one entry lost
}

// A step of another process's: deletes study StudyUID of the cache at Root as its tables hold it (false
// when they hold no such study).
std::function<bool()> DeleteStudyStep(const std::string& Root, const std::string& StudyUID) {
  return [=] {
    if (!ImageCacheStudies()->Locate("STUDYUID", StudyUID)) return false;
    DeleteCachedStudy(Root);
    return true;
  };
}

// Two processes have read the index with study S in it; one deletes S, the other then stores one more
// image of S: the image keeps its row and file, and S gets its row back, so that deleting S later reaches
// them. The same whether the deleting process is the other one or this one.
TEST_F(ImageCacheTest, AnImageStoredIntoAStudyAnotherProcessDeletedPutsTheStudyRowBack) {
  const std::function<bool()> deleteStudy = DeleteStudyStep(root, StudyImage(1, 1).StudyUID);
  const auto storeThird = [&] {
    Store(StudyImage(1, 3));
    WriteImageCache();
    return true;
  };
  for (const bool deleteHere : {false, true}) {
    SCOPED_TRACE(deleteHere ? "deleted here" : "deleted by the other process");
    CloseImageCache();
    fs::remove_all(root);
    Store(StudyImage(1, 1));
    Store(StudyImage(1, 2));
    WriteImageCache();
    if (deleteHere) {
      TOtherProcess other(storeThird);
      ASSERT_TRUE(deleteStudy());
      ASSERT_TRUE(other.Run());
      WriteImageCache();
    } else {
      ASSERT_TRUE(InAnotherProcess(deleteStudy));
      storeThird();
    }
    const std::string file = root + "/CT/2024/3/5/1.2.840.99.71/1.2.840.99.71.1/1.2.840.99.71.1.3.dcm";
    for (int reading = 0; reading < 2; ++reading) {
      SCOPED_TRACE(reading);
      EXPECT_EQ(Keys(*ImageCacheImages(), "INSTANCEUID"),
                std::set<std::string>{StudyImage(1, 3).InstanceUID});
      TVemDBTable& studies = *ImageCacheStudies();
      ASSERT_TRUE(studies.Locate("STUDYUID", StudyImage(1, 3).StudyUID));
      EXPECT_EQ(Text(studies, "P_ENAME"), "PATIENT^1");
      EXPECT_EQ(Text(studies, "P_PID"), "P1");
      EXPECT_EQ(Text(studies, "STUDIES_IMAGE_TYPE"), "CT");
      EXPECT_EQ(studies.FieldByName("STUDIESDATE")->GetAsDateTime(), EncodeDate(2024, 3, 5));
      EXPECT_TRUE(fs::exists(file));
      CloseImageCache();
      ASSERT_TRUE(OpenImageCache(root));
    }
    ASSERT_TRUE(ImageCacheStudies()->Locate("STUDYUID", StudyImage(1, 3).StudyUID));
    DeleteCachedStudy(root);
    EXPECT_EQ(ImageCacheImages()->GetRecordCount(), 0);
    EXPECT_FALSE(fs::exists(file));
  }
}

// This process has read the index; another one stores image 6 of study S; this one then deletes S: image
// 6's row goes with its file, in this process's tables and in the index.
TEST_F(ImageCacheTest, DeletingAStudyRemovesTheImagesAnotherProcessAddedToItMeanwhile) {
  for (int i = 1; i <= 5; ++i) Store(StudyImage(1, i));
  Store(StudyImage(2, 1));
  WriteImageCache();
  std::string sixth;
  ASSERT_TRUE(InAnotherProcess([&] {
    sixth = Store(StudyImage(1, 6));
    WriteImageCache();
    return true;
  }));
  ASSERT_TRUE(ImageCacheStudies()->Locate("STUDYUID", StudyImage(1, 1).StudyUID));
  DeleteCachedStudy(root);
  for (int reading = 0; reading < 2; ++reading) {
    SCOPED_TRACE(reading);
    EXPECT_EQ(Keys(*ImageCacheImages(), "INSTANCEUID"), std::set<std::string>{StudyImage(2, 1).InstanceUID});
    EXPECT_EQ(Keys(*ImageCacheStudies(), "STUDYUID"), std::set<std::string>{StudyImage(2, 1).StudyUID});
    CloseImageCache();
    ASSERT_TRUE(OpenImageCache(root));
  }
  EXPECT_FALSE(fs::exists(root + "/CT/2024/3/5/" + StudyImage(1, 1).StudyUID));
}

// Another process adds to the journal, merges it into the index files (closing its cache) and then writes
// a journal longer than this process had read of the old one; this process then writes: nothing of
// either is lost.
TEST_F(ImageCacheTest, WritingAfterAnotherProcessMergedTheJournalAndWroteMoreKeepsEverything) {
  std::set<std::string> expected;
  for (int i = 1; i <= 3; ++i) {
    Store(StudyImage(1, i));
    WriteImageCache();
    expected.insert(StudyImage(1, i).InstanceUID);
  }
  const uint64_t read = fs::file_size(root + "/INDEX.JNL");
  ASSERT_TRUE(InAnotherProcess([&] {
    for (int i = 1; i <= 10; ++i) {
      Store(StudyImage(2, i));
      WriteImageCache();
      if (i == 3) CloseImageCache();
    }
    return fs::file_size(root + "/INDEX.JNL") > read;
  }));
  for (int i = 1; i <= 10; ++i) expected.insert(StudyImage(2, i).InstanceUID);
  CapturedMessages messages;
  Store(StudyImage(1, 4));
  WriteImageCache();
  expected.insert(StudyImage(1, 4).InstanceUID);
  EXPECT_EQ(Keys(*ImageCacheImages(), "INSTANCEUID"), expected);
  CloseImageCache();
  ASSERT_TRUE(OpenImageCache(root));
  EXPECT_EQ(Keys(*ImageCacheImages(), "INSTANCEUID"), expected);
  EXPECT_EQ(ImageCacheStudies()->GetRecordCount(), 2);
  EXPECT_TRUE(messages.Texts.empty());
}

}  // namespace

namespace {

// A forked child that runs its steps one at a time, each when Step is called, and answers whether the step
// answered true. It goes on with the tables this process holds when it is made (see TOtherProcess).
class TSteppedProcess {
 public:
  explicit TSteppedProcess(std::vector<std::function<bool()>> Steps) {
    if (::pipe(FGo) != 0 || ::pipe(FDone) != 0) return;
    FChild = ::fork();
    if (FChild == 0) {
      ::close(FGo[1]);
      ::close(FDone[0]);
      for (const std::function<bool()>& step : Steps) {
        char c = 0;
        if (::read(FGo[0], &c, 1) != 1) _exit(1);
        bool ok = false;
        try {
          ok = step();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "the other process: %s\n", e.what());
        }
        (void)!::write(FDone[1], ok ? "1" : "0", 1);
      }
      _exit(0);
    }
    ::close(FGo[0]);
    ::close(FDone[1]);
  }
  ~TSteppedProcess() {
    ::close(FGo[1]);
    ::close(FDone[0]);
    int status = 0;
    if (FChild > 0) ::waitpid(FChild, &status, 0);
  }
  TSteppedProcess(const TSteppedProcess&) = delete;
  TSteppedProcess& operator=(const TSteppedProcess&) = delete;

  bool Step() { return Start() && Finish(); }
  // Lets the next step run without waiting for it; Finish waits for its answer.
  bool Start() { return FChild > 0 && ::write(FGo[1], "x", 1) == 1; }
  bool Finish() {
    char c = 0;
    return ::read(FDone[0], &c, 1) == 1 && c == '1';
  }
  // Whether the step Start let run has answered (without waiting for it).
  bool Answered() {
    pollfd done{FDone[0], POLLIN, 0};
    return ::poll(&done, 1, 0) == 1;
  }
  pid_t Pid() const { return FChild; }

 private:
  int FGo[2] = {-1, -1};
  int FDone[2] = {-1, -1};
  pid_t FChild = -1;
};

// Studies whose rows the tests add without files, so that opening the cache purges: loaded far ahead of
// every clock the tests set, they are never purged themselves.
const std::string kUnfiled = "1.2.840.98.";

// Adds Count of them, numbered from First on; Long fills their texts as far as the index takes them.
void AddUnfiledStudies(TManualClock& Clock, int Count, int First = 1, bool Long = false) {
  const TDateTime now = Clock.Now();
  Clock.SetNow(now + 1000);
  for (int i = First; i < First + Count; ++i) {
    TCachedImageValues v;
    v.StudyUID = kUnfiled + std::to_string(i) + (Long ? "." + std::string(60, '7') : "");
    v.SeriesUID = v.StudyUID + ".1";
    v.InstanceUID = v.SeriesUID + ".1";
    if (Long) {
      v.PatientName = std::string(20, 'N');
      v.PatientID = std::string(80, 'P');
    }
    AddToImageCache(v);
  }
  Clock.SetNow(now);
}

ImageFields SeriesImage(int Study, int Series, int Number) {
  ImageFields f = StudyImage(Study, Number);
  f.SeriesUID = f.StudyUID + "." + std::to_string(Series);
  f.InstanceUID = f.SeriesUID + "." + std::to_string(Number);
  return f;
}

// What does not hold of the cache below Root as the open tables see it: every IMAGES row has its file and
// its STUDIES row, and every file below the root but the index's own has its IMAGES row. Images of the
// unfiled studies need no file.
std::vector<std::string> RowsAndFilesDisagree(const std::string& Root) {
  std::vector<std::string> problems;
  TVemDBTable& images = *ImageCacheImages();
  TVemDBTable& studies = *ImageCacheStudies();
  const std::set<std::string> studyRows = Keys(studies, "STUDYUID");
  std::vector<std::string> uids;
  for (images.First(); !images.GetEof(); images.Next()) {
    const std::string uid = Text(images, "INSTANCEUID"), study = Text(images, "STUDYUID");
    if (studyRows.count(study) == 0) problems.push_back("image " + uid + " has no study row");
    if (study.rfind(kUnfiled, 0) != 0) uids.push_back(uid);
  }
  std::set<std::string> named;
  for (const std::string& uid : uids) {
    if (!LocateCachedImage(uid)) continue;
    const std::unique_ptr<TFileStream> file = OpenCachedImageFile(Root);
    if (file)
      named.insert(file->GetFileName());
    else
      problems.push_back("image " + uid + " has no file");
  }
  const std::set<std::string> index{"STUDIES.DDB", "IMAGES.DDB", "INDEX.JNL", "STUDIES.DDB.lock"};
  for (const auto& entry : fs::recursive_directory_iterator(Root))
    if (!entry.is_directory() && index.count(entry.path().filename().string()) == 0 &&
        named.count(entry.path().string()) == 0)
      problems.push_back("file " + fs::relative(entry.path(), Root).string() + " has no row");
  return problems;
}

// In the fetch's order another process puts image files of a study in place one by one and records them at
// the end; meanwhile this process deletes the study. The delete removes only the files its rows name: the
// other process's files stay, and so does the folder one of them is still to be written into, or is made
// again. The other process's rows and the study row are there afterwards, each with its file.
TEST_F(ImageCacheTest, ADeleteLeavesTheFilesAnotherProcessStoredAndHasNotRecordedYet) {
  Store(SeriesImage(1, 1, 1));
  Store(SeriesImage(1, 1, 2));
  WriteImageCache();
  std::unique_ptr<TCachedImageFile> pending;
  TSteppedProcess fetch({[&] {
                           Store(SeriesImage(1, 2, 1));
                           auto list = ImageList(SeriesImage(1, 1, 3));
                           pending = CreateCachedImageFile(root, *list, true);
                           const std::string bytes = "received later";
                           pending->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
                           return true;
                         },
                         [&] {
                           pending->Commit();
                           WriteImageCache();
                           return true;
                         }});
  ASSERT_TRUE(fetch.Step());
  ASSERT_TRUE(ImageCacheStudies()->Locate("STUDYUID", StudyImage(1, 1).StudyUID));
  DeleteCachedStudy(root);
  ASSERT_TRUE(fetch.Step());
  WriteImageCache();
  for (int reading = 0; reading < 2; ++reading) {
    SCOPED_TRACE(reading);
    EXPECT_EQ(Keys(*ImageCacheImages(), "INSTANCEUID"),
              (std::set<std::string>{SeriesImage(1, 1, 3).InstanceUID, SeriesImage(1, 2, 1).InstanceUID}));
    EXPECT_TRUE(ImageCacheStudies()->Locate("STUDYUID", StudyImage(1, 1).StudyUID));
    EXPECT_EQ(RowsAndFilesDisagree(root), std::vector<std::string>{});
    CloseImageCache();
    ASSERT_TRUE(OpenImageCache(root));
  }
}

// This process and another have read study S with its image 1. The other deletes S, and this one stores
// image 1 again (as the list mode does when a row's file has gone), before or after the delete, and then
// writes. Stored after the delete, the image keeps its row and file and S its row; stored before, the
// delete took the file, and the image keeps no row either.
TEST_F(ImageCacheTest, AnImageStoredAgainIntoAStudyAnotherProcessDeletedKeepsRowsOnlyWithItsFile) {
  const ImageFields image = StudyImage(1, 1);
  for (const bool storedFirst : {false, true}) {
    SCOPED_TRACE(storedFirst ? "stored before the delete" : "stored after the delete");
    CloseImageCache();
    fs::remove_all(root);
    Store(image);
    Store(StudyImage(1, 2));
    WriteImageCache();
    TSteppedProcess other({DeleteStudyStep(root, image.StudyUID)});
    if (storedFirst) Store(image, "stored again");
    ASSERT_TRUE(other.Step());
    if (!storedFirst) Store(image, "stored again");
    WriteImageCache();
    for (int reading = 0; reading < 2; ++reading) {
      SCOPED_TRACE(reading);
      EXPECT_EQ(Keys(*ImageCacheImages(), "INSTANCEUID"),
                storedFirst ? std::set<std::string>{} : std::set<std::string>{image.InstanceUID});
      EXPECT_EQ(ImageCacheStudies()->Locate("STUDYUID", image.StudyUID), !storedFirst);
      EXPECT_EQ(RowsAndFilesDisagree(root), std::vector<std::string>{});
      CloseImageCache();
      ASSERT_TRUE(OpenImageCache(root));
    }
  }
}

// This process has read study S, whose image files another process then deletes with S; this one checks S
// (and finds it gone), and the other stores an image of S again: the check drops no row over that store.
TEST_F(ImageCacheTest, CheckingAStudyDecidesFromWhatOtherProcessesWrote) {
  const ImageFields image = StudyImage(1, 1);
  Store(image);
  Store(StudyImage(1, 2));
  WriteImageCache();
  TSteppedProcess other({DeleteStudyStep(root, image.StudyUID), [&] {
                           Store(image, "stored again");
                           WriteImageCache();
                           return true;
                         }});
  ASSERT_TRUE(other.Step());
  EXPECT_FALSE(CheckCachedStudy(root, image.StudyUID));
  ASSERT_TRUE(other.Step());
  WriteImageCache();
  EXPECT_EQ(Keys(*ImageCacheImages(), "INSTANCEUID"), std::set<std::string>{image.InstanceUID});
  EXPECT_TRUE(ImageCacheStudies()->Locate("STUDYUID", image.StudyUID));
  EXPECT_EQ(RowsAndFilesDisagree(root), std::vector<std::string>{});
}

// Leaves this process without the capabilities that let root write where a folder's mode forbids it, so
// that a folder made read-only refuses deletions also when the tests run as root.
bool DropCapabilities() {
  if (::geteuid() != 0) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  return ::syscall(SYS_capset, &header, data) == 0;
}

// Another process purges studies S1 and S2; one file of S2 cannot be deleted, which stops the purge. What
// it removed up to there is in the index at once (S1, and S2's other image), and S2 keeps its row and the
// row of the file that stays. This process then stores into S1, and the purging process writes later: S1
// keeps its row and the new image.
TEST_F(ImageCacheTest, APurgeThatFailsMidwayRecordsWhatItRemovedAndStopsWithRowsMatchingFiles) {
  const TDateTime loaded = clock.Now();
  Store(SeriesImage(1, 1, 1));
  const std::string removed = Store(SeriesImage(2, 1, 1));
  const std::string stays = Store(SeriesImage(2, 2, 1));
  AddUnfiledStudies(clock, 101);
  WriteImageCache();
  CloseImageCache();
  const std::string locked = fs::path(stays).parent_path().string();
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  TSteppedProcess purging({[&] {
                             if (!DropCapabilities()) return false;
                             clock.SetNow(loaded + 10);
                             const std::string message =
                                 ThrownMessage<EOSError>([&] { OpenImageCache(root); });
                             return message.rfind("Cannot delete file " + stays, 0) == 0;
                           },
                           [&] {
                             WriteImageCache();
                             return true;
                           }});
  ASSERT_TRUE(purging.Step());
  ::chmod(locked.c_str(), 0755);
  ASSERT_TRUE(OpenImageCache(root));
  EXPECT_FALSE(ImageCacheStudies()->Locate("STUDYUID", StudyImage(1, 1).StudyUID));
  EXPECT_TRUE(ImageCacheStudies()->Locate("STUDYUID", StudyImage(2, 1).StudyUID));
  EXPECT_FALSE(LocateCachedImage(SeriesImage(1, 1, 1).InstanceUID));
  EXPECT_FALSE(LocateCachedImage(SeriesImage(2, 1, 1).InstanceUID));
  EXPECT_TRUE(LocateCachedImage(SeriesImage(2, 2, 1).InstanceUID));
  EXPECT_FALSE(fs::exists(removed));
  EXPECT_EQ(RowsAndFilesDisagree(root), std::vector<std::string>{});

  Store(SeriesImage(1, 1, 2));
  WriteImageCache();
  ASSERT_TRUE(purging.Step());
  WriteImageCache();
  EXPECT_TRUE(ImageCacheStudies()->Locate("STUDYUID", StudyImage(1, 1).StudyUID));
  EXPECT_TRUE(LocateCachedImage(SeriesImage(1, 1, 2).InstanceUID));
  EXPECT_EQ(RowsAndFilesDisagree(root), std::vector<std::string>{});
}

// A cache that can only be read (a read-only share) is still checked: the rows of missing files go from the
// tables in memory, and the index on the share stays as it was.
TEST_F(ImageCacheTest, CheckingAStudyOfACacheThatCanOnlyBeReadDropsTheMissingRowsInMemory) {
  const ImageFields kept = StudyImage(1, 1);
  const ImageFields missing = StudyImage(1, 2);
  Store(kept);
  const std::string gone = Store(missing);
  WriteImageCache();
  CloseImageCache();
  fs::remove(gone);
  ASSERT_EQ(::chmod(root.c_str(), 0555), 0);
  TSteppedProcess reader({[&] {
    if (!DropCapabilities() || !OpenImageCache(root)) return false;
    return CheckCachedStudy(root, kept.StudyUID) && LocateCachedImage(kept.InstanceUID) &&
           !LocateCachedImage(missing.InstanceUID);
  }});
  const bool checked = reader.Step();
  ::chmod(root.c_str(), 0755);
  EXPECT_TRUE(checked);
  ASSERT_TRUE(OpenImageCache(root));
  EXPECT_TRUE(LocateCachedImage(missing.InstanceUID));
}

// Image rows whose study row is gone (as an index written by a faulty writer holds them): checking their
// study drops those whose files are missing, and the purge takes the old ones with their files by the time
// their last image was stored.
TEST_F(ImageCacheTest, ThePurgeAndTheStudyCheckReachImagesWhoseStudyRowIsGone) {
  const TDateTime loaded = clock.Now();
  const std::string checked = Store(StudyImage(3, 1));
  const std::string missing = Store(StudyImage(3, 2));
  const std::string old = Store(StudyImage(4, 1));
  clock.SetNow(loaded + 8);
  const std::string recent = Store(StudyImage(5, 1));
  clock.SetNow(loaded);
  AddUnfiledStudies(clock, 101);
  WriteImageCache();
  std::string entries;
  for (const int study : {3, 4, 5}) {
    TJournalEntry entry;
    entry.Table = TJournalEntry::Studies;
    entry.Put = false;
    entry.Key = StudyImage(study, 1).StudyUID;
    entries += EncodeJournalEntry(entry);
  }
  std::ofstream(root + "/INDEX.JNL", std::ios::binary | std::ios::app) << entries;
  CloseImageCache();
  fs::remove(missing);

  ASSERT_TRUE(OpenImageCache(root));
  EXPECT_FALSE(CheckCachedStudy(root, StudyImage(3, 1).StudyUID));
  EXPECT_TRUE(LocateCachedImage(StudyImage(3, 1).InstanceUID));
  EXPECT_FALSE(LocateCachedImage(StudyImage(3, 2).InstanceUID));
  CloseImageCache();

  clock.SetNow(loaded + 10);
  ASSERT_TRUE(OpenImageCache(root));
  for (const ImageFields& image : {StudyImage(3, 1), StudyImage(3, 2), StudyImage(4, 1)})
    EXPECT_FALSE(LocateCachedImage(image.InstanceUID)) << image.InstanceUID;
  EXPECT_TRUE(LocateCachedImage(StudyImage(5, 1).InstanceUID));
  EXPECT_FALSE(fs::exists(checked));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(recent));
  CloseImageCache();
  ASSERT_TRUE(OpenImageCache(root));
  EXPECT_FALSE(LocateCachedImage(StudyImage(4, 1).InstanceUID));
}

// The prefix of the message a write the journal of Root refuses raises.
std::string RefusedJournalWrite(const std::string& Root) {
  return "Cannot write \"" + Root + "/INDEX.JNL\"";
}

// The size beyond which a write merges the journal of Root into the index files: a quarter of a megabyte
// and half of what the index files hold.
uint64_t MergingSize(const std::string& Root) {
  return (256u << 10) + (fs::file_size(Root + "/STUDIES.DDB") + fs::file_size(Root + "/IMAGES.DDB")) / 2;
}

// Adds rows of unfiled studies (numbered from 1000 on) and writes them, until the journal stands at most
// one study's rows below the size at which a write merges it, so that a write that adds the rows of two new
// studies merges it: long studies first (up to a little more than one of them below), then short ones.
void ImageCacheTest::FillJournalToJustBelowMerging() {
  const std::string journal = root + "/INDEX.JNL";
  int next = 1000;
  for (const bool padded : {true, false}) {
    const uint64_t start = fs::file_size(journal);
    AddUnfiledStudies(clock, 1, next++, padded);
    WriteImageCache();
    ASSERT_GT(fs::file_size(journal), start) << "merged";
    const uint64_t study = fs::file_size(journal) - start;
    const int count = int((MergingSize(root) - 1 - fs::file_size(journal)) / study) - (padded ? 1 : 0);
    AddUnfiledStudies(clock, count, next, padded);
    next += count;
    WriteImageCache();
    ASSERT_LT(fs::file_size(journal), MergingSize(root));
    ASSERT_GE(fs::file_size(journal) + study * (padded ? 2 : 1), MergingSize(root));
  }
}

// Another process has dropped rows of images Before and After, which it could not write; this process
// stores Before again before the other process's next step, which stores the images Stored (of new studies)
// and writes, and After after that. Afterwards, in this process's tables and read again, all those images
// and their studies have their rows, each with its file, and every file its row. When Merging, the journal
// stands just below the size at which a write merges it into the index files, and the other process's write
// merges it.
void ImageCacheTest::StoreAgainAroundTheWriteOf(TSteppedProcess& Other, const ImageFields& Before,
                                                const ImageFields& After,
                                                const std::vector<ImageFields>& Stored, bool Merging) {
  Store(Before, "stored again");
  WriteImageCache();
  if (Merging) FillJournalToJustBelowMerging();
  ASSERT_TRUE(Other.Step());
  if (Merging) {
    EXPECT_EQ(fs::file_size(root + "/INDEX.JNL"), kJournalHeaderSize) << "the write did not merge";
  }
  Store(After, "stored again");
  WriteImageCache();
  for (int reading = 0; reading < 2; ++reading) {
    SCOPED_TRACE(reading);
    std::vector<ImageFields> images = Stored;
    images.push_back(Before);
    images.push_back(After);
    for (const ImageFields& image : images) {
      EXPECT_TRUE(ImageCacheStudies()->Locate("STUDYUID", image.StudyUID)) << image.StudyUID;
      EXPECT_TRUE(LocateCachedImage(image.InstanceUID)) << image.InstanceUID;
    }
    EXPECT_EQ(RowsAndFilesDisagree(root), std::vector<std::string>{});
    CloseImageCache();
    ASSERT_TRUE(OpenImageCache(root));
  }
}

// Another process checks studies S1 and S2 of a cache whose root it cannot write to, though the index
// files in it can be written, and drops from its tables the image of each whose file is missing (or deletes
// the rows of those images in the strip). This process stores S1's image again before the other process
// stores images and writes, and S2's image after that: the dropped rows are never written, and both images
// keep their rows with their files. The same when the root can be written again before that write and the
// write merges the journal into the index files (it reads the index again first), also through the
// data-set table's road.
TEST_F(ImageCacheTest, RowsDroppedByCheckingACacheThatCanOnlyBeReadAreNeverWritten) {
  HookGuard<TCachedImageRowDelete> keptDelete(SetCachedImageRowDelete, {});
  HookGuard<TImageCacheLink*> keptLink(SetImageCacheLink);
  RegisterImageCache();
  enum TDrop { Check, CheckThroughTheTable, Strip };
  struct Case {
    const char* Name;
    TDrop Drop;
    bool WritableAgain;  // and the write merges
  };
  const Case cases[] = {
      {"the root stays read-only", Check, false},
      {"the root writable again", Check, true},
      {"the root writable again, through the data-set table's road", CheckThroughTheTable, true},
      {"the strip's delete, the root writable again", Strip, true}};
  const ImageFields storedAgainBefore = StudyImage(1, 2), storedAgainAfter = StudyImage(2, 2);
  const std::vector<ImageFields> stored = {StudyImage(3, 1), StudyImage(4, 1)};
  TImageCacheLink& link = *GetImageCacheLink();
  std::vector<std::function<bool()>> steps;
  for (const Case& c : cases) {
    steps.push_back([&] {
      if (!DropCapabilities() || ::access(root.c_str(), W_OK) == 0) return false;
      CloseImageCache();  // the tables of the round before
      if (!OpenImageCache(root)) return false;
      for (const ImageFields& image : {storedAgainBefore, storedAgainAfter}) {
        if (c.Drop == Strip)
          CachedImageRowDelete(image.InstanceUID);
        else if (!(c.Drop == CheckThroughTheTable ? link.CheckStudy(root, image.StudyUID)
                                                  : CheckCachedStudy(root, image.StudyUID)))
          return false;
        if (LocateCachedImage(image.InstanceUID)) return false;
      }
      return true;
    });
    steps.push_back([&] {
      if (c.Drop != CheckThroughTheTable) return StoreAndWriteStep(stored)();
      const std::string bytes = "image bytes";
      for (const ImageFields& image : stored)
        if (!link.StoreImage(root, *ImageList(image), bytes)) return false;
      link.WriteBack();
      return true;
    });
  }
  TSteppedProcess reader(steps);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CloseImageCache();
    fs::remove_all(root);
    for (const ImageFields& image : {StudyImage(1, 1), StudyImage(2, 1)}) Store(image);
    const std::string gone[] = {Store(storedAgainBefore), Store(storedAgainAfter)};
    WriteImageCache();
    for (const std::string& file : gone) fs::remove(file);
    ASSERT_EQ(::chmod(root.c_str(), 0555), 0);
    const bool dropped = reader.Step();
    if (c.WritableAgain) ::chmod(root.c_str(), 0755);
    if (dropped)
      StoreAgainAroundTheWriteOf(reader, storedAgainBefore, storedAgainAfter, stored, c.WritableAgain);
    ::chmod(root.c_str(), 0755);
    ASSERT_TRUE(dropped);
  }
}

// Another process removes the rows of the images of studies S1 and S2 (purging them or deleting them, which
// takes their files too, checking them when their files are missing, or deleting the rows in the strip),
// but the journal refuses what it removed (the file-size limit stands for any refusal): each removal raises.
// This process then stores S1's image again before the other process stores images of new studies and
// writes, and S2's image after that: what was removed is never written, and both images keep their rows with
// their files. The same when that write finds the journal long and merges it into the index files: it reads
// the index again first, and merges none of the rows it dropped.
TEST_F(ImageCacheTest, RemovalsThatCouldNotBeWrittenAreNeverWrittenLater) {
  HookGuard<TCachedImageRowDelete> keptDelete(SetCachedImageRowDelete, {});
  HookGuard<TImageCacheLink*> keptLink(SetImageCacheLink);
  RegisterImageCache();
  enum TRemoval { Purge, Delete, Check, Strip };
  struct Case {
    const char* Name;
    TRemoval Removal;
    bool Merging;
  };
  const Case cases[] = {
      {"purge", Purge, false}, {"purge, the next write merging", Purge, true}, {"delete", Delete, false},
      {"check", Check, false}, {"check, the next write merging", Check, true}, {"strip", Strip, false}};
  const TDateTime loaded = clock.Now();
  const ImageFields storedAgainBefore = StudyImage(1, 1), storedAgainAfter = StudyImage(2, 1);
  const std::vector<ImageFields> stored = {StudyImage(3, 1), StudyImage(4, 1)};
  std::vector<std::function<bool()>> steps;
  for (const Case& c : cases) {
    steps.push_back([&] {
      CloseImageCache();  // the tables of the round before
      clock.SetNow(c.Removal == Purge ? loaded + 10 : loaded);
      const TFileSizeLimit limit(fs::file_size(root + "/INDEX.JNL"));
      std::vector<std::function<void()>> calls;
      if (c.Removal == Purge) {
        calls.push_back([&] { OpenImageCache(root); });
      } else {
        if (!OpenImageCache(root)) return false;
        for (const ImageFields& image : {storedAgainBefore, storedAgainAfter})
          calls.push_back([&, image] {
            if (c.Removal == Delete && ImageCacheStudies()->Locate("STUDYUID", image.StudyUID))
              DeleteCachedStudy(root);
            if (c.Removal == Check) CheckCachedStudy(root, image.StudyUID);
            if (c.Removal == Strip) CachedImageRowDelete(image.InstanceUID);
          });
      }
      for (const std::function<void()>& call : calls)
        if (ThrownMessageOr<EOSError>("", call).rfind(RefusedJournalWrite(root), 0) != 0) return false;
      return true;
    });
    steps.push_back(StoreAndWriteStep(stored));
  }
  TSteppedProcess other(steps);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CloseImageCache();
    fs::remove_all(root);
    clock.SetNow(loaded);
    const std::string files[] = {Store(storedAgainBefore), Store(storedAgainAfter)};
    AddUnfiledStudies(clock, 101);
    WriteImageCache();
    CloseImageCache();
    if (c.Removal == Check)
      for (const std::string& file : files) fs::remove(file);
    ASSERT_TRUE(other.Step());
    // A purge and a delete took the files before the journal refused what they removed; the strip's delete
    // leaves them.
    for (const std::string& file : files) EXPECT_EQ(fs::exists(file), c.Removal == Strip) << file;
    StoreAgainAroundTheWriteOf(other, storedAgainBefore, storedAgainAfter, stored, c.Merging);
  }
}

// Another process checks study S of a cache whose root it may not write to and drops image 2, whose file is
// missing, from its tables; the root can be written again, and (in one round) this process stores image 2
// again. The checking process then deletes S: the delete reads the index again first, and takes image 2
// with the rest of S, its row and its file; the other study stays. Or it checks S again: the check reads
// the index again first, and image 2's row goes from the index.
TEST_F(ImageCacheTest, WhatFollowsCheckingACacheThatCouldOnlyBeReadReachesTheRowsTheCheckDropped) {
  const ImageFields kept = StudyImage(1, 1), dropped = StudyImage(1, 2), other = StudyImage(2, 1);
  struct Case {
    const char* Name;
    bool StoredAgain;
    bool Delete;  // else check again
  };
  const Case cases[] = {{"deleted", false, true},
                        {"deleted, image 2 stored again meanwhile", true, true},
                        {"checked again", false, false}};
  std::vector<std::function<bool()>> steps;
  for (const Case& c : cases) {
    steps.push_back([&] {
      if (!DropCapabilities() || ::access(root.c_str(), W_OK) == 0) return false;
      CloseImageCache();  // the tables of the round before
      return OpenImageCache(root) && CheckCachedStudy(root, kept.StudyUID) &&
             !LocateCachedImage(dropped.InstanceUID);
    });
    steps.push_back(c.Delete ? DeleteStudyStep(root, kept.StudyUID)
                             : [&] { return CheckCachedStudy(root, kept.StudyUID); });
  }
  TSteppedProcess checking(steps);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CloseImageCache();
    fs::remove_all(root);
    Store(kept);
    const std::string gone = Store(dropped);
    Store(other);
    WriteImageCache();
    fs::remove(gone);
    ASSERT_EQ(::chmod(root.c_str(), 0555), 0);
    const bool checked = checking.Step();
    ::chmod(root.c_str(), 0755);
    ASSERT_TRUE(checked);
    if (c.StoredAgain) {
      Store(dropped, "stored again");
      WriteImageCache();
    }
    ASSERT_TRUE(checking.Step());
    WriteImageCache();
    const std::set<std::string> images = c.Delete
                                             ? std::set<std::string>{other.InstanceUID}
                                             : std::set<std::string>{kept.InstanceUID, other.InstanceUID};
    const std::set<std::string> studies = c.Delete ? std::set<std::string>{other.StudyUID}
                                                   : std::set<std::string>{kept.StudyUID, other.StudyUID};
    for (int reading = 0; reading < 2; ++reading) {
      SCOPED_TRACE(reading);
      EXPECT_EQ(Keys(*ImageCacheImages(), "INSTANCEUID"), images);
      EXPECT_EQ(Keys(*ImageCacheStudies(), "STUDYUID"), studies);
      EXPECT_EQ(RowsAndFilesDisagree(root), std::vector<std::string>{});
      CloseImageCache();
      ASSERT_TRUE(OpenImageCache(root));
    }
  }
}

// Another process deletes image 2's row in the strip; this process then deletes study S (rows and files)
// and loads it again, and the other process writes next. The strip's delete was decided and written when it
// was made, never later: S keeps both images with their rows and files.
TEST_F(ImageCacheTest, ARowDeletedInTheStripIsWrittenWhenItIsDeleted) {
  HookGuard<TCachedImageRowDelete> keptDelete(SetCachedImageRowDelete, {});
  HookGuard<TImageCacheLink*> keptLink(SetImageCacheLink);
  RegisterImageCache();
  const ImageFields first = StudyImage(1, 1), second = StudyImage(1, 2), written = StudyImage(2, 1);
  Store(first);
  Store(second);
  WriteImageCache();
  TSteppedProcess strip({[&] {
                           CachedImageRowDelete(second.InstanceUID);
                           return !LocateCachedImage(second.InstanceUID);
                         },
                         StoreAndWriteStep({written})});
  ASSERT_TRUE(strip.Step());
  WriteImageCache();
  EXPECT_FALSE(LocateCachedImage(second.InstanceUID)) << "the strip's delete is not in the index";
  ASSERT_TRUE(DeleteStudyStep(root, first.StudyUID)());
  Store(first, "loaded again");
  Store(second, "loaded again");
  WriteImageCache();
  ASSERT_TRUE(strip.Step());
  WriteImageCache();
  for (int reading = 0; reading < 2; ++reading) {
    SCOPED_TRACE(reading);
    EXPECT_EQ(Keys(*ImageCacheImages(), "INSTANCEUID"),
              (std::set<std::string>{first.InstanceUID, second.InstanceUID, written.InstanceUID}));
    EXPECT_EQ(Keys(*ImageCacheStudies(), "STUDYUID"),
              (std::set<std::string>{first.StudyUID, written.StudyUID}));
    EXPECT_EQ(RowsAndFilesDisagree(root), std::vector<std::string>{});
    CloseImageCache();
    ASSERT_TRUE(OpenImageCache(root));
  }
}

// This process stores image 2 of study S; another process deletes S (image 1 and the study row); this
// process's write, which finds S's row gone and adds it again, is refused. The next write decides again
// from the index as written: image 2 gets its study row.
TEST_F(ImageCacheTest, AWriteThatIsRefusedDecidesAgainAtTheNextOne) {
  const ImageFields image = StudyImage(1, 2);
  Store(StudyImage(1, 1));
  WriteImageCache();
  TSteppedProcess other({DeleteStudyStep(root, image.StudyUID)});
  Store(image);
  ASSERT_TRUE(other.Step());
  {
    const TFileSizeLimit limit(fs::file_size(root + "/INDEX.JNL"));
    EXPECT_EQ(ThrownMessage<EOSError>([&] { WriteImageCache(); }).rfind(RefusedJournalWrite(root), 0), 0u);
  }
  WriteImageCache();
  for (int reading = 0; reading < 2; ++reading) {
    SCOPED_TRACE(reading);
    EXPECT_EQ(Keys(*ImageCacheImages(), "INSTANCEUID"), std::set<std::string>{image.InstanceUID});
    EXPECT_TRUE(ImageCacheStudies()->Locate("STUDYUID", image.StudyUID));
    EXPECT_EQ(RowsAndFilesDisagree(root), std::vector<std::string>{});
    CloseImageCache();
    ASSERT_TRUE(OpenImageCache(root));
  }
}

// A clock that runs Action the first time it is read once the cache's tables are open: when opening the
// cache purges, after the tables were read and before the lock is taken.
class TClockActingOnOpenTables : public TClock {
 public:
  TClockActingOnOpenTables(TClock& Inner, std::function<void()> Action)
      : FInner(Inner), FAction(std::move(Action)) {}
  TDateTime Now() override {
    if (FAction && ImageCacheStudies() != nullptr) std::exchange(FAction, nullptr)();
    return FInner.Now();
  }
  std::int64_t TickMs() override { return FInner.TickMs(); }
  void Sleep(std::int64_t Ms) override { FInner.Sleep(Ms); }

 private:
  TClock& FInner;
  std::function<void()> FAction;
};

// Opening the cache purges study S, which it read as old; between the reading and the purge another
// process deletes S and loads it again. The purge decides under the lock from what all processes wrote: S,
// loaded anew, stays with its image.
TEST_F(ImageCacheTest, APurgeKeepsAStudyAnotherProcessLoadedAgainAfterTheTablesWereRead) {
  const TDateTime loaded = clock.Now();
  const ImageFields image = StudyImage(1, 1);
  Store(image);
  AddUnfiledStudies(clock, 101);
  WriteImageCache();
  TSteppedProcess other({[&] {
    clock.SetNow(loaded + 10);
    if (!DeleteStudyStep(root, image.StudyUID)()) return false;
    Store(image, "loaded again");
    WriteImageCache();
    return true;
  }});
  CloseImageCache();
  bool loadedAgain = false;
  TClockActingOnOpenTables acting(clock, [&] { loadedAgain = other.Step(); });
  const TClockScope scope(acting);
  clock.SetNow(loaded + 10);
  ASSERT_TRUE(OpenImageCache(root));
  ASSERT_TRUE(loadedAgain);
  for (int reading = 0; reading < 2; ++reading) {
    SCOPED_TRACE(reading);
    EXPECT_TRUE(ImageCacheStudies()->Locate("STUDYUID", image.StudyUID));
    EXPECT_TRUE(LocateCachedImage(image.InstanceUID));
    EXPECT_EQ(RowsAndFilesDisagree(root), std::vector<std::string>{});
    CloseImageCache();
    ASSERT_TRUE(OpenImageCache(root));
  }
}

// Whether process Pid waits for a lock on the file of inode Inode (as /proc/locks lists the waiters).
bool WaitsForLock(pid_t Pid, ino_t Inode) {
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(Inode);
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string id, arrow, kind, advisory, mode, pid, file;
    if (fields >> id >> arrow >> kind >> advisory >> mode >> pid >> file && arrow == "->" &&
        pid == std::to_string(Pid) && file.size() > inode.size() &&
        file.compare(file.size() - inode.size(), inode.size(), inode) == 0)
      return true;
  }
  return false;
}

// While this process holds the root's lock, another one deletes a study: the delete waits for the lock,
// and goes on once it is let go.
TEST_F(ImageCacheTest, ADeleteWaitsForTheLockAnotherProcessHolds) {
  const ImageFields image = StudyImage(1, 1);
  const std::string file = Store(image);
  WriteImageCache();
  TSteppedProcess other({DeleteStudyStep(root, image.StudyUID)});
  const std::string lockName = root + "/STUDIES.DDB.lock";
  const int lock = ::open(lockName.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  struct stat st {};
  ASSERT_EQ(::fstat(lock, &st), 0);
  ASSERT_TRUE(other.Start());
  EXPECT_TRUE(
      kestra::testing::PollUntil([&] { return WaitsForLock(other.Pid(), st.st_ino) || other.Answered(); }));
  EXPECT_FALSE(other.Answered()) << "the delete went on while another process held the lock";
  EXPECT_TRUE(fs::exists(file));
  ::close(lock);
  EXPECT_TRUE(other.Finish());
  WriteImageCache();
  EXPECT_FALSE(ImageCacheStudies()->Locate("STUDYUID", image.StudyUID));
  EXPECT_FALSE(fs::exists(file));
}

// A write whose entries the journal takes only in part (a file-size limit one byte above its size, or one
// that lets the study row in whole but not the image row) fails and leaves the journal as it was; the next
// write records the image.
TEST_F(ImageCacheTest, AWriteTheJournalTakesOnlyInPartFailsAndLeavesTheJournalAsItWas) {
  const std::string journal = root + "/INDEX.JNL";
  Store(StudyImage(1, 1));
  WriteImageCache();  // makes the index files; the journal is empty
  const uint64_t empty = fs::file_size(journal);
  Store(StudyImage(2, 1));
  WriteImageCache();
  const uint64_t added = fs::file_size(journal) - empty;  // a study row and its image's row
  struct Case {
    const char* Name;
    uint64_t Room;
  };
  const Case cases[] = {{"a byte", 1}, {"half of it", added / 2}};
  int study = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ImageFields image = StudyImage(study++, 1);
    Store(image);
    const std::string before = FileText(journal);
    {
      const TFileSizeLimit limit(before.size() + c.Room);
      EXPECT_EQ(ThrownMessage<EOSError>([&] { WriteImageCache(); }).rfind(RefusedJournalWrite(root), 0), 0u);
    }
    EXPECT_EQ(FileText(journal), before);
    WriteImageCache();
    CloseImageCache();
    ASSERT_TRUE(OpenImageCache(root));
    EXPECT_TRUE(ImageCacheStudies()->Locate("STUDYUID", image.StudyUID));
    EXPECT_TRUE(LocateCachedImage(image.InstanceUID));
  }
}

// One process's part of the randomized test below: Steps steps drawn from Seed, each after a short pause,
// on studies 1 to 3 with images 1 to 3 each; its clock moves on by up to half a day a step, so that the
// studies it stored early are purged later. False (and the reason on stderr) when a step raised.
bool RandomCacheSteps(const std::string& Root, TManualClock& Clock, uint32_t Seed, int Steps) {
  std::mt19937 random(Seed);
  const auto pause = [&] { ::usleep(static_cast<useconds_t>(random() % 2000)); };
  try {
    CloseImageCache();  // the tables of the parent are not this process's
    for (int step = 0; step < Steps; ++step) {
      pause();
      Clock.SetNow(Clock.Now() + (random() % 50) / 100.0);
      const ImageFields image = StudyImage(1 + int(random() % 3), 1 + int(random() % 3));
      const unsigned action = random() % 10;
      if (action < 5) {
        auto list = ImageList(image);
        std::unique_ptr<TCachedImageFile> file = CreateCachedImageFile(Root, *list, true);
        pause();
        file->Write("image", 5);
        file->Commit();
        if (random() % 2 == 0) WriteImageCache();
      } else if (action < 7) {
        if (OpenImageCache(Root) && ImageCacheStudies()->Locate("STUDYUID", image.StudyUID))
          DeleteCachedStudy(Root);
      } else if (action < 8) {
        CheckCachedStudy(Root, image.StudyUID);
      } else if (action < 9) {
        WriteImageCache();
        CloseImageCache();
        OpenImageCache(Root);  // purges
      } else {
        WriteImageCache();
      }
    }
    WriteImageCache();
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "process of seed %u: %s\n", Seed, e.what());
    return false;
  }
}

// Several processes store, delete, check and purge one set of studies at random, with short pauses between
// their steps and inside a store (between making the file's folders and putting it in place); afterwards
// every image row has its file and its study row, and every file its row. KESTRA_CACHE_SEED repeats a run
// of the seed a failure prints.
TEST_F(ImageCacheTest, SeveralProcessesStoringDeletingAndPurgingLeaveRowsAndFilesInAgreement) {
  const char* given = std::getenv("KESTRA_CACHE_SEED");
  const uint32_t seed =
      given != nullptr ? uint32_t(std::strtoul(given, nullptr, 10)) : std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  AddUnfiledStudies(clock, 101);
  WriteImageCache();
  CloseImageCache();
  constexpr int kProcesses = 3, kSteps = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) _exit(RandomCacheSteps(root, clock, seed + uint32_t(p), kSteps) ? 0 : 1);
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_TRUE(OpenImageCache(root));
  EXPECT_EQ(RowsAndFilesDisagree(root), std::vector<std::string>{});
}

}  // namespace
