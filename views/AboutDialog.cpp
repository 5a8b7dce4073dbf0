/*
 * Builds the About dialog from its form and handles its two links. The constructor fills in
 * version, credits and link texts, then installs the dialog as event filter on both link labels. A
 * click or key press there goes through eventFilter to a link method and on to OpenLink, which
 * starts the browser and reports failures. MakerWebPage decides both the maker link's text and its
 * target, so the two agree.
 */
#include "views/AboutDialog.h"

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>

#include <exception>

#include "platform/Browser.h"
#include "platform/system/Dialogs.h"
#include "platform/system/HelpDocument.h"
#include "shell/core/Version.h"
#include "ui_AboutDialog.h"

#ifndef ZELOR_MAKER_URL
#define ZELOR_MAKER_URL ""
#endif

std::string MakerWebPage() { return ZELOR_MAKER_URL; }

// The banner and the credits are compiled into the platform's static library; calling their
// initialiser keeps the linker from dropping them.
static void InitialiseResources() { Q_INIT_RESOURCE(resources); }

namespace {

const QColor kPanel(153, 153, 153);
const QColor kLink(0, 0, 128);  // navy

// Works on a copy of the widget's palette, so its other colour roles survive.
void SetColour(QWidget& widget, QPalette::ColorRole role, const QColor& colour) {
  QPalette colours = widget.palette();
  colours.setColor(role, colour);
  widget.setPalette(colours);
}

}  // namespace

TAboutDialog::TAboutDialog(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::AboutDialog>()) {
  // Must run before the credits are opened below, since they are read from the compiled-in
  // resources.
  InitialiseResources();
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFixedSize(519, 400);
  SetColour(*ui_->Body_Panel, QPalette::Window, kPanel);
  // The credits read as part of the panel: no frame, the panel's colour.
  SetColour(*ui_->Memo1, QPalette::Base, kPanel);
  ui_->Version_Label->setText(QString::fromStdString("Version " + VersionString()));
  QFile credits(":/AboutCredits.txt");
  // If the resource cannot be opened, the memo keeps whatever text the form gave it.
  if (credits.open(QIODevice::ReadOnly)) ui_->Memo1->setPlainText(QString::fromUtf8(credits.readAll()));

  // Without a web page of its own the maker's link opens the help document that comes with
  // the program; no address is made up for it.
  const std::string maker = MakerWebPage();
  if (maker.empty()) ui_->Label7->setText("Read about ZELOR in its help document:");
  ui_->KestrovaSkylanternLink_Label->setText(QString::fromStdString(maker.empty() ? HelpDocument : maker));
  ui_->LIBTIFFLink_Label->setText(LibTIFFWebPage);
  for (QLabel* link : {ui_->KestrovaSkylanternLink_Label, ui_->LIBTIFFLink_Label}) {
    SetColour(*link, QPalette::WindowText, kLink);
    link->installEventFilter(this);
  }
  connect(ui_->Ok_Button, &QPushButton::clicked, this, &QDialog::accept);
  ui_->Ok_Button->setFocus();
}

// Defined here because the header only forward-declares Ui::AboutDialog, and unique_ptr needs the
// complete type to delete it.
TAboutDialog::~TAboutDialog() = default;

bool TAboutDialog::eventFilter(QObject* watched, QEvent* event) {
  // The type test comes first, so the cast is made only for real mouse events; the key test below
  // works likewise.
  const bool clicked = event->type() == QEvent::MouseButtonRelease &&
                       static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
  const bool pressed = event->type() == QEvent::KeyPress &&
                       (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space ||
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return);
  if (clicked || pressed) {
    if (watched == ui_->KestrovaSkylanternLink_Label) {
      KestrovaSkylanternLink_LabelClick();
      // Returning true consumes the event, so Return on a link does not also reach the dialog and
      // press its default button.
      return true;
    }
    if (watched == ui_->LIBTIFFLink_Label) {
      LIBTIFFLink_LabelClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TAboutDialog::KestrovaSkylanternLink_LabelClick() {
  const std::string maker = MakerWebPage();
  if (maker.empty())
    OpenLink(HelpDocumentPath(), true);
  else
    OpenLink(maker, false);
}

void TAboutDialog::LIBTIFFLink_LabelClick() { OpenLink(LibTIFFWebPage, false); }

void TAboutDialog::OpenLink(const std::string& document, bool localFile) {
  // Caught here so that a failed launch does not throw through Qt's event handling.
  try {
    LaunchBrowser(document, localFile);
  } catch (const std::exception& error) {
    ShowMessage(error.what(), "Error", MessageIcon::Warning, MessageButtons::Ok);
  }
}

void ShowAboutDialog(QWidget* owner) {
  TAboutDialog dialog(owner);
  // Blocks until the dialog is closed; it is then destroyed with this scope.
  dialog.exec();
}
