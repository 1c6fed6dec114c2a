#pragma once

#include <string>
#include <string_view>
#include <vector>

// Files and folders. Paths are UTF-8 texts with "/" as the separator. The predicates answer false and the
// actions answer false on any failure; nothing here raises except WriteFileAtomic.

bool FileExists(const std::string& FileName);        // a regular file (a link is followed)
bool DirectoryExists(const std::string& Directory);  // a folder (a link is followed)
bool DeleteFile(const std::string& FileName);        // true when the file was removed
bool CreateDir(const std::string& Dir);              // one folder; false when it exists or cannot be made
bool ForceDirectories(const std::string& Dir);       // the folder and every missing parent; true if it exists

std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
std::string ExtractFileName(std::string_view path);  // the text after the last "/"
std::string ExtractFilePath(std::string_view path);  // up to and including the last "/"

struct TFileEntry {
  std::string Name;  // name inside the folder, no path
  bool IsDirectory = false;
};

// The entries of Folder whose names match Pattern ("*" any run of characters, "?" one character, every other
// character itself, letter case ignored, "*.*" everything), "." and ".." left out, ordered by name without
// regard to case. A folder that is missing or cannot be read lists nothing.
std::vector<TFileEntry> FindFiles(const std::string& Folder, std::string_view Pattern);

// Whether Name matches Pattern by the rules of FindFiles.
bool MatchesMask(std::string_view Name, std::string_view Pattern);

// The path of the entry of Folder named Name where letter case may differ: the exact name when it exists,
// else the first entry (in FindFiles order) whose name equals Name without regard to case. An empty text when
// there is none.
std::string ResolveFileName(const std::string& Folder, std::string_view Name);

// Replaces FileName with Bytes so that a reader sees the old content or the new one, never a part: the bytes
// go to a temporary file beside it, which is renamed over FileName (after being flushed to disk when Flush
// is set, so that the new content also survives a crash of the system). The name itself is replaced: a link
// there is replaced, not followed. The file gets the permissions Mode. Raises EOSError naming the file and
// the reason. The temporary file takes one of the names of FileName's saves (SaveTemporaryName in
// SaveLeftovers.h: "." + the name + "." + six letters or digits + ".tmp"), freed first when an interrupted
// write left it, or a name of the same form that nobody foresees when every one is held (TReplacementFile,
// on which this is built).
void WriteFileAtomic(const std::string& FileName, std::string_view Bytes, unsigned Mode = 0644,
                     bool Flush = true);

// The whole content of a regular file; raises EOSError when it cannot be read. MaxSize bounds what is
// accepted (EOSError when the file is larger).
std::string ReadFileBytes(const std::string& FileName, size_t MaxSize);
