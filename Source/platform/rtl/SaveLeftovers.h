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

// Takes the writer's lock on the open temporary file Fd (flock, exclusive). Failing to take it is not an
// error: the file is then only protected by its age.
void LockTemporaryFile(int Fd);

// Removes every entry of Folder whose name IsLeftoverName accepts and that is a regular file (a link is
// never followed nor removed), not locked by a writer and unchanged for at least MinAgeSeconds. Answers
// how many were removed. Errors (an unreadable folder, a file that cannot be removed) are ignored: the save
// that calls this goes on regardless.
int RemoveSaveLeftovers(const std::string& Folder,
                        const std::function<bool(std::string_view)>& IsLeftoverName, int MinAgeSeconds = 60);

// Whether Text is Count characters, each of Allowed.
bool IsRunOf(std::string_view Text, size_t Count, std::string_view Allowed);
