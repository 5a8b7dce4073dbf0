/*
 * Turns bytes that the signal handlers write to a pipe into a Qt signal on the event loop.
 */
#include "platform/TerminationRequests.h"

#include <QSocketNotifier>

#include <unistd.h>

#include "platform/system/ProcessSignals.h"

TerminationRequests::TerminationRequests(QObject* parent) : QObject(parent) {
  fd_ = InstallTerminationHandlers();
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationRequests::ReadPipe);
}

TerminationRequests::~TerminationRequests() { RestoreTerminationDefaults(); }

void TerminationRequests::ReadPipe() {
  unsigned char bytes[16];
  ssize_t n = 0;
  int last = 0;
  while ((n = ::read(fd_, bytes, sizeof bytes)) > 0) last = bytes[n - 1];
  if (last == 0) return;
  if (signal_ == 0) signal_ = last;
  emit Requested(last);
}
