#pragma once
// Ctrl-C and termination requests. The first SIGINT or SIGTERM only raises a flag, which the
// progress events turn into an abort of the running operation, so that the command can clean
// up and leave no partial file; a second signal removes the pending temporary file and ends
// the process at once.

/// Installs the handlers (restarting interrupted system calls, so that file I/O in progress
/// goes on until the operation looks at the flag).
void InstallInterruptHandlers();

/// True once SIGINT or SIGTERM arrived.
bool Interrupted();

/// The exit code of an interrupted run: 128 + the first signal (130 for SIGINT).
int InterruptExitCode();

/// The file a second signal removes before the process ends, or null for none. The text is
/// copied; paths longer than 4095 bytes are not registered.
void SetPendingFile(const char* path);
