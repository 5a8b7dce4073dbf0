#pragma once
// Interrupts and termination requests. The first SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGUSR1 or SIGALRM only raises a flag, which the progress events turn into an abort of the
// running operation and the command loop into the end of a batch, so that the command can
// clean up and leave no partial file; a second one removes the pending temporary file and
// ends the process at once. SIGXFSZ is ignored, so that a write beyond the file size limit
// fails with EFBIG and is reported like a full disk.

/// Installs the handlers (restarting interrupted system calls, so that file I/O in progress
/// goes on until the operation looks at the flag) and ignores SIGXFSZ.
void InstallInterruptHandlers();

/// True once one of the signals above arrived.
bool Interrupted();

/// The signal that interrupted the run, 0 for none.
int InterruptSignal();

/// The exit code of an interrupted run: 128 + the first signal (130 for SIGINT).
int InterruptExitCode();

/// The file a second signal removes before the process ends, or null for none. The text is
/// copied; paths longer than 4095 bytes are not registered.
void SetPendingFile(const char* path);
