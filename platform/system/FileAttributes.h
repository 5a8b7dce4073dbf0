#pragma once
// File attributes and names as the scratch, parameters and backup files need them. "Read-only"
// means no write permission bits; "archive only" (the plain state a file is reset to before it
// is deleted) gives the owner's write bit back.

#include <string>

/// True when `path` names an existing file system entry (lstat, no symlink following).
bool FileExists(const std::string& path);
/// True when the file exists and has no write permission bit.
bool IsReadOnlyFile(const std::string& path);
/// Removes every write permission bit; false on failure.
bool SetReadOnlyFile(const std::string& path);
/// Gives the owner's write bit back; false on failure.
bool SetArchiveOnly(const std::string& path);
/// Deletes the file; false when it did not exist or could not be deleted.
bool DeleteFileNamed(const std::string& path);
/// Deletes the file as DeleteFileNamed does: its name is gone on return. Freeing the blocks
/// of a large file (a scratch file of tens of megabytes takes milliseconds) is left to a
/// background thread that closes the last descriptor of it.
bool DeleteFileFreeingLater(const std::string& path);
/// Renames `from` to `to` in one step, replacing `to` if it exists (rename(2)); false on
/// failure. The blocks of a large file replaced are freed as by DeleteFileFreeingLater.
bool ReplaceFileFreeingLater(const std::string& to, const std::string& from);
/// Renames `from` to `to`, replacing nothing: false when `to` exists or the rename fails.
bool RenameFileNoReplace(const std::string& from, const std::string& to);
/// True when both names exist and are names of one file (hard links; not followed).
bool SameFileEntry(const std::string& a, const std::string& b);
/// The process's current directory.
std::string CurrentDirectory();
