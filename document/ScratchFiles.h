#pragma once
// The two scratch files of the undo and redo history, addressed by bare name in the process's
// current directory: "~zelor.swp" holds the image that Undo or Redo brings back and exists
// exactly while one of them is available; "~zelor.tmp" exists only while a command runs.

#include <string>

inline constexpr const char* SwapFileName = "~zelor.swp";
inline constexpr const char* TemporaryFileName = "~zelor.tmp";

/// True when either scratch file exists (left by an earlier run, or by this one).
bool ScratchFilesExist();
/// Gives the file its owner's write bit back (so that a read-only file can go) and deletes
/// it; false when it did not exist or could not be deleted.
bool DeleteScratchFile(const std::string& name);
/// DeleteScratchFile on both scratch files; failures are ignored (nothing else can be done
/// about them, and a later run asks about leftovers).
void DeleteScratchFiles();
/// Moves `from` over `to` in one step, replacing `to` if it exists: afterwards `to` holds
/// either its old contents (false) or those of `from` (true), never neither.
bool ReplaceFileWith(const std::string& to, const std::string& from);
/// The full path of a scratch file, for messages that tell the user where an image is kept.
std::string ScratchFilePath(const std::string& name);
