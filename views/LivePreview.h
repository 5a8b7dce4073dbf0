#pragma once
// The timing of the live preview: a change of what the preview shows starts a short pause
// (restarted by every further change); when it has passed, Due asks for a run, which goes
// to a worker thread so that the window stays usable. A change during a run aborts it
// through its progress event, and the pause starts again for the next one.

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "image/ProgressMonitor.h"

class LivePreview : public QObject {
  Q_OBJECT
 public:
  /// The pause after the last change before a run, in milliseconds.
  static constexpr int DefaultDelay = 200;

  /// How a run ended.
  enum class Outcome { Completed, Aborted, Failed };

  /// The work of one run, on the worker thread: it passes `event` on as the progress event
  /// of what it runs, and leaves by the exception that event's abort throws.
  using Work = std::function<void(const ProgressEvent& event)>;

  explicit LivePreview(QObject* parent = nullptr);
  /// Aborts a running run and waits for it.
  ~LivePreview() override;

  void SetDelay(int milliseconds) { timer_.setInterval(milliseconds); }
  int Delay() const { return timer_.interval(); }

  /// Off: no pause runs, and a running run is aborted without a Finished.
  void SetEnabled(bool on);
  bool Enabled() const { return enabled_; }

  /// What the preview shows changed: aborts a running run and starts the pause again. Does
  /// nothing while disabled.
  void Changed();

  /// Runs `work` on the worker thread (after waiting for an aborted predecessor to wind
  /// down); Finished reports its end on this object's thread.
  void Start(Work work);
  /// Aborts a running run and waits for it; its Finished never comes.
  void Cancel();

  bool Running() const { return running_; }
  bool Waiting() const { return timer_.isActive(); }

 signals:
  /// The pause after the last change has passed: time to Start a run.
  void Due();
  /// The run started last has ended.
  void Finished(LivePreview::Outcome outcome);

 private:
  // Starts the worker thread of run `serial`; throws std::system_error when it cannot.
  void StartWorker(uint64_t serial, Work work);
  void Abort();
  void Join();

  QTimer timer_;
  bool enabled_ = false;
  bool running_ = false;
  uint64_t serial_ = 0;  // of the run started last: a late end of an older one is ignored
  std::atomic<bool> abort_{false};
  std::thread worker_;
};
