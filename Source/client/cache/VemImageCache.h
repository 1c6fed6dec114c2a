// The local study cache: received images kept below a root folder as
//   root/modality/year/month/day/study UID/series UID/SOP instance UID.dcm
// (empty components left out, the same way when writing and when reading), indexed by two database
// tables in file mode, STUDIES (one row per study) and IMAGES (one row per image), whose data files
// STUDIES.DDB and IMAGES.DDB lie in the root. The tables belong to the process and are bound to one root
// at a time; rows are added in memory and reach the files through WriteImageCache, which appends the
// changes to a journal beside them (INDEX.JNL); the journal is merged into the data files when it has
// grown long, when a data file is missing, and when the cache is closed. Rows are changed only through
// the functions here.
//
// Folder and file names come from received data: UIDs may hold only digits and dots, a modality only
// capital letters and digits; anything else is refused and nothing is written. Nothing here follows a
// symbolic link below the root or deletes outside it.
#pragma once

#include <memory>
#include <string>

#include "Classes.h"
#include "DateUtils.h"
#include "Exception.h"

class TDicomAttributes;
class TVemDBTable;

class EImageCacheError : public Exception {
 public:
  explicit EImageCacheError(std::string message) : Exception(std::move(message)) {}
};

// The values of one image as the cache stores them.
struct TCachedImageValues {
  std::string PatientName;  // at most 20 bytes, cut on a GBK character boundary
  std::string PatientSex;
  std::string PatientID;  // the study UID when empty; "000" when both are empty
  TDateTime StudyDate = 0;
  std::string StudyUID;   // after the short-UID rule
  std::string SeriesUID;  // the series number when empty
  std::string InstanceUID;
  std::string Modality;
  int ImageNumber = 1;
};

// The values of List as stored (raises EImageCacheError for a UID or modality the cache refuses).
TCachedImageValues ReadCachedImageValues(TDicomAttributes& List);

// Name cut to at most MaxBytes bytes of GBK text without splitting a two-byte character.
std::string CutGbkText(const std::string& Name, size_t MaxBytes);

// A cache file being written: the bytes are kept until Commit, which writes them under a temporary name
// beside the file, flushes and renames it, and then (when registering) adds the image to the tables. With
// Root (the cache's), Commit first makes the file's folders below it again where another process removed
// them meanwhile.
class TCachedImageFile : public TMemoryStream {
 public:
  TCachedImageFile(std::string FileName, TCachedImageValues Values, bool Register, std::string Root = {});
  const std::string& GetFileName() const { return FFileName; }
  const TCachedImageValues& GetValues() const { return FValues; }
  void Commit();

 private:
  std::string FFileName;
  TCachedImageValues FValues;
  bool FRegister;
  std::string FRoot;
};

// Creates the tables for Root on first use (and again for another root), creating the root folder
// when missing; purges studies loaded more than five days ago when STUDIES holds more than 100 rows (images
// whose STUDIES row is gone count as a study loaded when the last of them was stored), as DeleteCachedStudy
// deletes them.
// True when both tables are open and the root exists. An empty root answers false. An index file that
// cannot be read is renamed to its name + ".damaged" (+ "." and a number when that is taken), said so
// through the message notifier, and its table starts empty. A journal with a damaged entry before whole
// ones is kept the same way ("INDEX.JNL.damaged"), said so, and written again with every whole entry.
bool OpenImageCache(const std::string& Root);
// The file for the image of List (the caller writes the bytes, Commit puts it in place), its folders made
// below Root; nullptr for a presentation state ("PR")
// or when the cache cannot be opened. Raises EImageCacheError for names it refuses and for folders it
// cannot make ("Cannot create " + the folder).
std::unique_ptr<TCachedImageFile> CreateCachedImageFile(const std::string& Root, TDicomAttributes& List,
                                                        bool Register);
// Adds the STUDIES row when the study is not there and the IMAGES row when the image is not there; the
// next write of the tables makes sure again that both are there.
void AddToImageCache(const TCachedImageValues& Values);
// Moves IMAGES to the row of image UID; false when there is none.
bool LocateCachedImage(const std::string& UID);
// Deletes the IMAGES row of image UID, when the table is open and the index has one; the file stays. Under
// the root's lock, what other processes wrote is taken in first, and the deletion is written before the lock
// is let go (when it cannot be, it raises and the deletion is never written). A root this process cannot
// write to loses the row from this process's tables alone, as a check of it does.
void DeleteCachedImageRow(const std::string& UID);
// The file of the current IMAGES row opened for reading; nullptr when a folder or the file is missing.
std::unique_ptr<TFileStream> OpenCachedImageFile(const std::string& Root);
// Whether the file of the current IMAGES row exists below the root the tables are bound to.
bool CachedImageFileExists();
// Drops the IMAGES rows of the study whose files are missing, also when its STUDIES row is gone: under the
// root's lock, from the rows as all processes left them, and written before the lock is let go (when they
// cannot be written, it raises and they are never written). A root this process cannot write to is checked
// without the lock, and the rows go from this process's tables alone; what this process decides or writes
// next starts from the index read again under the lock. True when STUDIES knows the study and rows of it
// remain.
bool CheckCachedStudy(const std::string& Root, const std::string& StudyUID);
// Deletes the study of the current STUDIES row: the files its IMAGES rows name, each row once its file is
// gone, the row, and the folders that leaves empty. A file another process has put into the study's
// folders and not yet recorded stays, and so do the folders it lies in. Under the root's lock, what other
// processes wrote is taken in first (images they added to the study go too) and what was removed is
// written before the lock is let go, also when a file that cannot be deleted stops it midway (its row,
// those not reached yet and the STUDIES row then stay). What was removed and cannot be written then is
// never written: it raises, and the next write reads the rows back from the index.
void DeleteCachedStudy(const std::string& Root);
// False for an empty name or a missing folder; otherwise makes it the current folder.
bool EnterCacheFolder(const std::string& Folder);
// Nothing for an empty name; otherwise creates the folder when missing and makes it current; raises
// EImageCacheError "Cannot create " + the name when it can be neither found nor created.
void ForceCacheFolder(const std::string& Folder);

// Writes the changes of both tables under a lock on the root: the rows added and deleted here since the
// last write are appended to the journal, after the tables have taken in what other processes appended
// since (rows they added or deleted in the meantime stay so); each image stored here since the last write
// then has its IMAGES row and its STUDIES row (another process may have deleted them meanwhile), unless its
// file was written here and has been deleted since. What a process killed while writing leaves reads as
// the changes it wrote whole. A write that fails leaves the journal as it was; the rows added here stay to
// be written next time, over the index read again (what the failed write decided is decided again).
void WriteImageCache();
// Merges the journal into the data files and frees the tables (unwritten rows are dropped); the next
// OpenImageCache reads the files again.
void CloseImageCache();
// The tables; nullptr before OpenImageCache.
TVemDBTable* ImageCacheStudies();
TVemDBTable* ImageCacheImages();
// The root the tables are bound to; empty before OpenImageCache.
const std::string& ImageCacheRoot();

// Makes the data-set table use this cache, and the thumbnail strip's delete remove the image's row.
void RegisterImageCache();
