#pragma once
// The backup of the file a save replaces: its name, and the steps that keep the previous file
// under that name while the new one takes the target's name.

#include <string>

/// `path` with its extension replaced by ".~" and the old extension (m.tif gives m.~tif),
/// with one more tilde after the dot for as long as a file of that name exists (m.~~tif,
/// m.~~~tif, ...). A name without an extension gets ".~" appended. Only the last path
/// component's extension counts.
///
/// A file name too long for that (the folder takes names of at most NAME_MAX bytes, 255 on
/// the usual file systems) is backed up under a short form instead: the name cut to fit, at
/// a character boundary, and ended by tildes, one more while such a file exists
/// ("<first 254 bytes>~", "<first 253 bytes>~~", ...). It never equals the target, which
/// ends in its extension.
std::string BackupFileName(const std::string& path);

/// The previous file of a save. While the new file is written, the target keeps its name;
/// then the previous file is given the backup name as well (a hard link, which never
/// replaces anything), the new file is renamed over the target in one step, and the backup
/// name goes. So the target name holds the previous file or the new one at every moment. On a
/// file system without hard links the previous file is moved to the backup name instead and
/// the target name is empty until the new file takes it.
class TargetBackup {
 public:
  /// Nothing is done yet.
  explicit TargetBackup(std::string target) : target_(std::move(target)) {}

  /// Chooses the backup name and calls `announce` with it, then gives the previous file that
  /// name. A target that is gone meanwhile needs no backup (Name() stays empty). Throws
  /// DocumentError "Unable to rename file for backup:\n<target>" when neither works.
  template <typename Announce>
  void Make(Announce&& announce) {
    for (int attempt = 0; attempt < 16; ++attempt) {
      const std::string name = BackupFileName(target_);
      announce(name);
      if (Link(name)) return;
    }
    Fail();
  }

  /// The backup name, empty while there is no backup.
  const std::string& Name() const { return name_; }
  /// True when the target still holds the previous file (a hard link made the backup).
  bool Linked() const { return linked_; }

  /// Once the new file holds the target's name: the backup name goes.
  void Remove();
  /// After a failure: a backup name that is a second name of the target's file goes; a
  /// previous file no longer under the target's name (moved aside, or the target removed
  /// meanwhile) goes back there unless something else took that name. False when it could
  /// not go back (it stays under Name()).
  bool Restore();

 private:
  // One attempt at `name`: false when that name was taken meanwhile.
  bool Link(const std::string& name);
  [[noreturn]] void Fail() const;

  std::string target_;
  std::string name_;
  bool linked_ = false;
};
