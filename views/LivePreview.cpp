#include "views/LivePreview.h"

#include "image/PixelData.h"
#include "image/ResourceShortage.h"

#include <system_error>

LivePreview::LivePreview(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);  // never before the pause is over
  timer_.setInterval(DefaultDelay);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (enabled_) emit Due();
  });
}

LivePreview::~LivePreview() { Cancel(); }

void LivePreview::SetEnabled(bool on) {
  enabled_ = on;
  if (!on) {
    timer_.stop();
    Cancel();
  }
}

void LivePreview::Changed() {
  if (!enabled_) return;
  Abort();
  timer_.start();
}

void LivePreview::Abort() {
  if (running_) abort_ = true;
}

void LivePreview::Join() {
  if (worker_.joinable()) worker_.join();
}

void LivePreview::Cancel() {
  Abort();
  Join();
  running_ = false;
  ++serial_;  // the end it may have posted is ignored
}

void LivePreview::Start(Work work) {
  Cancel();
  abort_ = false;
  running_ = true;
  const uint64_t serial = ++serial_;
  try {
    ResourceFaults::CheckThreadStart();
    StartWorker(serial, std::move(work));
  } catch (const std::system_error&) {
    // No room for another thread: this run fails as a run that ran out of memory would, and
    // the Preview button still offers it.
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
          if (serial != serial_) return;
          running_ = false;
          emit Finished(Outcome::Failed);
        },
        Qt::QueuedConnection);
  }
}

void LivePreview::StartWorker(uint64_t serial, Work work) {
  worker_ = std::thread([this, serial, work = std::move(work)] {
    const ProgressEvent event = [this](ProgressMonitor&) { return abort_.load() ? 1 : 0; };
    Outcome outcome = Outcome::Completed;
    try {
      work(event);
    } catch (const PixelData<unsigned short>::AbortProcessEvent&) {
      outcome = Outcome::Aborted;
    } catch (const PixelData<float>::AbortProcessEvent&) {
      outcome = Outcome::Aborted;  // the run on a float document's region
    } catch (...) {
      outcome = Outcome::Failed;  // the Preview button still offers the run with its message
    }
    // Queued to this object: dropped with it, and the destructor joins before that.
    QMetaObject::invokeMethod(
        this,
        [this, serial, outcome] {
          if (serial != serial_) return;
          Join();
          running_ = false;
          emit Finished(outcome);
        },
        Qt::QueuedConnection);
  });
}
