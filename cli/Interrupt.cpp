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
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return interruptSignal != 0; }

int InterruptExitCode() { return 128 + (interruptSignal != 0 ? interruptSignal : SIGINT); }

void SetPendingFile(const char* path) {
  pendingSet = 0;
  if (path == nullptr || std::strlen(path) >= sizeof pendingPath) return;
  std::strcpy(pendingPath, path);
  pendingSet = 1;
}
