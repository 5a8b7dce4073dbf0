#pragma once
// The file steps the undo history takes with its scratch files (ScratchFiles names them):
// deleting a file that may be read-only, replacing the swap file in one step, and the full
// path that tells the user where an image is kept.

#include <string>

/// Gives the file its owner's write bit back (so that a read-only file can go) and deletes
/// it; false when it did not exist or could not be deleted. The name is gone on return; a
/// large file's blocks are freed in the background (DeleteFileFreeingLater).
bool DeleteScratchFile(const std::string& path);
/// Moves `from` over `to` in one step, replacing `to` if it exists: afterwards `to` holds
/// either its old contents (false) or those of `from` (true), never neither.
bool ReplaceFileWith(const std::string& to, const std::string& from);
/// `path` made absolute against the current directory, for messages.
std::string FullScratchPath(const std::string& path);
