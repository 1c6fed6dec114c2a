#include "VemImageCache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <unordered_set>
#include <vector>

#include "Clock.h"
#include "CodePage.h"
#include "DB.h"
#include "DCM_Attributes.h"
#include "DCM_Datasets.h"
#include "DCM_TableRecords.h"
#include "DCM_ValueText.h"
#include "FileAt.h"
#include "Files.h"
#include "Folders.h"
#include "Hooks.h"
#include "ImageCacheJournal.h"
#include "ImageCacheLink.h"
#include "Notify.h"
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
  // The changes made here since the tables were last written, in the order made: only these are added
  // to the journal, so that rows other processes added or deleted in the meantime stay as they left them.
  std::vector<TJournalEntry> Pending;
  // The journal as this process last read it: its generation (0 before it was read) and where its
  // entries read so far end.
  uint64_t JournalGeneration = 0;
  uint64_t JournalRead = 0;
  // The tables stopped matching the index: a change this process could not write was dropped from the
  // pending changes but not from the rows, or rows went from the tables alone (a cache that can only be
  // read). The index is read again under the lock before anything more is decided or written.
  bool Reload = false;
  // The keys of the rows of each table, so that finding out whether a row is there does not walk it.
  std::unordered_set<std::string> StudyKeys;
  std::unordered_set<std::string> ImageKeys;
  // The images stored here since the tables were last written, by SOP instance UID: their values, the time
  // they were stored and the file written for them (empty when only their rows were added). Once the
  // tables have taken in what other processes wrote, each of them has its IMAGES row and its STUDIES row
  // (another process may have deleted the study meanwhile), or, when its file has been deleted since, no
  // row at all.
  struct TStoredImage {
    TCachedImageValues Values;
    TDateTime Added = 0;
    std::string FileName;
  };
  std::map<std::string, TStoredImage> StoredImages;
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

// How often making a file's folders, or writing it, starts again when another process removed a folder
// of it in between.
constexpr int kFolderAttempts = 5;

// Makes the missing folders of the tree; a component that exists as a link or a file is refused. Another
// process deleting a study removes the folders that leaves empty, also one found here a moment before: the
// walk then starts again from the root.
void BuildTree(const std::string& Root, const std::vector<std::string>& Components) {
  for (int attempt = 1;; ++attempt) {
    std::string path = ExcludeTrailingPathDelimiter(Root);
    bool again = false;
    for (const std::string& c : Components) {
      path += "/" + c;
      if (IsRealFolder(path) || ::mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && IsRealFolder(path)))
        continue;
      if (errno != ENOENT || attempt == kFolderAttempts) throw EImageCacheError("Cannot create " + path);
      again = true;
      break;
    }
    if (!again) return;
  }
}

std::string NormalRoot(const std::string& Root) {
  return ExpandUNCFileName(Root);
}

// ---- Tables ----

// Holds the lock file of a cache root for one read-merge-write of its tables.
class TCacheLock {
 public:
  // Without Create, a lock file that is missing (no process has written the index yet) or cannot be
  // opened (a cache that can only be read) is not made, and the lock is not held.
  explicit TCacheLock(const std::string& Root, bool Create = true) {
    const std::string name = Root + "/STUDIES.DDB.lock";
    FFd = Create ? ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644)
                 : ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (FFd < 0 && !Create) return;
    if (FFd < 0) RaiseLastOSError("Cannot open \"" + name + "\"", errno);
    while (::flock(FFd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(FFd);
      RaiseLastOSError("Cannot lock \"" + name + "\"", error);
    }
  }
  ~TCacheLock() {
    if (FFd >= 0) ::close(FFd);  // closing releases the lock
  }
  bool Held() const { return FFd >= 0; }
  static bool Exists(const std::string& Root) {
    struct stat st {};
    return ::lstat((Root + "/STUDIES.DDB.lock").c_str(), &st) == 0;
  }
  TCacheLock(const TCacheLock&) = delete;
  TCacheLock& operator=(const TCacheLock&) = delete;

 private:
  int FFd = -1;
};

std::unique_ptr<TVemDBTable> LoadTable(const TStringList& Definition, const std::string& Root) {
  auto table = std::make_unique<TVemDBTable>(nullptr);
  table->SetTableLoadMode(vemLoadFromFile);
  table->SetDataFileDirectory(Root);
  table->SetObjectTaskSQL(Definition);
  table->RefreshData();
  return table;
}

// What the cache needs of one of its index tables.
struct TIndexKind {
  const TStringList& (*Definition)();
  const char* FileName;
  const char* Key;
  std::vector<const char*> Fields;  // the fields the cache reads and writes
};

const TIndexKind& StudiesIndex() {
  static const TIndexKind kind{
      StudiesDefinition,
      "STUDIES.DDB",
      "STUDYUID",
      {"STUDYUID", "P_ENAME", "P_SEX", "P_PID", "STUDIES_IMAGE_TYPE", "STUDIESDATE", "LOADDATE"}};
  return kind;
}

const TIndexKind& ImagesIndex() {
  static const TIndexKind kind{ImagesDefinition,
                               "IMAGES.DDB",
                               "INSTANCEUID",
                               {"STUDYUID", "SERIESUID", "INSTANCEUID", "IMGNO", "IMAGETYPE", "IMAGEDATE",
                                "STUDIESDATE", "LAST_UPDATE_TIME", "TOBESAVE"}};
  return kind;
}

// The table read from its file; nullptr with the reason in Problem when the file cannot be read or does
// not hold the fields of the cache.
std::unique_ptr<TVemDBTable> TryLoadIndex(const TIndexKind& Kind, const std::string& Root,
                                          std::string& Problem) {
  try {
    std::unique_ptr<TVemDBTable> table = LoadTable(Kind.Definition(), Root);
    if (!table->GetActive()) {
      Problem = "it holds no table";
      return nullptr;
    }
    for (const char* field : Kind.Fields)
      if (table->FindField(field) == nullptr) {
        Problem = Format("it has no field %s", field);
        return nullptr;
      }
    return table;
  } catch (const std::exception& e) {
    Problem = e.what();
    return nullptr;
  }
}

// Keeps a damaged index file under a name not in use beside it ("IMAGES.DDB.damaged", then ".damaged.2"
// and so on) and answers that name. The file is renamed there, or, with Link, given that second name too,
// so that it is never missing while it is written again in its place.
std::string SetIndexFileAside(const std::string& FileName, bool Link = false) {
  for (int n = 1;; ++n) {
    const std::string aside = FileName + ".damaged" + (n == 1 ? std::string() : "." + std::to_string(n));
    const int done = Link
                         ? ::linkat(AT_FDCWD, FileName.c_str(), AT_FDCWD, aside.c_str(), 0)
                         : ::renameat2(AT_FDCWD, FileName.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
    if (done == 0) return aside;
    if (errno != EEXIST)
      RaiseLastOSError("Cannot set the damaged cache index \"" + FileName + "\" aside", errno);
  }
}

// The index table of Root, read under the root's lock. A file that cannot be read is set aside under a
// new name (and said so through the message notifier) and the table starts empty.
std::unique_ptr<TVemDBTable> LoadIndex(const TIndexKind& Kind, const std::string& Root) {
  std::string problem;
  std::unique_ptr<TVemDBTable> table = TryLoadIndex(Kind, Root, problem);
  if (table) return table;
  const std::string name = Root + "/" + Kind.FileName;
  const std::string aside = SetIndexFileAside(name);
  NotifyMessage(
      Format("The cache index \"%s\" cannot be read (%s): it was kept as \"%s\", and a new index "
             "was started",
             name, problem, aside));
  return LoadTable(Kind.Definition(), Root);
}

TField& FieldOf(TVemDBTable& Table, const char* Name) {
  return *Table.FieldByName(Name);
}

std::string TextOf(TVemDBTable& Table, const char* Name) {
  return Table.FieldByName(Name)->GetAsString();
}

// The fields of the current record of Rows (also one being inserted), by name.
std::vector<TJournalField> RecordFields(TVemDBTable& Rows) {
  std::vector<TJournalField> fields;
  for (int i = 0; i < Rows.GetFieldCount(); ++i) {
    const TField* source = Rows.GetFields()[i];
    TJournalField field;
    field.Name = source->GetFieldName();
    if (!source->IsNull()) {
      switch (source->GetDataType()) {
        case ftDate:
        case ftTime:
        case ftDateTime:
          field.Kind = TJournalField::Real;
          field.RealValue = source->GetAsDateTime();
          break;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
          field.Kind = TJournalField::Integer;
          field.IntegerValue = source->GetAsLargeInt();
          break;
        default:
          field.Kind = TJournalField::Text;
          field.TextValue = source->GetAsString();
      }
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

// Appends a record of Fields to Rows; fields Rows does not have are left out.
void AppendRecord(TVemDBTable& Rows, const std::vector<TJournalField>& Fields) {
  Rows.Append();
  for (const TJournalField& field : Fields) {
    TField* target = Rows.FindField(field.Name);
    if (target == nullptr) continue;
    switch (field.Kind) {
      case TJournalField::Null:
        break;
      case TJournalField::Text:
        target->SetAsString(field.TextValue);
        break;
      case TJournalField::Integer:
        target->SetAsLargeInt(field.IntegerValue);
        break;
      case TJournalField::Real:
        target->SetAsDateTime(field.RealValue);
        break;
    }
  }
  Rows.Post();
}

// The current record of Rows (also one being inserted) as a journal entry.
TJournalEntry RowEntry(TJournalEntry::TTable Table, TVemDBTable& Rows, const std::string& Key) {
  TJournalEntry entry;
  entry.Table = Table;
  entry.Key = Key;
  entry.Fields = RecordFields(Rows);
  return entry;
}

void NoteDeleted(TCacheState& S, TJournalEntry::TTable Table, const std::string& Key) {
  (Table == TJournalEntry::Studies ? S.StudyKeys : S.ImageKeys).erase(Key);
  // An image stored here and deleted here since is not to get its rows back.
  if (Table == TJournalEntry::Images) S.StoredImages.erase(Key);
  TJournalEntry entry;
  entry.Table = Table;
  entry.Put = false;
  entry.Key = Key;
  S.Pending.push_back(std::move(entry));
}

// The folders (below Root) and the file name of the current IMAGES row; false when a name is not valid
// or a folder is missing.
bool CurrentImagePlace(const std::string& Root, std::vector<std::string>& Components, std::string& Name) {
  TVemDBTable* images = State().Images.get();
  if (images == nullptr || !images->GetActive() || images->IsEmpty()) return false;
  const std::string series = TextOf(*images, "SERIESUID");
  const std::string instance = TextOf(*images, "INSTANCEUID");
  if (!IsUIDName(instance) ||
      !TreeComponents(TextOf(*images, "IMAGETYPE"), FieldOf(*images, "IMAGEDATE").GetAsDateTime(),
                      TextOf(*images, "STUDYUID"), &series, Components) ||
      !WalkTree(Root, Components))
    return false;
  Name = instance + ".dcm";
  return true;
}

// The file of the current IMAGES row below Root; empty when a name is not valid or a folder is missing.
std::string CurrentImageFile(const std::string& Root) {
  std::vector<std::string> components;
  std::string name;
  if (!CurrentImagePlace(Root, components, name)) return {};
  return JoinPath(Root, components) + "/" + name;
}

// Removes the folders of Components below Root from the deepest up, as long as they are empty.
void RemoveEmptyFolders(const std::string& Root, std::vector<std::string> Components) {
  for (; !Components.empty(); Components.pop_back())
    if (::rmdir(JoinPath(Root, Components).c_str()) != 0) return;
}

// Deletes every IMAGES row of the study (compared directly, never through a filter text), or, with
// OnlyMissingFiles, those whose files are missing. With Record the deletions are changes of this process, to
// be written before the lock it holds is let go; without, the rows go from the tables in memory alone.
void DeleteImageRows(TCacheState& S, const std::string& StudyUID, bool OnlyMissingFiles, bool Record) {
  TVemDBTable& images = *S.Images;
  images.First();
  while (!images.GetEof()) {
    if (TextOf(images, "STUDYUID") == StudyUID && (!OnlyMissingFiles || !CachedImageFileExists())) {
      const std::string uid = TextOf(images, "INSTANCEUID");
      if (Record)
        NoteDeleted(S, TJournalEntry::Images, uid);
      else
        S.ImageKeys.erase(uid);
      images.Delete();
    } else {
      images.Next();
    }
  }
}

// Whether an IMAGES row of the study names a file that is missing.
bool StudyHasMissingFiles(TCacheState& S, const std::string& StudyUID) {
  TVemDBTable& images = *S.Images;
  for (images.First(); !images.GetEof(); images.Next())
    if (TextOf(images, "STUDYUID") == StudyUID && !CachedImageFileExists()) return true;
  return false;
}

// Deletes the IMAGES rows of study StudyUID, each once the file it names is gone (with the folders that
// leaves empty), and then its STUDIES row (when there is one). Only the files the rows name go: a file
// another process has put in the study's folders and not yet recorded stays, and so do its folders. A file
// that cannot be deleted stops it; its row and those not reached yet stay, as does the STUDIES row.
void DeleteStudyRows(TCacheState& S, const std::string& StudyUID) {
  TVemDBTable& images = *S.Images;
  std::vector<std::string> components;
  std::string name;
  images.First();
  while (!images.GetEof()) {
    if (TextOf(images, "STUDYUID") != StudyUID) {
      images.Next();
      continue;
    }
    if (CurrentImagePlace(S.Root, components, name)) {
      const std::string file = JoinPath(S.Root, components) + "/" + name;
      if (IsRealFile(file) && ::unlink(file.c_str()) != 0 && errno != ENOENT)
        RaiseLastOSError("Cannot delete file " + file, errno);
      RemoveEmptyFolders(S.Root, components);
    }
    NoteDeleted(S, TJournalEntry::Images, TextOf(images, "INSTANCEUID"));
    images.Delete();
  }
  if (S.Studies->Locate("STUDYUID", StudyUID)) {
    NoteDeleted(S, TJournalEntry::Studies, StudyUID);
    S.Studies->Delete();
  }
}

// Deletes the study of the current STUDIES row: its IMAGES rows, their files and the row, and then the
// folder the row names, with the folders above it, when that leaves them empty.
void DeleteCurrentStudy(TCacheState& S) {
  TVemDBTable& studies = *S.Studies;
  const std::string uid = TextOf(studies, "STUDYUID");
  std::vector<std::string> components;
  if (!TreeComponents(TextOf(studies, "STUDIES_IMAGE_TYPE"), FieldOf(studies, "STUDIESDATE").GetAsDateTime(),
                      uid, nullptr, components))
    throw EImageCacheError("Cannot delete the cached study \"" + uid + "\": its folder name is not valid");
  // Images filed elsewhere (another modality or date than the study's row names) go too.
  DeleteStudyRows(S, uid);
  if (!WalkTree(S.Root, components)) return;
  const std::string folder = JoinPath(S.Root, components);
  if (::rmdir(folder.c_str()) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST || errno == ENOENT) return;
    RaiseLastOSError("Cannot remove folder " + folder, errno);
  }
  components.pop_back();
  RemoveEmptyFolders(S.Root, components);
}

// Applies the entries of Table, in order, to Rows: the rows of their keys go, and each key whose last
// entry adds a row gets that row.
void ApplyEntries(TVemDBTable& Rows, const TIndexKind& Kind, TJournalEntry::TTable Table,
                  const std::vector<const TJournalEntry*>& Entries) {
  std::map<std::string, const TJournalEntry*> last;
  for (const TJournalEntry* entry : Entries)
    if (entry->Table == Table) last[entry->Key] = entry;
  if (last.empty()) return;
  Rows.First();
  while (!Rows.GetEof()) {
    if (last.count(TextOf(Rows, Kind.Key)) != 0)
      Rows.Delete();
    else
      Rows.Next();
  }
  for (const auto& [key, entry] : last)
    if (entry->Put) AppendRecord(Rows, entry->Fields);
}

// The entries of First and then those of Then, in order.
std::vector<const TJournalEntry*> EntriesOf(const std::vector<TJournalEntry>& First,
                                            const std::vector<TJournalEntry>& Then = {}) {
  std::vector<const TJournalEntry*> entries;
  for (const TJournalEntry& e : First) entries.push_back(&e);
  for (const TJournalEntry& e : Then) entries.push_back(&e);
  return entries;
}

// Applies the entries to both tables.
void ApplyEntries(TVemDBTable& Studies, TVemDBTable& Images,
                  const std::vector<const TJournalEntry*>& Entries) {
  ApplyEntries(Studies, StudiesIndex(), TJournalEntry::Studies, Entries);
  ApplyEntries(Images, ImagesIndex(), TJournalEntry::Images, Entries);
}

// Takes the keys of the rows of both tables again.
void IndexKeys(TCacheState& S) {
  S.StudyKeys.clear();
  S.ImageKeys.clear();
  for (S.Studies->First(); !S.Studies->GetEof(); S.Studies->Next())
    S.StudyKeys.insert(TextOf(*S.Studies, "STUDYUID"));
  for (S.Images->First(); !S.Images->GetEof(); S.Images->Next())
    S.ImageKeys.insert(TextOf(*S.Images, "INSTANCEUID"));
}

// Makes Table hold the rows of Source.
void ReplaceRows(TVemDBTable& Table, TVemDBTable& Source) {
  Table.EmptyTable();
  for (Source.First(); !Source.GetEof(); Source.Next()) AppendRecord(Table, RecordFields(Source));
}

std::string JournalName(const std::string& Root) {
  return Root + "/INDEX.JNL";
}

uint64_t NewGeneration() {
  uint64_t generation = 0;
  while (generation == 0)
    if (::getrandom(&generation, sizeof generation, 0) != static_cast<ssize_t>(sizeof generation))
      generation = static_cast<uint64_t>(::time(nullptr)) ^ (static_cast<uint64_t>(::getpid()) << 32);
  return generation;
}

// Starts the journal afresh (empty, of a new generation) and answers the generation.
uint64_t StartJournal(const std::string& Root) {
  const uint64_t generation = NewGeneration();
  WriteFileAtomic(JournalName(Root), JournalHeader(generation));
  return generation;
}

// The journal of a root as read under its lock.
struct TJournalState {
  uint64_t Generation = 0;
  std::vector<TJournalEntry> Entries;  // those read
  uint64_t End = 0;                    // where the whole entries end
  uint64_t Size = 0;                   // of the file
  bool Started = false;                // by this reading: there was none (or one without a header)
};

// The bytes of the open file Fd from From to Size (fewer when it ends before).
std::string ReadFrom(int Fd, uint64_t From, uint64_t Size) {
  std::string bytes(From < Size ? Size - From : 0, '\0');
  const int64_t done =
      ReadFileAt(Fd, static_cast<int64_t>(From), bytes.data(), static_cast<int64_t>(bytes.size()));
  bytes.resize(done > 0 ? static_cast<size_t>(done) : 0);
  return bytes;
}

// Replaces the journal of Root with one of a new generation holding Entries, and answers it.
TJournalState WriteJournalAgain(const std::string& Root, std::vector<TJournalEntry> Entries) {
  TJournalState j;
  j.Generation = NewGeneration();
  std::string bytes = JournalHeader(j.Generation);
  for (const TJournalEntry& entry : Entries) bytes += EncodeJournalEntry(entry);
  WriteFileAtomic(JournalName(Root), bytes);
  j.Entries = std::move(Entries);
  j.End = j.Size = bytes.size();
  return j;
}

// Reads the journal of Root: from From when it is still of the generation Known, else from its start. A
// missing journal is started when Create is set (else it reads as empty, of generation 0); one without a
// valid header is set aside (as a damaged index file) and started afresh. With the root's lock held
// (Locked), a journal with damage before whole entries is kept aside under a new name, said so, and
// written again with every whole entry it holds; one of the earlier format is written again in the
// present one before it is written to (Create). Both get a new generation, so that every process reads
// them again from their start.
TJournalState ReadJournal(const std::string& Root, uint64_t Known, uint64_t From, bool Create = true,
                          bool Locked = true) {
  TJournalState j;
  const std::string name = JournalName(Root);
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) RaiseLastOSError("Cannot open \"" + name + "\"", errno);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      RaiseLastOSError("Cannot read \"" + name + "\"", error);
    }
    j.Size = static_cast<uint64_t>(st.st_size);
    const TJournalFormat format = ReadJournalHeader(ReadFrom(fd, 0, kJournalHeaderSize), j.Generation);
    TJournalScan scan;
    bool again = false;
    if (format != TJournalFormat::None) {
      if (j.Generation != Known || From < kJournalHeaderSize || From > j.Size) From = kJournalHeaderSize;
      scan = DecodeJournalEntries(ReadFrom(fd, From, j.Size), format, j.Entries);
      again = Locked && (scan.Damaged || (Create && format != TJournalFormat::Marked));
      if (again && From != kJournalHeaderSize) {
        // Written again, it holds every entry, also those this process read before.
        From = kJournalHeaderSize;
        j.Entries.clear();
        scan = DecodeJournalEntries(ReadFrom(fd, From, j.Size), format, j.Entries);
      }
    }
    ::close(fd);
    if (format != TJournalFormat::None) {
      j.End = From + scan.End;
      if (!again) return j;
      if (!scan.Damaged) return WriteJournalAgain(Root, std::move(j.Entries));
      const std::string aside = SetIndexFileAside(name, true);
      TJournalState kept = WriteJournalAgain(Root, std::move(j.Entries));
      NotifyMessage(
          Format("The cache journal \"%s\" is damaged from byte %u on: it was kept as \"%s\", and the %u "
                 "whole entries in it were kept",
                 name, From + scan.DamageAt, aside, kept.Entries.size()));
      return kept;
    }
    const std::string aside = SetIndexFileAside(name);
    NotifyMessage(
        Format("The cache index \"%s\" cannot be read (it has no journal header): it was kept as "
               "\"%s\", and a new index was started",
               name, aside));
  } else if (!Create) {
    return j;
  }
  j.Generation = StartJournal(Root);
  j.End = j.Size = kJournalHeaderSize;
  j.Started = true;
  return j;
}

// Appends Entries after the whole entries of the journal (what a killed writer left behind them goes)
// and answers the new end.
uint64_t AppendJournal(const std::string& Root, const TJournalState& Journal,
                       const std::vector<TJournalEntry>& Entries) {
  std::string bytes;
  for (const TJournalEntry& entry : Entries) bytes += EncodeJournalEntry(entry);
  const std::string name = JournalName(Root);
  const int fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) RaiseLastOSError("Cannot open \"" + name + "\"", errno);
  const bool ok = (Journal.End >= Journal.Size || ::ftruncate(fd, static_cast<off_t>(Journal.End)) == 0) &&
                  WriteFileAt(fd, static_cast<int64_t>(Journal.End), bytes.data(), int64_t(bytes.size())) &&
                  ::fdatasync(fd) == 0;
  const int error = errno;
  // A failed append leaves none of its entries behind to be read as written.
  if (!ok) (void)!::ftruncate(fd, static_cast<off_t>(Journal.End));
  ::close(fd);
  if (!ok) RaiseLastOSError("Cannot write \"" + name + "\"", error);
  return Journal.End + bytes.size();
}

uint64_t FileSize(const std::string& Name) {
  struct stat st {};
  return ::stat(Name.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Whether the journal is to be merged into the index files: when one of them is missing (a new cache,
// whose tables are small), or when the journal has grown to a share of what they hold, so that the cost of
// merging, which is that of the whole index, spreads over many entries.
bool JournalIsLong(const std::string& Root, uint64_t JournalSize) {
  const std::string studies = Root + "/" + StudiesIndex().FileName,
                    images = Root + "/" + ImagesIndex().FileName;
  if (!IsRealFile(studies) || !IsRealFile(images)) return true;
  return JournalSize > (256u << 10) + (FileSize(studies) + FileSize(images)) / 2;
}

// Writes both tables, which hold every entry of the journal, to their files and starts the journal
// afresh. A process killed halfway leaves index files over which the old journal, replayed again, gives
// the same rows. A table with more rows than a data file holds leaves everything as it is: the journal
// keeps the rows.
void MergeJournal(const std::string& Root, TVemDBTable& Studies, TVemDBTable& Images, TCacheState* S) {
  if (Studies.GetRecordCount() > MaxTableRecords || Images.GetRecordCount() > MaxTableRecords) return;
  Studies.ApplyUpdates();
  Images.ApplyUpdates();
  const uint64_t generation = StartJournal(Root);
  if (S != nullptr) {
    S->JournalGeneration = generation;
    S->JournalRead = kJournalHeaderSize;
  }
}

// Reads the index of Root (its files and the whole journal) into S's tables, under the root's lock once
// a process has written there: before, there is no lock file, and none is made for reading.
void LoadCache(TCacheState& S) {
  for (;;) {
    const bool written = TCacheLock::Exists(S.Root);
    const TCacheLock lock(S.Root, false);
    std::unique_ptr<TVemDBTable> studies = LoadIndex(StudiesIndex(), S.Root);
    std::unique_ptr<TVemDBTable> images = LoadIndex(ImagesIndex(), S.Root);
    const TJournalState journal = ReadJournal(S.Root, 0, 0, false, lock.Held());
    // A writer that came meanwhile made the lock file first: what was read may mix two states.
    if (!written && TCacheLock::Exists(S.Root)) continue;
    ApplyEntries(*studies, *images, EntriesOf(journal.Entries));
    S.Studies = std::move(studies);
    S.Images = std::move(images);
    S.JournalGeneration = journal.Generation;
    S.JournalRead = journal.End;
    IndexKeys(S);
    return;
  }
}

// Appends a row of Key to the table of Table, its fields set by Fill, as a change of this process.
void AppendRow(TCacheState& S, TJournalEntry::TTable Table, const std::string& Key,
               const std::function<void(TVemDBTable&)>& Fill) {
  const bool studies = Table == TJournalEntry::Studies;
  TVemDBTable& t = studies ? *S.Studies : *S.Images;
  t.Append();
  Fill(t);
  TJournalEntry entry = RowEntry(Table, t, Key);
  t.Post();
  S.Pending.push_back(std::move(entry));
  (studies ? S.StudyKeys : S.ImageKeys).insert(Key);
}

// Adds the STUDIES row of an image stored with Values at Added.
void AppendStudyRow(TCacheState& S, const TCachedImageValues& Values, TDateTime Added) {
  AppendRow(S, TJournalEntry::Studies, Values.StudyUID, [&](TVemDBTable& t) {
    FieldOf(t, "STUDYUID").SetAsString(Values.StudyUID);
    FieldOf(t, "P_ENAME").SetAsString(Values.PatientName);
    FieldOf(t, "P_SEX").SetAsString(Values.PatientSex);
    FieldOf(t, "P_PID").SetAsString(Values.PatientID);
    FieldOf(t, "STUDIESDATE").SetAsDateTime(Values.StudyDate);
    FieldOf(t, "LOADDATE").SetAsDateTime(Added);
    FieldOf(t, "STUDIES_IMAGE_TYPE").SetAsString(Values.Modality);
  });
}

// Adds the IMAGES row of an image stored with Values at Added.
void AppendImageRow(TCacheState& S, const TCachedImageValues& Values, TDateTime Added) {
  AppendRow(S, TJournalEntry::Images, Values.InstanceUID, [&](TVemDBTable& t) {
    FieldOf(t, "STUDYUID").SetAsString(Values.StudyUID);
    FieldOf(t, "SERIESUID").SetAsString(Values.SeriesUID);
    FieldOf(t, "INSTANCEUID").SetAsString(Values.InstanceUID);
    FieldOf(t, "IMGNO").SetAsInteger(Values.ImageNumber);
    FieldOf(t, "IMAGETYPE").SetAsString(Values.Modality);
    FieldOf(t, "IMAGEDATE").SetAsDateTime(Values.StudyDate);
    FieldOf(t, "STUDIESDATE").SetAsDateTime(Values.StudyDate);
    FieldOf(t, "LAST_UPDATE_TIME").SetAsDateTime(Added);
    FieldOf(t, "TOBESAVE").SetAsInteger(0);
  });
}

// Adds the rows of an image stored with Values (its file FileName, when one was written) that the tables
// do not hold, and notes the image as stored here.
void AddStoredImage(TCacheState& S, const TCachedImageValues& Values, const std::string& FileName) {
  const bool studies = S.Studies && S.Studies->GetActive(), images = S.Images && S.Images->GetActive();
  const TDateTime now = ClockNow();
  if (studies && S.StudyKeys.count(Values.StudyUID) == 0) AppendStudyRow(S, Values, now);
  if (!images) return;
  if (S.ImageKeys.count(Values.InstanceUID) == 0) AppendImageRow(S, Values, now);
  if (studies) S.StoredImages[Values.InstanceUID] = {Values, now, FileName};
}

// Gives each image of Stored (those stored here since the tables were last written) its IMAGES row and
// STUDIES row where they are missing now that the tables hold what other processes wrote (another process
// may have deleted the study, or the image, meanwhile). An image whose file was written here and is missing
// now was deleted after it was stored: it keeps no row.
void EnsureStoredRows(TCacheState& S, const std::map<std::string, TCacheState::TStoredImage>& Stored) {
  for (const auto& [uid, image] : Stored) {
    if (!image.FileName.empty() && !IsRealFile(image.FileName)) {
      if (LocateCachedImage(uid)) {
        NoteDeleted(S, TJournalEntry::Images, uid);
        S.Images->Delete();
      }
      continue;
    }
    if (S.ImageKeys.count(uid) == 0) AppendImageRow(S, image.Values, image.Added);
    if (S.StudyKeys.count(image.Values.StudyUID) == 0) AppendStudyRow(S, image.Values, image.Added);
  }
}

// Takes in the journal entries other processes added since this one read it, then adds this one's
// changes to it. Under the root's lock. The pending changes from Decided on, and those EnsureStoredRows
// makes, were decided under this hold of the lock: when the changes cannot be written, those are dropped
// (what they were decided from may have changed by the next write), and the next write reads the index
// again and makes sure of the images stored here again.
void SyncCache(TCacheState& S, size_t Decided) {
  std::map<std::string, TCacheState::TStoredImage> stored = std::move(S.StoredImages);
  S.StoredImages.clear();
  try {
    const TJournalState journal =
        ReadJournal(S.Root, S.JournalGeneration, S.Reload ? kJournalHeaderSize : S.JournalRead);
    // A journal this process found missing and that is missing still: nobody wrote since.
    const bool same = !S.Reload && (journal.Generation == S.JournalGeneration ||
                                    (S.JournalGeneration == 0 && journal.Started));
    if (!same) {
      // The journal was merged into the index files (or started afresh) by another process: the index is
      // read again, and this process's changes go on top.
      std::unique_ptr<TVemDBTable> studies = LoadIndex(StudiesIndex(), S.Root);
      std::unique_ptr<TVemDBTable> images = LoadIndex(ImagesIndex(), S.Root);
      ApplyEntries(*studies, *images, EntriesOf(journal.Entries, S.Pending));
      ReplaceRows(*S.Studies, *studies);
      ReplaceRows(*S.Images, *images);
      IndexKeys(S);
      S.Reload = false;
    } else if (!journal.Entries.empty()) {
      ApplyEntries(*S.Studies, *S.Images, EntriesOf(journal.Entries, S.Pending));
      IndexKeys(S);
    }
    S.JournalGeneration = journal.Generation;
    S.JournalRead = journal.End;
    EnsureStoredRows(S, stored);
    if (!S.Pending.empty()) {
      S.JournalRead = AppendJournal(S.Root, journal, S.Pending);
      S.Pending.clear();
    }
  } catch (...) {
    if (S.Pending.size() > Decided) S.Pending.resize(Decided);
    S.StoredImages.merge(stored);
    S.Reload = true;
    throw;
  }
  if (JournalIsLong(S.Root, S.JournalRead)) MergeJournal(S.Root, *S.Studies, *S.Images, &S);
}

// As above, when every pending change was decided before the lock was taken.
void SyncCache(TCacheState& S) {
  SyncCache(S, S.Pending.size());
}

// Merges the journal of Root into its index files when it holds entries. Under the root's lock.
void MergeJournalOf(const std::string& Root) {
  const TJournalState journal = ReadJournal(Root, 0, 0, false);
  if (journal.Entries.empty()) return;
  std::unique_ptr<TVemDBTable> studies = LoadIndex(StudiesIndex(), Root);
  std::unique_ptr<TVemDBTable> images = LoadIndex(ImagesIndex(), Root);
  ApplyEntries(*studies, *images, EntriesOf(journal.Entries));
  MergeJournal(Root, *studies, *images, nullptr);
}

// Deletes the studies of UIDs (see DeleteCurrentStudy) under the root's lock, held by the caller, from the
// tables as they are once what other processes wrote has been taken in (by the caller), so that images they
// stored into a study meanwhile go with it. What was removed is written before the lock is let go, also
// when a removal fails midway; when it cannot be written, it is dropped, so that nothing removed is written
// later over what other processes store meanwhile. When Purging, a study whose names the cache never wrote
// loses only its rows and the files they name; otherwise it raises EImageCacheError.
void DeleteStudies(TCacheState& S, const std::vector<std::string>& UIDs, bool Purging) {
  const size_t decided = S.Pending.size();
  try {
    for (const std::string& uid : UIDs) {
      try {
        if (S.Studies->Locate("STUDYUID", uid)) {
          DeleteCurrentStudy(S);
          continue;
        }
      } catch (const EImageCacheError&) {
        if (!Purging) throw;
      }
      // Deleted by another process meanwhile, or (purging) a row whose names the cache never wrote, which
      // has no folder of its own to delete, or images whose study row is gone: only the rows and the files
      // they name go, so that it cannot stop every later opening of the cache.
      DeleteStudyRows(S, uid);
    }
  } catch (...) {
    SyncCache(S, decided);
    throw;
  }
  SyncCache(S, decided);
}

// The studies loaded before the day five days before today, once STUDIES holds more than 100 rows. Images
// whose STUDIES row is gone count as a study loaded when the last of them was stored.
std::vector<std::string> OldStudies(TCacheState& S) {
  std::vector<std::string> old;
  TVemDBTable& studies = *S.Studies;
  if (studies.GetRecordCount() <= 100) return old;
  const TDateTime limit = static_cast<double>(static_cast<int64_t>(ClockNow())) - 5;
  for (studies.First(); !studies.GetEof(); studies.Next())
    if (!FieldOf(studies, "LOADDATE").IsNull() && FieldOf(studies, "LOADDATE").GetAsDateTime() < limit)
      old.push_back(TextOf(studies, "STUDYUID"));
  std::map<std::string, TDateTime> unlisted;  // by study UID, when its last image was stored
  TVemDBTable& images = *S.Images;
  for (images.First(); !images.GetEof(); images.Next()) {
    const std::string study = TextOf(images, "STUDYUID");
    if (S.StudyKeys.count(study) != 0) continue;
    TDateTime& last = unlisted.try_emplace(study, 0).first->second;
    if (!FieldOf(images, "LAST_UPDATE_TIME").IsNull())
      last = std::max(last, FieldOf(images, "LAST_UPDATE_TIME").GetAsDateTime());
  }
  for (const auto& [study, last] : unlisted)
    if (last != 0 && last < limit) old.push_back(study);
  return old;
}

// Whether this process may write the cache's root (a read-only share, or a root it may not write to, is
// read without its lock, and nothing is written to it).
bool CacheCanBeWritten(const TCacheState& S) {
  return ::access(S.Root.c_str(), W_OK) == 0;
}

// Looked for in the tables just read, and decided under the lock from what all processes wrote.
void PurgeOldStudies(TCacheState& S) {
  if (OldStudies(S).empty()) return;
  const TCacheLock lock(S.Root);
  SyncCache(S);
  DeleteStudies(S, OldStudies(S), true);
}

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

TCachedImageFile::TCachedImageFile(std::string FileName, TCachedImageValues Values, bool Register,
                                   std::string Root)
    : FFileName(std::move(FileName)),
      FValues(std::move(Values)),
      FRegister(Register),
      FRoot(std::move(Root)) {}

void TCachedImageFile::Commit() {
  const std::string_view bytes(static_cast<const char*>(GetMemory()), size_t(GetSize()));
  // Another process deleting the study removes the folders that leaves empty, also those made for this file
  // while its bytes were received: they are made again, and once more should they go in between.
  std::vector<std::string> components;
  for (int attempt = 1;; ++attempt) {
    try {
      WriteFileAtomic(FFileName, bytes);
      break;
    } catch (const EOSError& e) {
      if (e.ErrorCode != ENOENT || attempt == kFolderAttempts || FRoot.empty() ||
          !TreeComponents(FValues.Modality, FValues.StudyDate, FValues.StudyUID, &FValues.SeriesUID,
                          components))
        throw;
    }
    BuildTree(FRoot, components);
  }
  // The image is recorded only once its file is whole on disk.
  if (FRegister) AddStoredImage(State(), FValues, FFileName);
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
  if (!s.Studies || !s.Images) {
    // The cache creates its root: without it the cache would stay off.
    if (!ForceDirectories(root)) return false;
    s.Root = root;
    LoadCache(s);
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
  return std::make_unique<TCachedImageFile>(std::move(name), std::move(values), Register, State().Root);
}

void AddToImageCache(const TCachedImageValues& Values) {
  AddStoredImage(State(), Values, {});
}

bool LocateCachedImage(const std::string& UID) {
  TVemDBTable* images = State().Images.get();
  return images != nullptr && images->GetActive() && State().ImageKeys.count(UID) != 0 &&
         images->Locate("INSTANCEUID", UID);
}

void DeleteCachedImageRow(const std::string& UID) {
  TCacheState& s = State();
  if (!s.Images || !s.Images->GetActive()) return;
  if (!CacheCanBeWritten(s)) {
    // As a check of such a cache: the row goes from this process's tables alone.
    if (!LocateCachedImage(UID)) return;
    s.ImageKeys.erase(UID);
    s.Images->Delete();
    s.Reload = true;
    return;
  }
  // Decided from the index as all processes left it and written at once: a removal held back for a later
  // write could take a row another process has stored for the image since.
  const TCacheLock lock(s.Root);
  SyncCache(s);
  if (!LocateCachedImage(UID)) return;
  const size_t decided = s.Pending.size();
  NoteDeleted(s, TJournalEntry::Images, UID);
  s.Images->Delete();
  SyncCache(s, decided);
}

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
  if (!OpenImageCache(Root)) return false;
  TCacheState& s = State();
  // Which rows go is decided under the lock from what all processes wrote (another may have deleted the
  // study, or stored its images again, since), and written before the lock is let go (or dropped when they
  // cannot be). Rows of a study whose STUDIES row is gone are looked at too.
  if (!CacheCanBeWritten(s)) {
    // A cache that can only be read (a read-only share) is read without its lock: the rows go from this
    // process's tables alone, never to be written (the index stays as it is, also when its files can be
    // written and this process writes them later, reading it again first).
    if (StudyHasMissingFiles(s, StudyUID)) {
      DeleteImageRows(s, StudyUID, true, false);
      s.Reload = true;
    }
  } else if (s.Reload || StudyHasMissingFiles(s, StudyUID)) {
    // Tables that stopped matching the index are read again first, whatever they say of the study.
    const TCacheLock lock(s.Root);
    SyncCache(s);
    const size_t decided = s.Pending.size();
    DeleteImageRows(s, StudyUID, true, true);
    SyncCache(s, decided);
  }
  if (!s.Studies->Locate("STUDYUID", StudyUID)) return false;
  for (s.Images->First(); !s.Images->GetEof(); s.Images->Next())
    if (TextOf(*s.Images, "STUDYUID") == StudyUID) return true;
  return false;
}

void DeleteCachedStudy(const std::string& Root) {
  if (!OpenImageCache(Root) || State().Studies->IsEmpty()) return;
  TCacheState& s = State();
  const std::string uid = TextOf(*s.Studies, "STUDYUID");
  const TCacheLock lock(s.Root);
  SyncCache(s);
  DeleteStudies(s, {uid}, false);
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
  SyncCache(s);
}

void CloseImageCache() {
  TCacheState& s = State();
  if (s.Studies && s.Images) {
    // Readers of the index files alone find every written row in them.
    try {
      const TCacheLock lock(s.Root);
      MergeJournalOf(s.Root);
    } catch (const Exception&) {
      // The journal stays and is read with the index files next time.
    }
  }
  s.Images.reset();
  s.Studies.reset();
  s.Root.clear();
  s.Pending.clear();
  s.JournalGeneration = 0;
  s.JournalRead = 0;
  s.Reload = false;
  s.StudyKeys.clear();
  s.ImageKeys.clear();
  s.StoredImages.clear();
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
  InstallDefaultHook(SetImageCacheLink, static_cast<TImageCacheLink*>(&link));
  InstallDefaultHook(SetCachedImageRowDelete, TCachedImageRowDelete(DeleteCachedImageRow));
}
