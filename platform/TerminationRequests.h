#pragma once
// The termination signals (SIGTERM, SIGHUP, SIGQUIT, SIGINT) as events of the GUI thread:
// their handler only writes into a pipe, which a socket notifier watches from the event loop,
// so that the application reacts between two events (or inside a progress report, which lets
// events through) and never inside the handler. A second signal ends the process from the
// handler (platform/system/ProcessSignals.h).

#include <QObject>

class QSocketNotifier;

class TerminationRequests : public QObject {
  Q_OBJECT
 public:
  /// Installs the handlers; `Requested` is emitted on the thread that runs this object's
  /// event loop. Without a pipe the signals keep their default action.
  explicit TerminationRequests(QObject* parent = nullptr);
  /// Gives the signals their default action back.
  ~TerminationRequests() override;

  /// True once a first signal arrived (and was read from the pipe).
  bool Received() const { return signal_ != 0; }
  int Signal() const { return signal_; }

 signals:
  /// A termination signal arrived; `signal` is its number.
  void Requested(int signal);

 private:
  void ReadPipe();

  QSocketNotifier* notifier_ = nullptr;
  int fd_ = -1;
  int signal_ = 0;
};
