#pragma once
// The record of a save in progress, kept beside the instance's scratch files: it names the
// target, the temporary file and the backup, so that the next start can tell the user what a
// save cut short by the end of the program (a kill, a crash, a power cut) left beside the
// target, wherever on disk that is.

#include <optional>
#include <string>

class SaveRecord {
 public:
  /// Writes the record `path` naming `target` (made absolute). A record that cannot be
  /// written (a read-only current folder) is left out; the save goes on without it.
  SaveRecord(std::string path, const std::string& target);
  /// Removes the record: the save is over, whatever its outcome.
  ~SaveRecord();
  SaveRecord(const SaveRecord&) = delete;
  SaveRecord& operator=(const SaveRecord&) = delete;

  /// Adds the temporary file, or the backup name, before that file or name is made.
  void NoteTemporary(const std::string& path);
  void NoteBackup(const std::string& path);

  /// What a record holds (absolute paths; empty for what was not noted).
  struct Contents {
    std::string Target;
    std::string Temporary;
    std::string Backup;
  };
  /// Reads the record `path`; nullopt when it is missing or not such a record.
  static std::optional<Contents> Read(const std::string& path);

 private:
  void Write();

  std::string path_;
  int descriptor_ = -1;
  Contents contents_;
};
