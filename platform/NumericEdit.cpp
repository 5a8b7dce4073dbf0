/*
 * Moves numbers between Qt controls and the shared parser and formatter, and delays the report of
 * a refused entry until the event loop runs again. A posted request rests in waiting_ until
 * ShowNow, reached by a queued call or directly, takes it out, shows it and runs its callback.
 * From Post to the end of that callback Pending stays true.
 */
#include "platform/NumericEdit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "platform/system/Dialogs.h"

namespace {

void ShowEntryMessage(const std::string& message) {
  ShowMessage(message, "", MessageIcon::Warning, MessageButtons::Ok);
}

}  // namespace

FloatEntry ReadFloatEntry(const QLineEdit& edit, float low, float high) {
  return ParseFloatEntry(edit.text().toStdString(), low, high);
}

float ParseFloatEntry(const QLineEdit& edit, float low, float high) {
  const FloatEntry entry = ReadFloatEntry(edit, low, high);
  if (!entry.HasValue()) ShowEntryMessage(entry.Message);
  return entry.Value;
}

void RefusedEntryMessage::Post(std::string message, std::function<void()> restore) {
  MessageRequest request;
  request.Text = std::move(message);  // the warning box with the platform's title and OK
  Post(std::move(request), std::move(restore));
}

void RefusedEntryMessage::Post(MessageRequest request, std::function<void()> after) {
  if (Pending()) return;
  waiting_ = Waiting{std::move(request), std::move(after)};
  // With owner_ as context, Qt discards the call once owner_ is destroyed; the lambda holds this,
  // so this object must live as long as owner_.
  QMetaObject::invokeMethod(&owner_, [this] { ShowNow(); }, Qt::QueuedConnection);
}

void RefusedEntryMessage::ShowNow() {
  // After Drop or a direct ShowNow the queued call still arrives, and ends here.
  if (!waiting_ || showing_) return;
  const Waiting waiting = std::move(*waiting_);
  waiting_.reset();
  showing_ = true;
  // A menu the user opened to leave the edit closes: what it was opened for waits for the
  // corrected entry. Bounded, in case a pop-up refuses to close.
  for (int i = 0; i < 16; ++i) {
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr) break;
    popup->close();
  }
  Dialogs().ShowMessage(waiting.Request);
  // showing_ is still set here, so a Post made by the callback is dropped.
  if (waiting.Restore) waiting.Restore();
  showing_ = false;
}

void SetFloatText(QLineEdit& edit, float value, int decimals) {
  edit.setText(QString::fromStdString(FloatText(value, decimals)));
}
void SetFloatText(QLabel& label, float value, int decimals) {
  label.setText(QString::fromStdString(FloatText(value, decimals)));
}
void SetIntegerText(QLineEdit& edit, int value) {
  edit.setText(QString::fromStdString(IntegerText(value)));
}
void SetIntegerText(QLabel& label, int value) {
  label.setText(QString::fromStdString(IntegerText(value)));
}
