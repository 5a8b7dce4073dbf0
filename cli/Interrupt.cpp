#include "cli/Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {

volatile sig_atomic_t interruptSignal = 0;
volatile sig_atomic_t interruptCount = 0;

// The pending file for the second signal. The handler reads it only while `pendingSet` is 1,
// and the main thread changes the text only while it is 0.
char pendingPath[4096];
volatile sig_atomic_t pendingSet = 0;

extern "C" void OnInterrupt(int signal) {
  if (interruptSignal == 0) interruptSignal = signal;
  interruptCount = interruptCount + 1;
  if (interruptCount >= 2) {
    if (pendingSet) ::unlink(pendingPath);  // async-signal-safe
    ::_exit(128 + interruptSignal);
  }
}

}  // namespace

void InstallInterruptHandlers() {
  // Every signal whose default action ends the process and that a user, a terminal, a
  // session or a pipeline sends in the normal course of things. SIGPIPE is among them: a
  // reader of the results that went away ends the run as it usually would (exit 141), but
  // only after the running file was cleaned up.
  static const int handled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM};
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal : handled) sigaddset(&action.sa_mask, signal);  // one handler at a time
  action.sa_flags = SA_RESTART;
  for (const int signal : handled) ::sigaction(signal, &action, nullptr);

  // Without this a write beyond `ulimit -f` kills the process and leaves the temporary file.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

bool Interrupted() { return interruptSignal != 0; }

int InterruptSignal() { return interruptSignal; }

int InterruptExitCode() { return 128 + (interruptSignal != 0 ? interruptSignal : SIGINT); }

void SetPendingFile(const char* path) {
  pendingSet = 0;
  if (path == nullptr || std::strlen(path) >= sizeof pendingPath) return;
  std::strcpy(pendingPath, path);
  pendingSet = 1;
}
