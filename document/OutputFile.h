#pragma once
// A result file that appears complete or not at all: it is written under a temporary name
// in the target's own folder and renamed into place only once it is complete, so a failure,
// an abort or Ctrl-C never leaves a partial file and never clobbers an existing one.

#include <string>

/// Told the path of each temporary file an OutputFile creates, and null once that file is
/// committed or removed: the command line keeps it for removal by a second interrupt. Called
/// on the thread that uses the OutputFile.
using TemporaryFileHook = void (*)(const char* path);

/// Installs the hook (null: none, the default).
void SetTemporaryFileHook(TemporaryFileHook hook);

class OutputFile {
 public:
  /// Checks the target before any work is done. Throws DocumentError when its folder is
  /// missing, not a folder or not writable ("Unable to create file: <target>" and the
  /// system's reason), when the target is a folder, or when it exists and `overwrite` is
  /// false ("Output file exists ...") or it is read-only ("File is read-only: cannot
  /// overwrite.").
  OutputFile(std::string target, bool overwrite);
  /// Removes the temporary file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Creates the empty temporary file ".zelor-XXXXXX" beside the target, with the
  /// permissions a new file gets, announces it to the temporary-file hook and returns its
  /// path. Throws DocumentError ("Unable to create file: <target>" and the
  /// system's reason) when the folder does not take it.
  const std::string& CreateTemporary();

  /// Moves the completed temporary file to the target. An existing target is replaced
  /// (atomically, by rename) only with `overwrite`; a file that appeared meanwhile is never
  /// replaced without it. No fsync: it would cost more than the whole write of a large
  /// image, and the file systems in use (ext4, XFS, btrfs) flush the data of a file renamed
  /// over another before the rename. Throws DocumentError, with the temporary file removed.
  void Commit();

  /// Removes the temporary file now (when it exists and was not committed).
  void Discard();

  const std::string& Target() const { return target_; }
  const std::string& TemporaryPath() const { return temporary_; }

 private:
  std::string target_;
  bool overwrite_;
  std::string temporary_;  // empty while none exists
};
