#pragma once
// What saves cut short by the end of the program (killed, crashed) left behind, found at the
// next start through their save records.

#include <string>
#include <vector>

#include "document/ScratchFiles.h"

/// One interrupted save as found and cleaned.
struct InterruptedSave {
  std::string Target;           ///< the file that was being saved
  bool TemporaryRemoved = false;  ///< its unfinished new file was found and deleted
  std::string KeptBackup;       ///< the previous version, kept under this name (empty: none)
  bool TargetExists = false;    ///< a file of the target's name exists
  bool Completed = false;       ///< the new file had taken the target's name
};

/// Reads the save record of every scratch slot nobody holds (the instance that wrote it is
/// gone; `own` is this instance's claimed slot, whose record is also a leftover), and cleans
/// up: the temporary file goes (it is never the only copy of anything: the target keeps the
/// previous file until the finished one is renamed over it); a backup that is only a second
/// name of the target's file goes too; any other backup is kept, for the user to decide. The
/// records are deleted.
std::vector<InterruptedSave> CleanInterruptedSaves(const ScratchFiles& own);

/// The start-up message about them; empty when there were none.
std::string InterruptedSavesReport(const std::vector<InterruptedSave>& saves);
