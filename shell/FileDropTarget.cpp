#include "shell/FileDropTarget.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

FileDropTarget::FileDropTarget(OpenFunction open, ReadyFunction ready, QObject* parent)
    : QObject(parent), open_(std::move(open)), ready_(std::move(ready)) {
  QCoreApplication::instance()->installEventFilter(this);
}

FileDropTarget::~FileDropTarget() {
  if (QCoreApplication* application = QCoreApplication::instance())
    application->removeEventFilter(this);
}

void FileDropTarget::SetWindows(const std::vector<QWidget*>& windows) {
  windows_.clear();
  for (QWidget* window : windows) {
    if (window == nullptr) continue;
    // The window takes what its controls leave: a drop over a bare part of it reaches it.
    window->setAcceptDrops(true);
    windows_.emplace_back(window);
  }
}

std::optional<std::string> FileDropTarget::DraggedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  const QString path = urls.front().toLocalFile();
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

bool FileDropTarget::Watches(QObject* watched) const {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr) return false;
  const QWidget* window = widget->window();
  return std::any_of(windows_.begin(), windows_.end(),
                     [window](const QPointer<QWidget>& w) { return w == window; });
}

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  if (!Watches(watched)) return false;
  auto* drop = static_cast<QDropEvent*>(event);  // the enter and move events are drop events too
  const std::optional<std::string> file = DraggedFile(drop->mimeData());
  if (!file) return false;
  // Copy, never move: a move would tell the file manager to delete the file it dragged here.
  if (!ready_() || !(drop->possibleActions() & Qt::CopyAction)) {
    drop->ignore();
    return true;
  }
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (type == QEvent::Drop) {
    // Opened once the drop has ended: the question and the progress of the open must not run
    // inside the drag protocol, whose source waits for the answer to its drop.
    QMetaObject::invokeMethod(
        this,
        [this, path = *file] {
          if (ready_()) open_(path);
        },
        Qt::QueuedConnection);
  }
  return true;
}
