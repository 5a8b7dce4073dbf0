#pragma once
// The application's handling of the signals that would otherwise end it on the spot.
//
// SIGXFSZ is ignored, so that a write beyond the file size limit (`ulimit -f`) fails with
// EFBIG and each command reports it as it reports a full disk, with its partial file removed,
// instead of the process dying with the partial file left behind.
//
// SIGTERM, SIGHUP, SIGQUIT and SIGINT are requests to end: the first one only writes its
// number into a pipe, which the GUI thread watches and turns into the main window's close
// request (after aborting or finishing what runs). A second one ends the process from the
// handler itself, since the GUI thread may be the one that does not answer: the files
// registered as emergency removals (partial outputs, a half-written scratch file) are
// removed and the process exits with 128 + the first signal. The swap file is never among
// them once it holds an undo state, so that the next start reports it.

/// Ignores SIGXFSZ. Called by the program entry before anything is written.
void IgnoreFileSizeSignal();

/// Installs the handlers of the termination signals and returns the read end of their pipe
/// (non-blocking, close-on-exec), or -1 when no pipe could be made (then the signals keep
/// their default action). Each first signal puts one byte, the signal number, into the pipe.
/// Calling it again returns the same pipe.
int InstallTerminationHandlers();

/// Gives the termination signals their default action back and forgets the signals counted
/// so far (the pipe stays for the next installation).
void RestoreTerminationDefaults();

/// Forgets the signals counted so far, so that the next one counts as a first again (the
/// user answered a close request with No and works on).
void ForgetTerminationSignals();

/// The termination signals handled.
inline constexpr int TerminationSignalCount = 4;
extern const int TerminationSignals[TerminationSignalCount];

/// Files that a second termination signal removes before the process ends. Slots, so that
/// the handler reads them without locks: a slot is written only while it is not marked in
/// use. Register and unregister on one thread (the GUI thread or a command's thread).
class EmergencyRemoval {
 public:
  /// Registers `path` (paths of 4096 bytes or more are not registered; null: nothing).
  explicit EmergencyRemoval(const char* path);
  /// Unregisters it.
  ~EmergencyRemoval();
  EmergencyRemoval(const EmergencyRemoval&) = delete;
  EmergencyRemoval& operator=(const EmergencyRemoval&) = delete;

  /// Unregisters it now.
  void Cancel();

  /// The number of paths registered now, for the tests.
  static int Registered();
  /// Removes every registered file (what the second signal does; async-signal-safe).
  static void RemoveAll();

 private:
  int slot_ = -1;
};
