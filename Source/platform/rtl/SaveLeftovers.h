#pragma once

#include <functional>
#include <string>
#include <string_view>

// Files that are saved by writing a temporary file beside the target and renaming it over the target leave
// that temporary file behind when the save is interrupted (the process killed, the machine down). The next
// save of the same target removes such leftovers.
//
// A temporary file being written must not be taken for a leftover: its writer holds a lock on it
// (LockTemporaryFile) for as long as the file is open, and the lock goes with the process. A file is a
// leftover only when nobody holds its lock and it has not changed for MinAgeSeconds, which also covers the
// moment between a writer creating its file and locking it.
//
// A save finds the leftovers of its target without listing the folder: its temporary file takes one of a
// few names that the target's name determines (SaveTemporaryName), so the next save of that target tries
// the same names, each with an exclusive create, and removes a leftover it meets under one of them. Two
// processes that save the same target at once take two different names. A save never fails for want of a
// name: when every one of them is held (by writers at work, by leftovers too fresh to remove, by what another
// user put there), it takes a name nobody can foresee, whose leftover no later save finds.

// Takes the writer's lock on the open temporary file Fd (flock, exclusive). Failing to take it is not an
// error: the file is then only protected by its age.
void LockTemporaryFile(int Fd);

// How many temporary names one target has.
constexpr int kSaveTemporaryNames = 4;

// The temporary name number Candidate (0 to kSaveTemporaryNames - 1) of a save of the file named Target
// (the name in its folder, without the folder): "." + Target + "." + six letters or digits + ".tmp", the six
// characters drawn from the whole of Target and from Candidate. When that is longer than NameMax bytes (the
// file system's limit on a name), Target is cut at a character boundary to fit; the six characters still
// tell apart targets that begin alike.
std::string SaveTemporaryName(std::string_view Target, int Candidate, size_t NameMax = 255);

// Whether Name has the form of a temporary name: "." + a name of at least one character + "." + six
// letters or digits + ".tmp". With Target, only one of Target's: its own name in the middle (with any six
// characters), or, cut to fit a limit, its beginning with one of its own six-character tags.
bool IsSaveTemporaryName(std::string_view Name, std::string_view Target = {});

// Creates the temporary file of a save of Target (a name in the folder Folder, a descriptor of it) beside it
// under the first of Target's temporary names that is free, created exclusively (never over another file or
// a link) with the permissions Rights less the umask, open for reading and writing, and locked
// (LockTemporaryFile). A name that a leftover holds is freed (RemoveSaveLeftover) and taken; one that a
// writer at work, a fresh file or anything else holds is passed over; leftovers under the names after the
// one taken are removed too. When every name is held, the file takes one of the same form with six random
// letters or digits. A name too long for the file system is cut to its limit. Answers the descriptor and
// sets Name (in Folder), or answers -1 with errno set to the system's reason.
int CreateSaveTemporaryFile(int Folder, const std::string& Target, unsigned Rights, std::string& Name);

// Removes the entry Name of the folder Folder (a descriptor of it) when it is a leftover: a regular file of
// this process's user (a link is never followed nor removed), not locked by a writer and unchanged for at
// least MinAgeSeconds. While it checks and removes the file this holds its lock, so that another process
// passes it over as being written, and it removes the name only while the name still stands for that file.
// Answers whether it was removed.
bool RemoveSaveLeftover(int Folder, const std::string& Name, int MinAgeSeconds = 60);

// Removes every entry of Folder whose name IsLeftoverName accepts and that is a leftover by the rule of
// RemoveSaveLeftover. Answers how many were removed. Errors (an unreadable folder, a file that cannot be
// removed) are ignored: the caller goes on regardless. It lists the whole folder: for the folders of files
// whose names are never saved twice (a log per run, the video files of images), not for a save.
int RemoveSaveLeftovers(const std::string& Folder,
                        const std::function<bool(std::string_view)>& IsLeftoverName, int MinAgeSeconds = 60);

// Whether Text is Count characters, each of Allowed.
bool IsRunOf(std::string_view Text, size_t Count, std::string_view Allowed);
