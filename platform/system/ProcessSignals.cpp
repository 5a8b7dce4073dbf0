#include "platform/system/ProcessSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

const int TerminationSignals[TerminationSignalCount] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

namespace {

constexpr int SlotCount = 16;
constexpr size_t PathBytes = 4096;

struct Slot {
  char Path[PathBytes];
  std::atomic<int> InUse{0};  // lock-free on every platform we build for
};
Slot slots[SlotCount];

volatile sig_atomic_t firstSignal = 0;
volatile sig_atomic_t signalCount = 0;
int pipeRead = -1, pipeWrite = -1;

extern "C" void OnTermination(int signal) {
  if (firstSignal == 0) firstSignal = signal;
  signalCount = signalCount + 1;
  if (signalCount >= 2) {
    // The GUI thread had its chance with the first one and may be stuck in a write or a box:
    // end here, with nothing left behind that only this run could make sense of.
    EmergencyRemoval::RemoveAll();
    ::_exit(128 + firstSignal);
  }
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(pipeWrite, &byte, 1);  // a full pipe: one is there
  errno = saved;
}

}  // namespace

void IgnoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

int InstallTerminationHandlers() {
  if (pipeRead < 0) {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
    pipeRead = ends[0];
    pipeWrite = ends[1];
  }
  struct sigaction action {};
  action.sa_handler = OnTermination;
  sigemptyset(&action.sa_mask);
  for (const int signal : TerminationSignals) sigaddset(&action.sa_mask, signal);  // one at a time
  // File I/O in progress goes on; the GUI thread looks at the pipe when it can.
  action.sa_flags = SA_RESTART;
  for (const int signal : TerminationSignals) ::sigaction(signal, &action, nullptr);
  return pipeRead;
}

void ForgetTerminationSignals() {
  signalCount = 0;
  firstSignal = 0;
}

void RestoreTerminationDefaults() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int signal : TerminationSignals) ::sigaction(signal, &action, nullptr);
  firstSignal = 0;
  signalCount = 0;
  if (pipeRead >= 0) {
    unsigned char bytes[64];
    while (::read(pipeRead, bytes, sizeof bytes) > 0) {
    }
  }
}

EmergencyRemoval::EmergencyRemoval(const char* path) {
  if (path == nullptr || std::strlen(path) >= PathBytes) return;
  for (int i = 0; i < SlotCount; ++i) {
    if (slots[i].InUse.load() != 0) continue;
    std::strcpy(slots[i].Path, path);
    slots[i].InUse.store(1);
    slot_ = i;
    return;
  }
}

EmergencyRemoval::~EmergencyRemoval() { Cancel(); }

void EmergencyRemoval::Cancel() {
  if (slot_ >= 0) slots[slot_].InUse.store(0);
  slot_ = -1;
}

int EmergencyRemoval::Registered() {
  int n = 0;
  for (const Slot& slot : slots) n += slot.InUse.load() != 0;
  return n;
}

void EmergencyRemoval::RemoveAll() {
  for (Slot& slot : slots)
    if (slot.InUse.load() != 0) ::unlink(slot.Path);
}
