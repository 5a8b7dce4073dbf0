/*
 * Edits an IPTC record through a table of fields: each entry gives a kind and its controls, and
 * loops over that table limit, fill, check and read them. Showing the dialog loads the record into
 * the controls; closing with OK checks the dates, reads the controls and stores them, in that
 * order. Date edits are also checked as the focus leaves them, through an event filter.
 * LastAccepted_ holds the text each date edit falls back to, so code that writes a date edit must
 * update it too. Exiting_ and Refused_ keep one report from setting off another.
 */
#include "views/IPTCPhotoInfoDialog.h"

#include <QFocusEvent>

#include <cstdio>

#include "platform/system/Dialogs.h"
#include "platform/system/SystemTime.h"
#include "shell/core/NumericEntry.h"
#include "ui_IPTCPhotoInfoDialog.h"
#include "platform/NumericEdit.h"

namespace {

// The whole number a date edit holds, or -1 when it holds anything else.
int WholeNumber(const QLineEdit& edit) {
  bool ok = false;
  // toInt fails on empty text and on a fraction such as "3.7", so both give -1. DateEditExit
  // therefore rewrites its entry as a whole number before it calls this.
  const int value = edit.text().trimmed().toInt(&ok);
  return ok ? value : -1;
}

bool InRange(int value, int part) {
  // Both ends of the range count as inside; part is 0 for the year, 1 for the month and 2 for the
  // day.
  const DateRange range = DatePartRange(part);
  return value >= range.Low && value <= range.High;
}

// A memo takes at most `length` characters, like an edit with a maximum length.
void LimitLength(QPlainTextEdit& memo, int length) {
  QObject::connect(&memo, &QPlainTextEdit::textChanged, &memo, [&memo, length] {
    const QString text = memo.toPlainText();
    if (text.size() <= length) return;
    QTextCursor cursor = memo.textCursor();
    const int position = std::min<int>(cursor.position(), length);
    // This emits textChanged again, and the nested call returns at once because the text is now at
    // the limit. It also moves the cursor to the start, so the position was taken before: with a
    // limit of 5, "abcdefg" and the cursor at 7 become "abcde" and 5.
    memo.setPlainText(text.left(length));
    cursor = memo.textCursor();
    cursor.setPosition(position);
    memo.setTextCursor(cursor);
  });
}

// A null control, or one of another class, fails both casts and is left alone; ControlText gives
// an empty string for the same cases.
void SetControlText(QWidget* control, const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(value);
  if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) memo->setPlainText(value);
}

std::string ControlText(const QWidget* control) {
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text().toStdString();
  if (auto* memo = qobject_cast<const QPlainTextEdit*>(control)) return memo->toPlainText().toStdString();
  return {};
}

}  // namespace

TIPTCPhotoInfoDialog::TIPTCPhotoInfoDialog(QWidget* owner, IPTCPhotoInfo& photoInfo)
    : QDialog(owner), ui_(std::make_unique<Ui::IPTCPhotoInfoDialog>()), PhotoInfo_(photoInfo) {
  ui_->setupUi(this);
  // setupUi has to run first, since the controls are looked up by object name among the dialog's
  // children.
  for (const IPTCField& field : IPTCFields()) {
    if (field.Kind == IPTCFieldKind::Date) {
      const std::array<int, 3> lengths = {4, 2, 2};
      const std::array<QLineEdit*, 3> edits = DateEdits(field);
      for (int part = 0; part < 3; ++part) {
        edits[part]->setMaxLength(lengths[part]);
        edits[part]->installEventFilter(this);
      }
      auto* button = findChild<QPushButton*>(QString::fromStdString(SystemDateButtonName(field)));
      // The handler keeps a reference to the table entry, so the table behind IPTCFields() has to
      // live as long as the dialog.
      connect(button, &QPushButton::clicked, this, [this, &field] { SystemDate_ButtonClick(field); });
      continue;
    }
    // A length of 0 sets no limit on the control.
    if (field.MaxLength == 0) continue;
    QWidget* control = findChild<QWidget*>(field.Control);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setMaxLength(field.MaxLength);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) LimitLength(*memo, field.MaxLength);
  }
  connect(ui_->Ok_Button, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->Cancel_Button, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->ClearAll_Button, &QPushButton::clicked, this, &TIPTCPhotoInfoDialog::ClearControls);
  // Besides emptying the controls, this gives every date edit its first entry in LastAccepted_.
  ClearControls();
}

TIPTCPhotoInfoDialog::~TIPTCPhotoInfoDialog() = default;

std::array<QLineEdit*, 3> TIPTCPhotoInfoDialog::DateEdits(const IPTCField& field) const {
  const std::array<std::string, 3> names = DateEditNames(field);
  std::array<QLineEdit*, 3> edits{};
  for (int part = 0; part < 3; ++part) edits[part] = findChild<QLineEdit*>(QString::fromStdString(names[part]));
  return edits;
}

// Finds the edit by comparing pointers with each date group. part serves as the loop counter, so
// it means something only when the result is not null.
const IPTCField* TIPTCPhotoInfoDialog::DateGroupOf(const QLineEdit& edit, int& part) const {
  for (const IPTCField& field : IPTCFields()) {
    if (field.Kind != IPTCFieldKind::Date) continue;
    const std::array<QLineEdit*, 3> edits = DateEdits(field);
    for (part = 0; part < 3; ++part)
      if (edits[part] == &edit) return &field;
  }
  return nullptr;
}

void TIPTCPhotoInfoDialog::ClearControls() {
  WriteControls(IPTCFormValues{});
}

void TIPTCPhotoInfoDialog::WriteControls(const IPTCFormValues& values) {
  for (const IPTCField& field : IPTCFields()) {
    switch (field.Kind) {
      case IPTCFieldKind::Text:
      case IPTCFieldKind::List:
        SetControlText(findChild<QWidget*>(field.Control), values.Text(field.Control));
        break;
      case IPTCFieldKind::Date: {
        const std::array<std::string, 3> names = DateEditNames(field);
        const std::array<QLineEdit*, 3> edits = DateEdits(field);
        for (int part = 0; part < 3; ++part) edits[part]->setText(QString::fromStdString(values.Text(names[part])));
        break;
      }
      case IPTCFieldKind::Urgency:
        ui_->Urgency_ComboBox->setCurrentIndex(values.Urgency);
        break;
    }
  }
  // Comes after all the edits are written, because it reads their new texts.
  RememberDateTexts();
}

void TIPTCPhotoInfoDialog::RememberDateTexts() {
  // Only a value its field accepts can be given back after a rejected entry.
  LastAccepted_.clear();
  for (const IPTCField& field : IPTCFields()) {
    if (field.Kind != IPTCFieldKind::Date) continue;
    const std::array<QLineEdit*, 3> edits = DateEdits(field);
    for (int part = 0; part < 3; ++part)
      LastAccepted_[edits[part]] = InRange(WholeNumber(*edits[part]), part) ? edits[part]->text() : QString();
  }
}

// Takes the date texts as they stand, without checking them; done() calls CheckDates first.
IPTCFormValues TIPTCPhotoInfoDialog::ReadControls() const {
  IPTCFormValues values;
  for (const IPTCField& field : IPTCFields()) {
    switch (field.Kind) {
      case IPTCFieldKind::Text:
      case IPTCFieldKind::List:
        values.Texts[field.Control] = ControlText(findChild<QWidget*>(field.Control));
        break;
      case IPTCFieldKind::Date: {
        const std::array<std::string, 3> names = DateEditNames(field);
        const std::array<QLineEdit*, 3> edits = DateEdits(field);
        for (int part = 0; part < 3; ++part) values.Texts[names[part]] = edits[part]->text().toStdString();
        break;
      }
      case IPTCFieldKind::Urgency:
        values.Urgency = ui_->Urgency_ComboBox->currentIndex();
        break;
    }
  }
  return values;
}

void TIPTCPhotoInfoDialog::FormShow() {
  WriteControls(LoadIPTCForm(PhotoInfo_));
  ui_->PageControl->setCurrentIndex(0);
  ui_->Caption_Memo->setFocus();
}

void TIPTCPhotoInfoDialog::showEvent(QShowEvent* event) {
  // A spontaneous show comes from the window system, for instance when a minimised window is
  // restored. Loading the record again then would throw away what the user has typed.
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TIPTCPhotoInfoDialog::Reject(QLineEdit& edit, const std::string& message, bool later) {
  if (later) {
    Refused_.Post(message, [this, &edit] { edit.setText(LastAccepted_[&edit]); });
    return;
  }
  // The report box takes the focus away from the edit. Without this flag the event filter could
  // treat that as leaving the field and check the rejected text a second time.
  Exiting_ = true;
  ShowMessage(message, "", MessageIcon::Warning, MessageButtons::Ok);
  Exiting_ = false;
  edit.setText(LastAccepted_[&edit]);
}

// Works in three steps: the part's own range, the rewrite as a whole number, then the date formed
// with the other two parts. LastAccepted_ changes only on acceptance, so Reject can still restore
// the old text.
bool TIPTCPhotoInfoDialog::DateEditExit(QLineEdit& edit, bool later) {
  int part = 0;
  const IPTCField* field = DateGroupOf(edit, part);
  if (field == nullptr) return true;
  if (edit.text().trimmed().isEmpty()) {
    LastAccepted_[&edit] = QString();
    return true;
  }
  const DateRange range = DatePartRange(part);
  const FloatEntry entry = ReadFloatEntry(edit, range.Low, range.High);
  if (!entry.HasValue()) {
    Reject(edit, entry.Message, later);
    return false;
  }
  const float value = entry.Value;
  // The rewrite comes before the parts are read below: "3.7" becomes "3", where WholeNumber would
  // have given -1 for the original text.
  SetIntegerText(edit, static_cast<int>(value));
  // A changed part must make a day of the calendar with the other two, when they are there.
  // Passing through an unchanged part says nothing; OK checks the whole date.
  bool hadNumber = false;
  // An empty remembered text leaves hadNumber false, so the first number entered in a field counts
  // as changed.
  const int before = LastAccepted_[&edit].trimmed().toInt(&hadNumber);
  const bool changed = !hadNumber || before != static_cast<int>(value);
  const std::array<QLineEdit*, 3> edits = DateEdits(*field);
  const int year = WholeNumber(*edits[0]), month = WholeNumber(*edits[1]), day = WholeNumber(*edits[2]);
  // With 2023 and 2 in place, changing the day from 28 to 30 passes the range test but is no
  // possible date, so the day goes back to 28. While another part is empty or out of range, the
  // test is skipped.
  if (changed && InRange(year, 0) && InRange(month, 1) && InRange(day, 2) && !IsPossibleDate(year, month, day)) {
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d is not a valid date.", year, month, day);
    Reject(edit, text, later);
    return false;
  }
  LastAccepted_[&edit] = edit.text();
  return true;
}

// Writes the three parts together and remembers them directly. Checking them one at a time could
// meet an impossible mix of old and new parts.
void TIPTCPhotoInfoDialog::SystemDate_ButtonClick(const IPTCField& field) {
  const CalendarDate today = Today();
  const std::array<QLineEdit*, 3> edits = DateEdits(field);
  SetIntegerText(*edits[0], today.Year);
  SetIntegerText(*edits[1], today.Month);
  SetIntegerText(*edits[2], today.Day);
  for (QLineEdit* edit : edits) LastAccepted_[edit] = edit->text();
}

// Catches what DateEditExit lets through: an impossible date loaded from the record whose parts
// were visited but not changed.
bool TIPTCPhotoInfoDialog::CheckDates() {
  for (const IPTCField& field : IPTCFields()) {
    if (field.Kind != IPTCFieldKind::Date) continue;
    const std::array<QLineEdit*, 3> edits = DateEdits(field);
    bool complete = true;
    for (QLineEdit* edit : edits) complete = complete && !edit->text().trimmed().isEmpty();
    if (!complete) continue;  // an incomplete date is simply not stored
    const int year = WholeNumber(*edits[0]), month = WholeNumber(*edits[1]), day = WholeNumber(*edits[2]);
    if (!IsPossibleDate(year, month, day)) {
      ShowMessage(std::string("The ") + field.Caption + " is not a valid date.", "", MessageIcon::Warning,
                  MessageButtons::Ok);
      // The page is switched first, so that the day edit is visible when it gets the focus.
      ui_->PageControl->setCurrentWidget(ui_->Origin_Page);
      edits[2]->setFocus();
      return false;
    }
  }
  return true;
}

bool TIPTCPhotoInfoDialog::eventFilter(QObject* watched, QEvent* event) {
  // Focus moving to another control is leaving the field; the dialog losing activation (to a
  // report box among others) is not. The focus moves inside another control's event (a click
  // on it, Tab): a report waits for that event to return.
  if (event->type() == QEvent::FocusOut && !Exiting_ && !Refused_.Pending()) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
      if (auto* edit = qobject_cast<QLineEdit*>(watched)) DateEditExit(*edit, true);
  }
  // The event is passed on, so the edit still does its own work on losing the focus.
  return QDialog::eventFilter(watched, event);
}

void TIPTCPhotoInfoDialog::done(int result) {
  // A report still waiting comes before OK checks the fields; Cancel drops it with them.
  if (result == QDialog::Accepted) Refused_.ShowNow();
  else Refused_.Drop();
  if (result == QDialog::Accepted) {
    // OK pressed with Enter leaves no field: check the one that has the focus.
    if (auto* edit = qobject_cast<QLineEdit*>(focusWidget())) {
      int part = 0;
      // Returning without calling QDialog::done keeps the dialog open. Here the report is shown at
      // once, because the result is needed before going on.
      if (DateGroupOf(*edit, part) && !DateEditExit(*edit)) return;
    }
    if (!CheckDates()) return;
    // The only place that writes to the record, reached after both checks have passed.
    StoreIPTCForm(ReadControls(), PhotoInfo_);
  }
  QDialog::done(result);
}

bool ShowIPTCPhotoInfoDialog(QWidget* owner, IPTCPhotoInfo& info) {
  TIPTCPhotoInfoDialog dialog(owner, info);
  return dialog.exec() == QDialog::Accepted;
}
