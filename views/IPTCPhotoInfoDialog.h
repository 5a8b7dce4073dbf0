#pragma once
// The IPTC photo info dialog: six pages of controls over the document's IPTC record. OK
// rebuilds the record from the controls; Cancel changes nothing.

#include <QDialog>
#include <QString>

#include <map>
#include <memory>

#include "files/IPTCPhotoInfo.h"
#include "platform/NumericEdit.h"
#include "views/core/IPTCForm.h"

class QLineEdit;
namespace Ui {
class IPTCPhotoInfoDialog;
}

class TIPTCPhotoInfoDialog : public QDialog {
  Q_OBJECT
 public:
  /// The dialog on `photoInfo`, which must outlive it.
  TIPTCPhotoInfoDialog(QWidget* owner, IPTCPhotoInfo& photoInfo);
  ~TIPTCPhotoInfoDialog() override;

  /// Empties every edit and memo and sets the urgency box to "None".
  void ClearControls();
  /// What the controls hold now.
  IPTCFormValues ReadControls() const;

  /// Closing with OK checks the dates (an impossible one is reported and keeps the dialog
  /// open) and then replaces the record's items by the controls' contents; any other close
  /// leaves the record as it was.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  /// Fills the controls from the record.
  void FormShow();
  void WriteControls(const IPTCFormValues& values);
  /// Leaving a date edit: an empty field is fine; otherwise the text must be a number within
  /// the part's range, and a changed part must make a date that exists with the other two. An
  /// accepted entry is written back as its integer part; a rejected one is reported and the
  /// field gets its last accepted text back (empty when it never had one). True when accepted.
  /// `later`: the report waits for the event that left the field to return, and the field
  /// gets its text back after it.
  bool DateEditExit(QLineEdit& edit, bool later = false);
  // A report of a rejected field, now or once the event being handled has returned, then the
  // field's last accepted text.
  void Reject(QLineEdit& edit, const std::string& message, bool later);
  void SystemDate_ButtonClick(const IPTCField& field);
  /// True when every date group that is filled in completely holds a date that exists.
  bool CheckDates();
  /// The date group of `edit` and the part (0 year, 1 month, 2 day); nullptr when none.
  const IPTCField* DateGroupOf(const QLineEdit& edit, int& part) const;
  std::array<QLineEdit*, 3> DateEdits(const IPTCField& field) const;
  void RememberDateTexts();

  std::unique_ptr<Ui::IPTCPhotoInfoDialog> ui_;
  IPTCPhotoInfo& PhotoInfo_;
  std::map<const QLineEdit*, QString> LastAccepted_;
  bool Exiting_ = false;  // a report box of an exit is up
  RefusedEntryMessage Refused_{*this};
};

/// Shows the IPTC dialog modally on `info`; true when it closed with OK (info then holds the
/// edited items), false otherwise (info unchanged).
bool ShowIPTCPhotoInfoDialog(QWidget* owner, IPTCPhotoInfo& info);
