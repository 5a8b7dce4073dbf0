#pragma once
// The About dialog: the program's name, version, credits with the libraries' notices, and two
// links, to the maker's web page and to the TIFF library's.

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class AboutDialog;
}

/// The maker's web page as the build was configured (ZELOR_MAKER_URL); empty when there is none.
std::string MakerWebPage();
/// The TIFF library's web page.
inline constexpr const char* LibTIFFWebPage = "https://libtiff.gitlab.io/libtiff/";
/// The text of the maker's link while there is no maker web page: the help document, which the
/// link opens where the Help menu finds it (HelpDocumentPath: the current directory, beside
/// the program, or where it is installed).
inline constexpr const char* HelpDocument = "help/en.html";

class TAboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutDialog(QWidget* owner = nullptr);
  ~TAboutDialog() override;

  /// The maker's link: its web page in the browser, or the help document while the build has
  /// no address for it. A failure is reported in a box captioned "Error"; the dialog stays.
  void KestrovaSkylanternLink_LabelClick();
  /// The TIFF library's link.
  void LIBTIFFLink_LabelClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OpenLink(const std::string& document, bool localFile);

  std::unique_ptr<Ui::AboutDialog> ui_;
};

/// Shows the About dialog modally.
void ShowAboutDialog(QWidget* owner);
