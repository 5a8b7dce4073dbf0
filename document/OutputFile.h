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
  /// path. Its descriptor stays open (Descriptor()): writers write through it, never by the
  /// name, which anyone who may write the folder could point elsewhere meanwhile. Throws
  /// DocumentError ("Unable to create file: <target>" and the system's reason) when the
  /// folder does not take it.
  const std::string& CreateTemporary();

  /// The open descriptor of the temporary file (-1 while none exists).
  int Descriptor() const { return descriptor_; }

  /// For a writer that can only write by name (and creates the file anew): takes the file
  /// now under the temporary name as the one written, provided it is a regular file of ours
  /// with no other name. Throws DocumentError otherwise, removing nothing that is not ours.
  void AdoptWrittenFile();

  /// Moves the completed temporary file to the target. An existing target is replaced
  /// (atomically, by rename) only with `overwrite`; a file that appeared meanwhile is never
  /// replaced without it. No fsync: it would cost more than the whole write of a large
  /// image, and the file systems in use (ext4, XFS, btrfs) flush the data of a file renamed
  /// over another before the rename. The temporary name must still refer to the file of
  /// Descriptor(), a regular file: when something else took it, nothing is renamed and the
  /// stranger is left alone ("Unable to create file: <target>", "the temporary file was
  /// replaced while it was written"). Throws DocumentError, with the temporary file removed.
  void Commit();

  /// Removes the temporary file now (when it exists and was not committed).
  void Discard();

  const std::string& Target() const { return target_; }
  const std::string& TemporaryPath() const { return temporary_; }

 private:
  /// True when the temporary name still refers to the file of descriptor_, a regular file.
  bool TemporaryIsOurs() const;

  std::string target_;
  bool overwrite_;
  std::string temporary_;  // empty while none exists
  int descriptor_ = -1;    // the temporary file's, open while it exists
};

/// The reason a commit gives when the temporary name no longer refers to the file written.
inline constexpr const char* TemporaryReplacedReason = "the temporary file was replaced while it was written";
