#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Classes.h"

// The file a save writes into. A regular file (or a new name) is written as a new file beside it that
// replaces it only once everything is written, so a save that fails half-way leaves the old file as it
// was; a device or pipe is written in place, as it cannot be replaced. A link is followed, so the file it
// points to is replaced and the link kept.
//
// The new file is "." + the target's name + "." + 16 hexadecimal digits + ".tmp" in the target's folder,
// with the old file's permissions; those that earlier interrupted saves of the same target left are
// removed first (see SaveLeftovers.h).
class TReplacementFile {
 public:
  explicit TReplacementFile(const std::string& FileName);
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;
  ~TReplacementFile() { Discard(); }

  // The stream to write into; raises EFCreateError "Cannot create file \"%s\". %s" naming the file
  // replaced.
  std::unique_ptr<TFileStream> Create();
  // Writes what File still buffers and puts it in the target's place; the stream stays open on the file,
  // now under the target's name. Raises as Flush does, or EFCreateError when the rename fails.
  void Commit(TFileStream& File);
  // Removes the new file (nothing once committed).
  void Discard();
  // For a handler of a failed save: closes File, removes the new file and raises the exception being
  // handled or, when File refused a write (whatever the writer made of that), EWriteError "Cannot write
  // file \"<FileName>\": <the system's reason>".
  [[noreturn]] void Abandon(std::unique_ptr<TFileStream> File);

 private:
  std::string FFileName;  // as the caller names it, for messages
  std::string FTarget;    // the file that is replaced (a link's destination)
  std::string FTemp;
  int FMode = -1;
  bool FInPlace = false;
};

// Saves FileName through Write, which writes the whole file into the stream it is given, by the rules of
// TReplacementFile: the old file stays as it was when anything fails.
void SaveReplacingFile(const std::string& FileName, const std::function<void(TFileStream& File)>& Write);
