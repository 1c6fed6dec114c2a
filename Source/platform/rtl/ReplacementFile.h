#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "Classes.h"

// The file a save writes into. A save to a path its caller names behaves as any program's write, except
// that a regular file (or a new name) is written as a new file beside it that replaces it only once
// everything is written, so a save that fails half-way leaves the old file as it was:
// - a link is followed to the file it names, which is replaced (or, when it does not exist yet, created);
//   the link stays; a link the system would not follow for this process (another user's, in a sticky folder
//   anyone may write, where the system protects such links) is refused as the system refuses it
//   ("Permission denied");
// - a pipe or device is written in place, opened write-only (a pipe waits for its reader);
// - a file the process may not write is refused with the system's reason ("Permission denied"), as a
//   plain write is;
// - the new file gets the old file's permissions, its access ACL (or none, when the old file had none), and
//   its owner where the process may set it (other extended attributes are not kept); where the new file
//   cannot have them for another reason than the process's rights (a full disk, a quota, an ACL that cannot
//   be read), the save fails with the system's reason and the old file stays as it was;
// - when the folder refuses the new file (or would refuse the rename over a file of another owner, in a
//   folder with the sticky bit), the file itself is written in place: that is the only way to write it;
// - before the rename that replaces an existing file, the new file is flushed to the disk (a save to a new
//   name does not wait for the disk).
//
// The new file takes one of the target's temporary names in the target's folder (SaveLeftovers.h), freeing
// it first when an interrupted save of the same target left it there. The target is looked up, and the new
// file created, renamed and removed, relative to a handle of that folder, by names within it, so that every
// path a plain write takes (up to the system's limit on a path, which a temporary name beside a target near
// that limit would pass) is saved, and links are followed from their own folders however long the paths
// together; a path longer than that limit is refused as a plain write refuses it.
class TReplacementFile {
 public:
  // A save to FileName by the rules above.
  explicit TReplacementFile(const std::string& FileName);
  // Replaces the entry FileName itself, whatever it is (a link is replaced, not followed), never in place,
  // with a file of the permissions Mode, flushed to the disk before the rename when Flush is set (a new
  // name too). For the files the system keeps in folders of its own (WriteFileAtomic).
  TReplacementFile(const std::string& FileName, unsigned Mode, bool Flush);
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;
  ~TReplacementFile();

  // The stream to write into; raises EFCreateError "Cannot create file \"%s\". %s" naming the file
  // replaced.
  std::unique_ptr<TFileStream> Create();
  // Writes what File still buffers, flushes it to the disk where the rules above ask for it, and puts it in
  // the target's place; the stream stays open on the file, now under the target's name. Raises as Flush
  // does, EWriteError "Cannot write file \"<FileName>\": <the system's reason>" when the flush to the disk
  // fails, or EFCreateError when the rename fails.
  void Commit(TFileStream& File);
  // Removes the new file (nothing once committed).
  void Discard();
  // For a handler of a failed save: closes File, removes the new file and raises the exception being
  // handled or, when File refused a write (whatever the writer made of that), EWriteError "Cannot write
  // file \"<FileName>\": <the system's reason>".
  [[noreturn]] void Abandon(std::unique_ptr<TFileStream> File);
  // The system's error code of the step of Create or Commit that failed here (creating the new file,
  // flushing it to the disk, the rename), 0 when none did; a write the stream refused is the stream's.
  int GetLastError() const { return FLastError; }

 private:
  // Raises EFCreateError with the system's reason Error, kept as the last error; Fail drops the new file
  // first.
  [[noreturn]] void RaiseCreate(int Error);
  [[noreturn]] void Fail(std::unique_ptr<TFileStream>& File, int Error);

  std::string FFileName;  // as the caller names it, for messages
  std::string FTarget;    // the path of the file that is replaced (a link's destination), for messages
  int FFolder = -1;       // a handle of its folder; -1: none (the file is written in place, by FName's path)
  std::string FName;      // its name in FFolder
  std::string FTemp;      // the new file's name in FFolder
  int FError = 0;         // the system's reason why the save cannot be made, which Create raises
  int FMode = -1;         // the permissions the new file gets; -1: a new file's, as a plain write creates it
  std::string FAcl;       // the old file's access ACL, as the system stores it; empty: none
  uid_t FOwner = static_cast<uid_t>(-1);  // the old file's owner and group when they are not the process's,
  gid_t FGroup = static_cast<gid_t>(-1);  // kept where the process may set them
  bool FInPlace = false;
  bool FFlush = false;    // to the disk before the rename
  bool FOwnFile = false;  // the entry itself is replaced (WriteFileAtomic)
  int FLastError = 0;
};

// Saves FileName through Write, which writes the whole file into the stream it is given, by the rules of
// TReplacementFile: the old file stays as it was when anything fails (unless it is written in place).
void SaveReplacingFile(const std::string& FileName, const std::function<void(TFileStream& File)>& Write);
