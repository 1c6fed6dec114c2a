#pragma once

#include <string>

// Deletes every entry of Folder that matches Mask (FindFiles rules) and is not a folder. With Recursive,
// every remaining entry is then cleared with Mask "*.*"-style recursion (ClearFolderTree (sub, Mask, true))
// and removed as a folder; Folder itself stays. A failed file deletion is ignored; a folder (or a left-over
// file) that cannot be removed raises EOSError.
//
// Symbolic links are never followed: a link is deleted as an entry (when it matches Mask) and what it
// points to is left alone. An empty Folder or the root folder raises EInvalidArgument.
void ClearFolderTree(const std::string& Folder, const std::string& Mask, bool Recursive);
