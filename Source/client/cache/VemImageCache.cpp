#include "VemImageCache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>
#include <vector>

#include "ClearFolderTree.h"
#include "Clock.h"
#include "CodePage.h"
#include "DB.h"
#include "DCM_Attributes.h"
#include "DCM_Datasets.h"
#include "DCM_ValueText.h"
#include "Files.h"
#include "Folders.h"
#include "ImageCacheLink.h"
#include "OsErrors.h"
#include "SysUtils.h"
#include "VemDBTable.h"

namespace {

// The index definitions as the cache has always written them (UTF-8 here, GBK in the tables and files).
const char* const kStudiesDefinition[] = {
    "TABLEGROUP 内部{TABLE 图像单( STUDIES){",
    "    PLUGIN IS 普通",
    "    AUTOCREATE",
    "    DATABASE IS PACS FETCH = 3000",
    "    USERGROUP {",
    "      开发组 TO ALL;",
    "    }",
    "    REPORT {",
    "    }",
    "    GROUP 默认{",
    "      STUDYUID CHAR( 80 )",
    "        NOT NULL",
    "        PROMPT \"图像号\"",
    "        WIDTHINGRID 0",
    "        WIDTHINDIALOG 0",
    "      ,",
    "      P_ENAME CHAR( 32 )",
    "        PROMPT \"姓名\"",
    "        WIDTHINGRID 10",
    "        WIDTHINDIALOG 10",
    "      ,",
    "      P_SEX CHAR( 4 )",
    "       PROMPT \"性别\"",
    "      ,",
    "      P_PID CHAR( 80 )",
    "        PROMPT \"检查号\"",
    "        WIDTHINGRID 8",
    "        WIDTHINDIALOG 8",
    "      ,",
    "      STUDYID CHAR( 20 )",
    "        PROMPT \"检查号\"",
    "        WIDTHINGRID 4",
    "        WIDTHINDIALOG 4",
    "      ,",
    "      STUDIES_IMAGE_TYPE CHAR( 4 )",
    "        PROMPT \"图像类型\"",
    "    ,",
    "      STUDIESDATE DATE",
    "        PROMPT \"检查日期\"",
    "    ,",
    "      LOADDATE TIMESTAMP",
    "        PROMPT \"调用日期\" ASC",
    "    }",
    "    PRIMARY KEY ( STUDYUID )",
    "  }}",
};

const char* const kImagesDefinition[] = {
    "TABLEGROUP 内部{TABLE 图像索引( IMAGES){",
    "  PLUGIN IS 普通",
    "  AUTOCREATE",
    "  DATABASE IS PACS FETCH = 0",
    "  USERGROUP {",
    "    开发组 TO ALL;",
    "  }",
    "  REPORT {",
    "  }",
    "  GROUP 默认{",
    "    STUDYUID CHAR( 80 )",
    "      NOT NULL",
    "      PROMPT \"STUDYUID\"",
    "      ASC",
    "    ,",
    "    SERIESUID CHAR( 80 )",
    "      NOT NULL",
    "      PROMPT \"SERIESUID\"",
    "      ASC",
    "    ,",
    "    INSTANCEUID CHAR( 80 )",
    "      NOT NULL",
    "      PROMPT \"INSTANCEUID\"",
    "    ,",
    "    IMGNO INTEGER",
    "      NOT NULL",
    "      PROMPT \"IMGNO\"",
    "      ASC",
    "    ,",
    "    IMAGETYPE CHAR( 4 )",
    "      PROMPT \"modility\"",
    "    ,",
    "    IMAGEDATE DATE",
    "      PROMPT \"IMAGEDATE\"",
    "    ,",
    "    STUDIESDATE DATE",
    "      PROMPT \"STUDIESDATE\"",
    "    ,",
    "    LAST_UPDATE_TIME TIMESTAMP",
    "      PROMPT \"最近修改时间\"",
    "    ,",
    "    IMAGESIZE INTEGER",
    "      PROMPT \"图像大小\"",
    "    ,",
    "    TOBESAVE INTEGER",
    "      PROMPT \"保存\"",
    "  }",
    "  PRIMARY KEY ( INSTANCEUID )",
    "}}",
};

template <size_t N>
TStringList DefinitionLines(const char* const (&Lines)[N]) {
  TStringList lines;
  for (const char* line : Lines) lines.Add(Utf8ToGbk(line));
  return lines;
}

const TStringList& StudiesDefinition() {
  static const TStringList lines = DefinitionLines(kStudiesDefinition);
  return lines;
}

const TStringList& ImagesDefinition() {
  static const TStringList lines = DefinitionLines(kImagesDefinition);
  return lines;
}

struct TCacheState {
  std::string Root;
  std::unique_ptr<TVemDBTable> Studies;
  std::unique_ptr<TVemDBTable> Images;
  // Keys deleted here since the files were last written: rows of them found in the files are not taken
  // back in when the tables are written.
  std::set<std::string> DeletedStudies;
  std::set<std::string> DeletedImages;
};

TCacheState& State() {
  static TCacheState state;
  return state;
}

constexpr uint16_t kGroup08 = 0x0008, kGroup10 = 0x0010, kGroup20 = 0x0020;

// ---- Names from received data ----

bool OnlyDots(const std::string& Value) {
  return Value.find_first_not_of('.') == std::string::npos;
}

bool IsUIDName(const std::string& Value) {
  if (Value.empty() || OnlyDots(Value)) return false;
  for (char c : Value)
    if (c != '.' && (c < '0' || c > '9')) return false;
  return true;
}

bool IsModalityName(const std::string& Value) {
  if (Value.empty()) return false;
  for (char c : Value)
    if ((c < 'A' || c > 'Z') && (c < '0' || c > '9')) return false;
  return true;
}

[[noreturn]] void RefuseName(const char* What, const std::string& Value, const char* Allowed) {
  throw EImageCacheError(
      Format("Cannot cache the image: the %s \"%s\" may hold only %s", What, Value.c_str(), Allowed));
}

// The folder components below the root of an image or a study, empty ones left out. False when one of
// them is not a name the cache accepts.
bool TreeComponents(const std::string& Modality, TDateTime Date, const std::string& StudyUID,
                    const std::string* SeriesUID, std::vector<std::string>& Components) {
  if (!Modality.empty() && !IsModalityName(Modality)) return false;
  if (!IsUIDName(StudyUID)) return false;
  if (SeriesUID != nullptr && !SeriesUID->empty() && !IsUIDName(*SeriesUID)) return false;
  int y = 0, m = 0, d = 0;
  DecodeDate(Date, y, m, d);
  Components.clear();
  if (!Modality.empty()) Components.push_back(Modality);
  Components.push_back(std::to_string(y));
  Components.push_back(std::to_string(m));
  Components.push_back(std::to_string(d));
  Components.push_back(StudyUID);
  if (SeriesUID != nullptr && !SeriesUID->empty()) Components.push_back(*SeriesUID);
  return true;
}

std::string JoinPath(const std::string& Root, const std::vector<std::string>& Components) {
  std::string path = ExcludeTrailingPathDelimiter(Root);
  for (const std::string& c : Components) path += "/" + c;
  return path;
}

bool IsRealFolder(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRealFile(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether every component below Root exists as a real folder (no link among them).
bool WalkTree(const std::string& Root, const std::vector<std::string>& Components) {
  std::string path = ExcludeTrailingPathDelimiter(Root);
  if (!DirectoryExists(path)) return false;
  for (const std::string& c : Components) {
    path += "/" + c;
    if (!IsRealFolder(path)) return false;
  }
  return true;
}

// Makes the missing folders of the tree; a component that exists as a link or a file is refused.
void BuildTree(const std::string& Root, const std::vector<std::string>& Components) {
  std::string path = ExcludeTrailingPathDelimiter(Root);
  for (const std::string& c : Components) {
    path += "/" + c;
    if (IsRealFolder(path)) continue;
    if (::mkdir(path.c_str(), 0755) != 0 && !(errno == EEXIST && IsRealFolder(path)))
      throw EImageCacheError("Cannot create " + path);
  }
}

std::string NormalRoot(const std::string& Root) {
  return ExpandUNCFileName(Root);
}

// ---- Tables ----

std::unique_ptr<TVemDBTable> LoadTable(const TStringList& Definition, const std::string& Root) {
  auto table = std::make_unique<TVemDBTable>(nullptr);
  table->SetTableLoadMode(vemLoadFromFile);
  table->SetDataFileDirectory(Root);
  table->SetObjectTaskSQL(Definition);
  table->RefreshData();
  return table;
}

TField& FieldOf(TVemDBTable& Table, const char* Name) {
  return *Table.FieldByName(Name);
}

std::string TextOf(TVemDBTable& Table, const char* Name) {
  return Table.FieldByName(Name)->GetAsString();
}

// Deletes every IMAGES row of the study (compared directly, never through a filter text).
void DeleteImageRows(TCacheState& S, const std::string& StudyUID, bool OnlyMissingFiles) {
  TVemDBTable& images = *S.Images;
  images.First();
  while (!images.GetEof()) {
    if (TextOf(images, "STUDYUID") == StudyUID && (!OnlyMissingFiles || !CachedImageFileExists())) {
      S.DeletedImages.insert(TextOf(images, "INSTANCEUID"));
      images.Delete();
    } else {
      images.Next();
    }
  }
}

// Deletes the folder of the current STUDIES row, the study's IMAGES rows and the row.
void DeleteCurrentStudy(TCacheState& S) {
  TVemDBTable& studies = *S.Studies;
  const std::string uid = TextOf(studies, "STUDYUID");
  std::vector<std::string> components;
  if (!TreeComponents(TextOf(studies, "STUDIES_IMAGE_TYPE"), FieldOf(studies, "STUDIESDATE").GetAsDateTime(),
                      uid, nullptr, components))
    throw EImageCacheError("Cannot delete the cached study \"" + uid + "\": its folder name is not valid");
  const std::string folder = JoinPath(S.Root, components);
  if (WalkTree(S.Root, components)) {
    // The walk saw no link; the folder must also resolve to a place inside the root.
    char resolvedRoot[PATH_MAX], resolvedFolder[PATH_MAX];
    if (::realpath(S.Root.c_str(), resolvedRoot) == nullptr ||
        ::realpath(folder.c_str(), resolvedFolder) == nullptr ||
        std::string(resolvedFolder).rfind(IncludeTrailingPathDelimiter(resolvedRoot), 0) != 0)
      throw EImageCacheError("Cannot delete " + folder + ": it is not inside the cache " + S.Root);
    ClearFolderTree(folder, "*", true);
    if (::rmdir(folder.c_str()) != 0) RaiseLastOSError("Cannot remove folder " + folder, errno);
  }
  DeleteImageRows(S, uid, false);
  if (studies.Locate("STUDYUID", uid)) {
    S.DeletedStudies.insert(uid);
    studies.Delete();
  }
}

// Studies loaded before the day five days before today go, once STUDIES holds more than 100 rows.
void PurgeOldStudies(TCacheState& S) {
  TVemDBTable& studies = *S.Studies;
  if (studies.GetRecordCount() <= 100) return;
  const TDateTime limit = static_cast<double>(static_cast<int64_t>(ClockNow())) - 5;
  std::vector<std::string> old;
  for (studies.First(); !studies.GetEof(); studies.Next())
    if (!FieldOf(studies, "LOADDATE").IsNull() && FieldOf(studies, "LOADDATE").GetAsDateTime() < limit)
      old.push_back(TextOf(studies, "STUDYUID"));
  if (old.empty()) return;
  for (const std::string& uid : old) {
    if (!studies.Locate("STUDYUID", uid)) continue;
    try {
      DeleteCurrentStudy(S);
    } catch (const EImageCacheError&) {
      // A row whose names the cache never wrote has no folder of its own to delete: only its rows go,
      // so that it cannot stop every later opening of the cache.
      DeleteImageRows(S, uid, false);
      if (studies.Locate("STUDYUID", uid)) {
        S.DeletedStudies.insert(uid);
        studies.Delete();
      }
    }
  }
  WriteImageCache();
}

void CopyRecord(TVemDBTable& From, TVemDBTable& To) {
  To.Append();
  for (int i = 0; i < From.GetFieldCount(); ++i) {
    TField* source = From.GetFields()[i];
    TField* target = To.FindField(source->GetFieldName());
    if (target == nullptr || source->IsNull()) continue;
    switch (source->GetDataType()) {
      case ftDate:
      case ftTime:
      case ftDateTime:
        target->SetAsDateTime(source->GetAsDateTime());
        break;
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftAutoInc:
      case ftLargeint:
        target->SetAsLargeInt(source->GetAsLargeInt());
        break;
      default:
        target->SetAsString(source->GetAsString());
    }
  }
  To.Post();
}

// Takes in the rows that the file holds now and the table does not (added by another process), except
// those deleted here, then writes the table.
void MergeAndWrite(const std::string& Root, TVemDBTable& Table, const TStringList& Definition,
                   const char* Key, const std::set<std::string>& Deleted) {
  std::unique_ptr<TVemDBTable> disk = LoadTable(Definition, Root);
  for (disk->First(); !disk->GetEof(); disk->Next()) {
    const std::string key = TextOf(*disk, Key);
    if (Deleted.count(key) != 0 || Table.Locate(Key, key)) continue;
    CopyRecord(*disk, Table);
  }
  Table.ApplyUpdates();
}

// Holds the lock file of a cache root for one read-merge-write of its tables.
class TCacheLock {
 public:
  explicit TCacheLock(const std::string& Root) {
    const std::string name = Root + "/STUDIES.DDB.lock";
    FFd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (FFd < 0) RaiseLastOSError("Cannot open \"" + name + "\"", errno);
    while (::flock(FFd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(FFd);
      RaiseLastOSError("Cannot lock \"" + name + "\"", error);
    }
  }
  ~TCacheLock() { ::close(FFd); }  // closing releases the lock
  TCacheLock(const TCacheLock&) = delete;
  TCacheLock& operator=(const TCacheLock&) = delete;

 private:
  int FFd = -1;
};

class TImageCacheLinkImpl : public TImageCacheLink {
 public:
  bool StoreImage(const std::string& Root, TDicomAttributes& List, std::string_view Bytes) override {
    std::unique_ptr<TCachedImageFile> file = CreateCachedImageFile(Root, List, true);
    if (!file) return false;
    file->Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    file->Commit();
    return true;
  }
  bool FindImage(const std::string& Root, const std::string& UID, std::unique_ptr<TStream>& File,
                 bool& ToBeSaved) override {
    File.reset();
    if (!OpenImageCache(Root) || !LocateCachedImage(UID)) return false;
    ToBeSaved = FieldOf(*State().Images, "TOBESAVE").GetAsInteger() != 0;
    File = OpenCachedImageFile(Root);
    return true;
  }
  bool CheckStudy(const std::string& Root, const std::string& StudyUID) override {
    return CheckCachedStudy(Root, StudyUID);
  }
  std::vector<TCachedImageRow> StudyImages(const std::string& StudyUID) override {
    std::vector<TCachedImageRow> rows;
    TVemDBTable* images = State().Images.get();
    if (images == nullptr || !images->GetActive()) return rows;
    for (images->First(); !images->GetEof(); images->Next())
      if (TextOf(*images, "STUDYUID") == StudyUID)
        rows.push_back({TextOf(*images, "INSTANCEUID"), FieldOf(*images, "LAST_UPDATE_TIME").GetAsDateTime(),
                        FieldOf(*images, "TOBESAVE").GetAsInteger() != 0});
    return rows;
  }
  void WriteBack() override { WriteImageCache(); }
};

}  // namespace

// ---- Values ----

std::string CutGbkText(const std::string& Name, size_t MaxBytes) {
  size_t end = 0;
  while (end < Name.size()) {
    const auto lead = static_cast<unsigned char>(Name[end]);
    const size_t length = (lead >= 0x81 && lead <= 0xFE && end + 1 < Name.size()) ? 2 : 1;
    if (end + length > MaxBytes) break;
    end += length;
  }
  return Name.substr(0, end);
}

TCachedImageValues ReadCachedImageValues(TDicomAttributes& List) {
  TCachedImageValues v;
  v.Modality = List.GetString(kGroup08, 0x0060);
  if (!v.Modality.empty() && !IsModalityName(v.Modality))
    RefuseName("modality", v.Modality, "capital letters and digits");
  const std::string studyID = List.GetString(kGroup20, 0x0010);
  TDicomAttribute* date = List.Find(kGroup08, 0x0020);
  v.StudyDate = date != nullptr && date->GetCount() > 0 ? date->GetAsDateTime(0) : ClockNow();
  v.StudyUID = List.GetString(kGroup20, 0x000D);
  if (v.StudyUID.size() <= 10)
    v.StudyUID = "1.826." + FormatDicomDate(v.StudyDate) + "." + (v.StudyUID.empty() ? studyID : v.StudyUID);
  if (!IsUIDName(v.StudyUID)) RefuseName("study UID", v.StudyUID, "digits and dots");
  v.SeriesUID = List.GetString(kGroup20, 0x000E);
  if (v.SeriesUID.empty()) v.SeriesUID = Trim33(List.GetString(kGroup20, 0x0011));
  if (!v.SeriesUID.empty() && !IsUIDName(v.SeriesUID))
    RefuseName("series UID", v.SeriesUID, "digits and dots");
  v.InstanceUID = List.GetString(kGroup08, 0x0018);
  if (!IsUIDName(v.InstanceUID)) RefuseName("SOP instance UID", v.InstanceUID, "digits and dots");
  v.PatientName = CutGbkText(List.GetString(kGroup10, 0x0010), 20);
  v.PatientSex = List.GetString(kGroup10, 0x0040);
  v.PatientID = List.GetString(kGroup10, 0x0020);
  if (v.PatientID.empty()) v.PatientID = v.StudyUID.empty() ? "000" : v.StudyUID;
  if (!List.GetString(kGroup20, 0x0013).empty())
    v.ImageNumber = List.GetInteger(kGroup20, 0x0013);
  else if (!List.GetString(kGroup20, 0x0012).empty())
    v.ImageNumber = List.GetInteger(kGroup20, 0x0012);
  return v;
}

TCachedImageFile::TCachedImageFile(std::string FileName, TCachedImageValues Values, bool Register)
    : FFileName(std::move(FileName)), FValues(std::move(Values)), FRegister(Register) {}

void TCachedImageFile::Commit() {
  WriteFileAtomic(FFileName, std::string_view(static_cast<const char*>(GetMemory()), size_t(GetSize())));
  // The image is recorded only once its file is whole on disk.
  if (FRegister) AddToImageCache(FValues);
}

// ---- Operations ----

bool OpenImageCache(const std::string& Root) {
  if (Root.empty()) return false;
  TCacheState& s = State();
  const std::string root = NormalRoot(Root);
  if (s.Studies && s.Root != root) {
    // Another root: the tables are written to their files and bound to the new root.
    struct CloseAtEnd {
      ~CloseAtEnd() { CloseImageCache(); }
    } closeAtEnd;
    WriteImageCache();
  }
  if (!s.Studies) {
    // The cache creates its root: without it the cache would stay off.
    if (!ForceDirectories(root)) return false;
    s.Root = root;
    s.Studies = LoadTable(StudiesDefinition(), root);
  }
  if (!s.Images) {
    s.Images = LoadTable(ImagesDefinition(), root);
    PurgeOldStudies(s);
  }
  return s.Studies->GetActive() && s.Images->GetActive() && DirectoryExists(root);
}

std::unique_ptr<TCachedImageFile> CreateCachedImageFile(const std::string& Root, TDicomAttributes& List,
                                                        bool Register) {
  if (!OpenImageCache(Root)) return nullptr;
  TCachedImageValues values = ReadCachedImageValues(List);
  if (values.Modality == "PR") return nullptr;
  std::vector<std::string> components;
  TreeComponents(values.Modality, values.StudyDate, values.StudyUID, &values.SeriesUID, components);
  BuildTree(State().Root, components);
  std::string name = JoinPath(State().Root, components) + "/" + values.InstanceUID + ".dcm";
  return std::make_unique<TCachedImageFile>(std::move(name), std::move(values), Register);
}

void AddToImageCache(const TCachedImageValues& Values) {
  TCacheState& s = State();
  const TDateTime now = ClockNow();
  if (s.Studies && s.Studies->GetActive() && !s.Studies->Locate("STUDYUID", Values.StudyUID)) {
    TVemDBTable& t = *s.Studies;
    t.Append();
    FieldOf(t, "STUDYUID").SetAsString(Values.StudyUID);
    FieldOf(t, "P_ENAME").SetAsString(Values.PatientName);
    FieldOf(t, "P_SEX").SetAsString(Values.PatientSex);
    FieldOf(t, "P_PID").SetAsString(Values.PatientID);
    FieldOf(t, "STUDIESDATE").SetAsDateTime(Values.StudyDate);
    FieldOf(t, "LOADDATE").SetAsDateTime(now);
    FieldOf(t, "STUDIES_IMAGE_TYPE").SetAsString(Values.Modality);
    t.Post();
    s.DeletedStudies.erase(Values.StudyUID);
  }
  if (s.Images && s.Images->GetActive() && !s.Images->Locate("INSTANCEUID", Values.InstanceUID)) {
    TVemDBTable& t = *s.Images;
    t.Append();
    FieldOf(t, "STUDYUID").SetAsString(Values.StudyUID);
    FieldOf(t, "SERIESUID").SetAsString(Values.SeriesUID);
    FieldOf(t, "INSTANCEUID").SetAsString(Values.InstanceUID);
    FieldOf(t, "IMGNO").SetAsInteger(Values.ImageNumber);
    FieldOf(t, "IMAGETYPE").SetAsString(Values.Modality);
    FieldOf(t, "IMAGEDATE").SetAsDateTime(Values.StudyDate);
    FieldOf(t, "STUDIESDATE").SetAsDateTime(Values.StudyDate);
    FieldOf(t, "LAST_UPDATE_TIME").SetAsDateTime(now);
    FieldOf(t, "TOBESAVE").SetAsInteger(0);
    t.Post();
    s.DeletedImages.erase(Values.InstanceUID);
  }
}

bool LocateCachedImage(const std::string& UID) {
  TVemDBTable* images = State().Images.get();
  return images != nullptr && images->GetActive() && images->Locate("INSTANCEUID", UID);
}

void DeleteCachedImageRow(const std::string& UID) {
  if (!LocateCachedImage(UID)) return;
  State().DeletedImages.insert(UID);
  State().Images->Delete();
}

namespace {

// The file of the current IMAGES row below Root; empty when a name is not valid or a folder is missing.
std::string CurrentImageFile(const std::string& Root) {
  TVemDBTable* images = State().Images.get();
  if (images == nullptr || !images->GetActive() || images->IsEmpty()) return {};
  const std::string series = TextOf(*images, "SERIESUID");
  const std::string instance = TextOf(*images, "INSTANCEUID");
  std::vector<std::string> components;
  if (!IsUIDName(instance) ||
      !TreeComponents(TextOf(*images, "IMAGETYPE"), FieldOf(*images, "IMAGEDATE").GetAsDateTime(),
                      TextOf(*images, "STUDYUID"), &series, components) ||
      !WalkTree(Root, components))
    return {};
  return JoinPath(Root, components) + "/" + instance + ".dcm";
}

}  // namespace

std::unique_ptr<TFileStream> OpenCachedImageFile(const std::string& Root) {
  if (!OpenImageCache(Root)) return nullptr;
  const std::string name = CurrentImageFile(State().Root);
  if (name.empty() || !IsRealFile(name)) return nullptr;
  return std::make_unique<TFileStream>(name, fmOpenRead);
}

bool CachedImageFileExists() {
  const std::string name = CurrentImageFile(State().Root);
  return !name.empty() && IsRealFile(name);
}

bool CheckCachedStudy(const std::string& Root, const std::string& StudyUID) {
  if (!OpenImageCache(Root) || !State().Studies->Locate("STUDYUID", StudyUID)) return false;
  TCacheState& s = State();
  DeleteImageRows(s, StudyUID, true);
  for (s.Images->First(); !s.Images->GetEof(); s.Images->Next())
    if (TextOf(*s.Images, "STUDYUID") == StudyUID) return true;
  return false;
}

void DeleteCachedStudy(const std::string& Root) {
  if (!OpenImageCache(Root) || State().Studies->IsEmpty()) return;
  DeleteCurrentStudy(State());
}

bool EnterCacheFolder(const std::string& Folder) {
  if (Folder.empty() || !DirectoryExists(Folder)) return false;
  return ::chdir(Folder.c_str()) == 0;
}

void ForceCacheFolder(const std::string& Folder) {
  if (Folder.empty()) return;
  if (!ForceDirectories(Folder) || ::chdir(Folder.c_str()) != 0)
    throw EImageCacheError("Cannot create " + Folder);
}

void WriteImageCache() {
  TCacheState& s = State();
  if (!s.Studies || !s.Images) return;
  const TCacheLock lock(s.Root);
  MergeAndWrite(s.Root, *s.Studies, StudiesDefinition(), "STUDYUID", s.DeletedStudies);
  MergeAndWrite(s.Root, *s.Images, ImagesDefinition(), "INSTANCEUID", s.DeletedImages);
  s.DeletedStudies.clear();
  s.DeletedImages.clear();
}

void CloseImageCache() {
  TCacheState& s = State();
  s.Images.reset();
  s.Studies.reset();
  s.Root.clear();
  s.DeletedStudies.clear();
  s.DeletedImages.clear();
}

TVemDBTable* ImageCacheStudies() {
  return State().Studies.get();
}

TVemDBTable* ImageCacheImages() {
  return State().Images.get();
}

const std::string& ImageCacheRoot() {
  return State().Root;
}

void RegisterImageCache() {
  static TImageCacheLinkImpl link;
  SetImageCacheLink(&link);
  SetCachedImageRowDelete(DeleteCachedImageRow);
}
