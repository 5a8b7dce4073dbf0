#pragma once
// Files dropped on the application's windows. A drag that carries exactly one local file is
// accepted anywhere over the watched windows, their controls included (an edit would otherwise
// take the file's name as text), and the file is handed to the open function once the drop
// has ended. Other drags go to the controls as before.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

class FileDropTarget : public QObject {
  Q_OBJECT
 public:
  using OpenFunction = std::function<void(const std::string& path)>;
  using ReadyFunction = std::function<bool()>;

  /// Watches the application's events from now on. `ready` says whether a file can be opened
  /// now (not while busy or while a modal box is up); drags are refused while it says no.
  FileDropTarget(OpenFunction open, ReadyFunction ready, QObject* parent = nullptr);
  ~FileDropTarget() override;

  /// The windows that take drops (null entries are left out); each is made to accept drops.
  void SetWindows(const std::vector<QWidget*>& windows);

  /// The local file of a drag that carries exactly one URL, a local file's; nullopt else.
  static std::optional<std::string> DraggedFile(const QMimeData* data);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Watches(QObject* watched) const;

  OpenFunction open_;
  ReadyFunction ready_;
  std::vector<QPointer<QWidget>> windows_;
};
