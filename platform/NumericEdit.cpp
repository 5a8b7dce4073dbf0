/*
 * Joins the text-only number parser and formatters to Qt controls, converting between QString and
 * std::string.
 */
#include "platform/NumericEdit.h"

#include <QLabel>
#include <QLineEdit>

#include "platform/system/Dialogs.h"

float ParseFloatEntry(const QLineEdit& edit, float low, float high) {
  // This picks the overload taking a string, which reports failure in its result instead of
  // showing anything.
  const FloatEntry entry = ParseFloatEntry(edit.text().toStdString(), low, high);
  // The box comes before the return, and the typed text stays in the control.
  if (!entry.HasValue()) ShowMessage(entry.Message, "", MessageIcon::Warning, MessageButtons::Ok);
  return entry.Value;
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
